// The notification-area icon of the main window on a real X server: first without a tray, then
// with trayer as the tray host, clicked with xdotool. Runs on the xcb platform when the test
// services are up (the offscreen platform has no tray).
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <algorithm>

#include "mainwindow/frmmain.h"
#include "platform/timetext.h"
#include "programparts.h"
#include "programseams.h"

namespace {

bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

int trayIcons(const frmmain& main) {
    return int(main.findChildren<QSystemTrayIcon*>().size());
}

// The tray host embeds the icon's own window, maps it and may still move it a moment after it
// gave the icon its place: a click before the window is shown and has stayed put reaches the
// host, not the icon.
bool waitUntilClickable(const QSystemTrayIcon* icon) {
    const auto shown = [] {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        return std::any_of(widgets.cbegin(), widgets.cend(), [](const QWidget* w) {
            return qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
                   w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
        });
    };
    QDeadlineTimer deadline(10000);
    QRect last;
    QElapsedTimer still;
    still.start();
    while (!deadline.hasExpired()) {
        if (icon->geometry() != last || !shown()) {
            last = icon->geometry();
            still.restart();
        } else if (still.elapsed() >= 300) {
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void minimise(frmmain& main) {
    main.setWindowState(main.windowState() | Qt::WindowMinimized);
}

}  // namespace

class TestTray : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    QProcess trayer_;

    // The tray host, up when the desktop says a tray is there.
    bool startTrayHost() {
        trayer_.start(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
             QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
             QStringLiteral("28"), QStringLiteral("--SetDockType"), QStringLiteral("false"),
             QStringLiteral("--transparent"), QStringLiteral("false")});
        return trayer_.waitForStarted(5000) &&
               QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    }
    // The desktop keeps saying a tray is there once one was: the case without a tray runs in a
    // process of its own (ctest's tst_tray_absent), which starts no host.
    const bool withTray_ = !qEnvironmentVariableIsSet("ZUNO_TEST_TRAY_ABSENT");

private Q_SLOTS:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES"))
            QSKIP("needs the X server from scripts/test-services.sh (run ./test.sh)");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        seams_.install(dir_.path());
        if (withTray_) QVERIFY(startTrayHost());
    }
    void cleanupTestCase() {
        if (trayer_.state() != QProcess::NotRunning) {
            trayer_.terminate();
            if (!trayer_.waitForFinished(5000)) trayer_.kill();
            trayer_.waitForFinished(5000);
        }
    }

    // Without a notification area the window only minimises: it stays reachable.
    void withoutATrayTheWindowJustMinimises() {
        if (withTray_) QSKIP("runs as tst_tray_absent, without a tray host");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        minimise(main);
        QVERIFY(main.isMinimized());
        QTest::qWait(200);  // a hide would be queued: give it its chance
        QVERIFY(main.isVisible());
        QCOMPARE(trayIcons(main), 0);
    }

    // Minimising hides the window behind one icon with the tip; the clock runs on meanwhile.
    void minimisingHidesBehindOneIcon() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.Timer1.start();
        minimise(main);
        QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
        QCOMPARE(trayIcons(main), 1);
        QVERIFY(main.trayIcon()->isVisible());
        QCOMPARE(main.trayIcon()->toolTip(), QStringLiteral("Zuno收音机"));
        QVERIFY(main.trayIcon()->contextMenu() == nullptr);
        const QString shown = main.Label4->text();
        QTRY_VERIFY_WITH_TIMEOUT(main.Label4->text() != shown, 10000);
    }

    // A left click, a right click and a double click each bring the window back and remove the
    // icon; minimising again puts up the same single icon.
    void clickOnTheIconRestores_data() {
        QTest::addColumn<QStringList>("click");
        QTest::newRow("left") << QStringList{QStringLiteral("click"), QStringLiteral("1")};
        QTest::newRow("right") << QStringList{QStringLiteral("click"), QStringLiteral("3")};
        QTest::newRow("double") << QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                               QStringLiteral("2"), QStringLiteral("1")};
    }
    void clickOnTheIconRestores() {
        QFETCH(QStringList, click);
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        for (int round = 0; round < 2; ++round) {
            minimise(main);
            QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
            QSystemTrayIcon* icon = main.trayIcon();
            QVERIFY(icon && icon->isVisible());
            // The tray host places the icon a moment after it is shown.
            QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty() && icon->geometry().y() > 0,
                                     10000);
            QVERIFY(waitUntilClickable(icon));
            const QPoint at = icon->geometry().center();
            const QStringList move{QStringLiteral("mousemove"), QString::number(at.x()),
                                   QString::number(at.y())};
            QVERIFY(xdotool(move + click));
            QTRY_VERIFY_WITH_TIMEOUT(main.isVisible(), 10000);
            QVERIFY(!main.isMinimized());
            QVERIFY(!icon->isVisible());
            QCOMPARE(trayIcons(main), 1);
            // Move away, so that the next round's icon does not appear under the pointer.
            QVERIFY(
                xdotool({QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")}));
        }
    }

    // The right button restores when it is released, not when it is pressed.
    void rightButtonRestoresOnRelease() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        minimise(main);
        QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
        QSystemTrayIcon* icon = main.trayIcon();
        QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty() && icon->geometry().y() > 0, 10000);
        QVERIFY(waitUntilClickable(icon));
        const QPoint at = icon->geometry().center();
        QVERIFY(
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("mousedown"), QStringLiteral("3")}));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::mouseButtons() & Qt::RightButton, 10000);
        QTest::qWait(500);  // the press has been handled: the window stays hidden meanwhile
        QVERIFY(!main.isVisible());
        QVERIFY(icon->isVisible());
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("3")}));
        QTRY_VERIFY_WITH_TIMEOUT(main.isVisible(), 10000);
        QVERIFY(!main.isMinimized());
        QVERIFY(!icon->isVisible());
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")}));
    }

    // The icon has no menu of its own: a right click brings the window back and opens the
    // window's right-click menu where the click was; minimising again closes it, so the next
    // click on the icon is not swallowed by an open menu.
    void rightClickOpensTheWindowMenu() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QMenu* menu = main.contextMenu();
        QVERIFY(menu);
        QStringList entries;
        for (const QAction* action : menu->actions()) entries << action->text();
        QVERIFY2(entries.contains(QStringLiteral("搜索电台")), qPrintable(entries.join(u',')));
        for (int round = 0; round < 2; ++round) {
            minimise(main);
            QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
            QVERIFY(!menu->isVisible());
            QSystemTrayIcon* icon = main.trayIcon();
            QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty() && icon->geometry().y() > 0,
                                     10000);
            QVERIFY(waitUntilClickable(icon));
            const QPoint at = icon->geometry().center();
            QVERIFY(
                xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")}));
            QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && menu->isVisible(), 10000);
            QVERIFY(!icon->isVisible());
            // Beside the pointer: a menu near a screen edge opens up or to the left of it.
            QVERIFY(menu->geometry().adjusted(-32, -32, 32, 32).contains(at));
        }
        menu->hide();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")}));
    }
};

int main(int argc, char** argv) {
    // The tray needs the real X server: the offscreen platform has none. Without the test
    // services the test skips itself, on the offscreen platform.
    if (qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTray test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
