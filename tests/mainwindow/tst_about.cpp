// The about window: its layout, the two links and the single window behind "关于".
#include <QLabel>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include "mainwindow/about.h"
#include "mainwindow/frmmain.h"
#include "programparts.h"
#include "programseams.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

namespace {

using QueryItems = QList<QPair<QString, QString>>;

// Counts every top-level widget of the about class, hidden ones included, so a window that is
// closed but not yet destroyed still counts; a second window made by a second click would give 2.
int aboutWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<about*>(w)) ++count;
    return count;
}

}  // namespace

class TestAbout : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;

private Q_SLOTS:
    void initTestCase() {
        // The expected blog address and both link URLs below carry this host and port, so it is
        // set once, before any about window is built.
        qputenv("ZUNORADIO_SERVER", "http://127.0.0.1:8099/");
        // The seams are installed once for the whole run against the temporary directory; init()
        // then empties what they recorded, so each row's check that one URL was opened counts only
        // that row's click.
        seams_.install(dir_.path());
    }
    void init() { seams_.clear(); }

    void layout() {
        about w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("关于作者"));
        QCOMPARE(w.size(), twips::size(4680, 2250));
        QVERIFY(w.windowFlags().testFlag(Qt::Tool));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(w.Label1->text(), QStringLiteral("网名：Zuno工作室"));
        QCOMPARE(w.Label2->text(), QStringLiteral("MSN：team@zunoradio.org"));
        QCOMPARE(w.Label5->text(), QStringLiteral("QQ："));
        QCOMPARE(w.Label3->text(), QStringLiteral("10000"));
        QCOMPARE(w.Label4->text(), QStringLiteral("BLOG："));
        QCOMPARE(w.Label6->text(), QStringLiteral("http://127.0.0.1:8099/blog/"));
        QCOMPARE(w.XPButton1->Caption(), QStringLiteral("确定"));
        QCOMPARE(w.XPButton1->ColorStyle(), 2);
        QCOMPARE(w.XPButton1->geometry(), twips::rect(1920, 1800, 855, 375));
        for (QLabel* label : {w.Label1, w.Label2, w.Label3, w.Label4, w.Label5, w.Label6}) {
            // Every label at its place, its text unclipped and inside the window.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY(w.rect().contains(label->geometry()));
        }
        // Only the blog link has its position pinned; the other labels are checked only for
        // fitting their text and lying inside the window.
        QCOMPARE(w.Label6->pos(), twips::rect(840, 1320, 2295, 255).topLeft());
        // The two clickable labels share one look: underlined, 9 points, blue text. Label1 is
        // checked after the loop to show that plain labels are not underlined.
        for (QLabel* link : {w.Label3, w.Label6}) {
            QVERIFY(link->font().underline());
            QCOMPARE(link->font().pointSize(), 9);
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        }
        QVERIFY(!w.Label1->font().underline());
    }

    // Either link opens its page in the browser and leaves the window open.
    void linksOpenTheirPages_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryItems>("query");
        // Query items are compared as an ordered list, so the number link must carry V, Uin, Site
        // and Menu in exactly this order. The blog row expects no query at all.
        QTest::newRow("number") << QStringLiteral("Label3") << QStringLiteral("/msgrd")
                                << QueryItems{{"V", "1"},
                                              {"Uin", "10000"},
                                              {"Site", "Zuno收音机"},
                                              {"Menu", "yes"}};
        QTest::newRow("blog") << QStringLiteral("Label6") << QStringLiteral("/blog/")
                              << QueryItems{};
    }
    void linksOpenTheirPages() {
        QFETCH(QString, link);
        QFETCH(QString, path);
        QFETCH(QueryItems, query);
        about w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Maps the row's name to its label; any name other than "Label3" gives the blog label.
        QLabel* label = link == QStringLiteral("Label3") ? w.Label3 : w.Label6;
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(seams_.opened.size(), 1);
        const QUrl url = seams_.opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.authority(), QStringLiteral("127.0.0.1:8099"));
        QCOMPARE(url.path(), path);
        // FullyDecoded compares the site name with its Chinese characters as text rather than
        // percent-encoded.
        QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), query);
        QVERIFY(w.isVisible());
    }

    // "关于" twice gives one window; "确定" closes it and the next click makes a fresh one.
    void oneWindowBehindTheLink() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        // The first opening calls the handler directly and the second uses a real mouse click, so
        // both paths are shown to reuse the same window.
        main.Label1_Click();
        // QPointer clears itself when the window is destroyed, which is what the later wait relies
        // on.
        QPointer<about> first = main.aboutWindow();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QTest::mouseClick(main.Label1, Qt::LeftButton);
        QCOMPARE(main.aboutWindow(), first.data());
        QCOMPARE(aboutWindows(), 1);

        QTest::mouseClick(first->XPButton1, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!first->isVisible());
        // Hiding alone is not enough: the window must be destroyed. QTRY keeps running the event
        // loop until the pointer clears, for up to 10 seconds, so the next click cannot find the
        // old window.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        main.Label1_Click();
        QVERIFY(main.aboutWindow());
        QVERIFY(main.aboutWindow()->isVisible());
        // A count of 1 here shows the old window is gone rather than merely hidden.
        QCOMPARE(aboutWindows(), 1);
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
