// The hover check with a real pointer: the offscreen platform moves it and delivers the moves.
#include <QCursor>
#include <QTest>

#include "eventlog.h"
#include "xpbutton/xpbutton.h"

namespace {

QStringList hoverLines(const EventLog& log) {
    QStringList out;
    for (const QString& line : log.lines)
        if (line.startsWith(QLatin1String("MouseEnters")) ||
            line.startsWith(QLatin1String("MouseLeaves")))
            out << line;
    return out;
}

QString line(const char* event, QPoint at) {
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(event)).arg(at.x()).arg(at.y());
}

// A window with two buttons side by side and the pointer away from both.
struct Fixture {
    QWidget window;
    XPButton* b;
    XPButton* other;
    Fixture() {
        window.resize(200, 80);
        b = new XPButton(&window);
        b->setGeometry(20, 20, 57, 18);
        b->readProperties({{QStringLiteral("caption"), QStringLiteral("调整音量")},
                           {QStringLiteral("colorstyle"), 2}});
        other = new XPButton(&window);
        other->setGeometry(100, 20, 57, 18);
        other->readProperties({{QStringLiteral("colorstyle"), 2}});
        window.show();
        QCursor::setPos(away());
    }
    QPoint away() const { return window.mapToGlobal(QPoint(5, 70)); }
    QPoint onB(int x = 10, int y = 5) const { return b->mapToGlobal(QPoint(x, y)); }
};

}  // namespace

class tst_Hover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void entersOnceAndLeavesOnce();
    void roundedCornerIsNotTheButton();
    void disabledButtonLeavesHoverAlone();
};

void tst_Hover::initTestCase() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCursor::setPos(f.onB());
    if (QCursor::pos() != f.onB()) QSKIP("this platform does not move the pointer");
}

void tst_Hover::entersOnceAndLeavesOnce() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    EventLog log(f.b);
    EventLog otherLog(f.other);
    // With the pointer away, no button polls.
    QTRY_VERIFY_WITH_TIMEOUT(!f.b->isHoverCheckRunning() && !f.other->isHoverCheckRunning(), 10000);

    QCursor::setPos(f.onB());
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(log).size(), 1, 10000);
    QCOMPARE(hoverLines(log), QStringList({line("MouseEnters", f.onB())}));
    QVERIFY(f.b->isMouseOver());
    QCOMPARE(f.b->cursorPos(), f.onB());

    // Moving within the button raises nothing more.
    QCursor::setPos(f.onB(40, 12));
    QTest::qWait(200);
    QCOMPARE(hoverLines(log).size(), 1);

    // Over to the neighbour: one leave here, one enter there; then this check goes to sleep.
    const QPoint onOther = f.other->mapToGlobal(QPoint(20, 9));
    QCursor::setPos(onOther);
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(log).size(), 2, 10000);
    QCOMPARE(hoverLines(log).at(1), line("MouseLeaves", onOther));
    QVERIFY(!f.b->isMouseOver());
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(otherLog), QStringList({line("MouseEnters", onOther)}),
                              10000);
    QTest::qWait(200);
    QCOMPARE(hoverLines(log).size(), 2);
    QVERIFY(!f.b->isHoverCheckRunning());

    QCursor::setPos(f.away());
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(otherLog).size(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.other->isHoverCheckRunning(), 10000);
}

void tst_Hover::roundedCornerIsNotTheButton() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    EventLog log(f.b);
    QCursor::setPos(f.onB(0, 0));
    QTest::qWait(200);
    QCOMPARE(hoverLines(log), QStringList());
    QCursor::setPos(f.onB(1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(log).size(), 1, 10000);
}

void tst_Hover::disabledButtonLeavesHoverAlone() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    EventLog log(f.b);
    f.b->setEnabled(false);
    QCursor::setPos(f.onB());
    QTest::qWait(200);
    QCOMPARE(hoverLines(log), QStringList());
    QVERIFY(!f.b->isMouseOver());
    // Enabled again under a resting pointer: the next check sees it arrive.
    f.b->setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(log).size(), 1, 10000);
    QVERIFY(f.b->isMouseOver());

    // Leaving while disabled keeps the hover state until the button is enabled again.
    f.b->setEnabled(false);
    QCursor::setPos(f.away());
    QTest::qWait(200);
    QCOMPARE(hoverLines(log).size(), 1);
    QVERIFY(f.b->isMouseOver());
    f.b->setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(hoverLines(log).size(), 2, 10000);
    QCOMPARE(hoverLines(log).at(1), line("MouseLeaves", f.away()));
    QVERIFY(!f.b->isMouseOver());
}

QTEST_MAIN(tst_Hover)
#include "tst_hover.moc"
