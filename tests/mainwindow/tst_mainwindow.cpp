// The main window's own behaviour, in-process: the tool-window toggles and their flags, closing
// with and without a station playing, and the online-update button.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "mainwindow/frmmain.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

// Each case builds its own ProgramParts and calls the main window's click handlers directly;
// seams_ records the message boxes asked, the addresses opened and the requests to end, and
// supplies the answer to each question.
class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // The seams, the catalogue and the updater script all live in this one folder for the whole
    // run.
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    // The boxes asked, as "title|text".
    QStringList asked() const {
        QStringList boxes;
        for (const platform::MessageRequest& r : seams_.requests)
            boxes << r.title + QLatin1Char('|') + r.text;
        return boxes;
    }

private Q_SLOTS:
    void initTestCase() {
        seams_.install(dir_.path());
        qputenv("ZUNORADIO_SERVER", "http://vendor.test");
        // An empty catalogue: enough for the window to build, with no stations.
        QVERIFY(fixtures::makeCatalogue(dir_.filePath(QStringLiteral("radio.mdb")), {}));
    }
    void init() {
        seams_.clear();
        // Records from the previous case are dropped, and every question is declined unless a case
        // sets another answer.
        seams_.answer = platform::MessageAnswer::No;
    }

    // The schedule window and the two editors share the place under the main window.
    void toolWindowsShareThePlaceUnderTheMainWindow() {
        ProgramParts program;
        frmmain& w = program.main();
        w.show();
        w.timebutton_Click();
        QCOMPARE(w.timeopen, short(1));
        QVERIFY(w.timeWindow().isVisible());
        // Opening the station editor hides the schedule window and clears its flag: only one tool
        // window is open at a time.
        w.addbutton_Click();
        QCOMPARE(w.addopen, short(1));
        QCOMPARE(w.timeopen, short(0));
        QVERIFY(!w.timeWindow().isVisible());
        w.addressButton_Click();
        QCOMPARE(w.addressopen, short(1));
        QCOMPARE(w.addopen, short(0));
        QVERIFY(!w.addordelWindow().isVisible());
        // The address editor is open here, yet the station editor opens on the first click rather
        // than needing a second.
        w.addbutton_Click();  // one click opens the station editor again
        QCOMPARE(w.addopen, short(1));
        QVERIFY(w.addordelWindow().isVisible());
        w.addbutton_Click();
        QCOMPARE(w.addopen, short(0));
        QVERIFY(!w.addordelWindow().isVisible());
        // The editor sits directly below the main window's frame, one pixel past its bottom edge.
        QCOMPARE(w.addordelWindow().y(), w.frameGeometry().bottom() + 1);
    }

    // Closing the schedule window with its close box clears the flag; the next click opens it.
    void closingAToolWindowClearsItsFlag() {
        ProgramParts program;
        frmmain& w = program.main();
        w.show();
        w.timebutton_Click();
        // Closing through the window itself, not through the button, must still reset timeopen, or
        // the next click would close instead of open.
        w.timeWindow().close();
        QCOMPARE(w.timeopen, short(0));
        QVERIFY(!w.timeWindow().isVisible());
        w.timebutton_Click();
        QCOMPARE(w.timeopen, short(1));
        QVERIFY(w.timeWindow().isVisible());
    }

    // With the one-off pending, opening the schedule window leaves its time box alone.
    void openingTheScheduleRefreshesTheOneOffTimeOnlyWhenNotArmed_data() {
        QTest::addColumn<bool>("armed");
        QTest::newRow("not armed") << false;
        QTest::newRow("armed") << true;
    }
    void openingTheScheduleRefreshesTheOneOffTimeOnlyWhenNotArmed() {
        QFETCH(bool, armed);
        // A fixed clock and format make the refreshed text predictable: 7:08:09 under "HH:mm:ss"
        // gives "07:08:09".
        platform::setClockForTesting([] { return QTime(7, 8, 9); }, QStringLiteral("HH:mm:ss"));
        ProgramParts program;
        frmmain& w = program.main();
        w.timeWindow().crtime->setText(QStringLiteral("typed"));
        // A disabled XPButton1 stands for a pending one-off, which is the state the "armed" row
        // needs.
        w.timeWindow().XPButton1->setEnabled(!armed);
        w.timebutton_Click();
        QCOMPARE(w.timeWindow().crtime->text(),
                 armed ? QStringLiteral("typed") : QStringLiteral("07:08:09"));
        platform::setClockForTesting({});
    }

    void closingAsksOnlyWhilePlaying_data() {
        QTest::addColumn<short>("playing");
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("ends");
        QTest::newRow("idle") << short(0) << platform::MessageAnswer::No << false << true;
        QTest::newRow("playing, no") << short(1) << platform::MessageAnswer::No << true << false;
        // While playing, only Yes ends the process; idle, it ends without asking.
        QTest::newRow("playing, yes") << short(1) << platform::MessageAnswer::Yes << true << true;
    }
    void closingAsksOnlyWhilePlaying() {
        QFETCH(short, playing);
        QFETCH(platform::MessageAnswer, answer);
        QFETCH(bool, asks);
        QFETCH(bool, ends);
        seams_.answer = answer;
        ProgramParts program;
        frmmain& w = program.main();
        w.show();
        // Set directly, so no stream is needed for the close to take the playing path.
        w.isplaying = playing;
        w.close();
        QCOMPARE(asked(),
                 asks ? QStringList{QStringLiteral("Zuno收音机|收音机正在播放，你确定要退出吗？")}
                      : QStringList{});
        QCOMPARE(seams_.ended, ends ? 1 : 0);
        // The seams record the end instead of quitting, so the window is still shown in every row.
        QVERIFY(w.isVisible());  // the process ends at once, or the window stays as it was
    }

    void onlineUpdateWithoutTheUpdaterOffersThePackage_data() {
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::addColumn<int>("opened");
        QTest::newRow("yes") << platform::MessageAnswer::Yes << 1;
        QTest::newRow("no") << platform::MessageAnswer::No << 0;
    }
    void onlineUpdateWithoutTheUpdaterOffersThePackage() {
        QFETCH(platform::MessageAnswer, answer);
        QFETCH(int, opened);
        seams_.answer = answer;
        ProgramParts program;
        frmmain& w = program.main();
        w.moreButton_Click();
        QCOMPARE(asked(),
                 QStringList{QStringLiteral("Zuno收音机|在线升级模块损坏，是否下载最新版？")});
        // The package is opened once on Yes and not at all on No.
        QCOMPARE(seams_.opened.size(), opened);
        if (opened)
            QCOMPARE(seams_.opened.first(),
                     QUrl(QStringLiteral("http://vendor.test/radio/zunoradio.rar")));
        // Without the updater nothing ends, whatever the answer.
        QCOMPARE(seams_.ended, 0);
    }

    // With the updater present: No keeps the player; Yes starts it and ends at once.
    void onlineUpdateStartsTheUpdaterAndEnds() {
        const QString renewer = dir_.filePath(QStringLiteral("renewer"));
        const QString marker = dir_.filePath(QStringLiteral("started"));
        QFile f(renewer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script only leaves the marker file, so the test can tell that the updater really
        // started.
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        // Without the owner's execute bit the updater could not be started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProgramParts program;
        frmmain& w = program.main();
        w.moreButton_Click();
        QCOMPARE(
            asked(),
            QStringList{QStringLiteral("Zuno收音机|启动升级程序前必须退出本程序，是否继续？")});
        // The answer is still No from init, so the first click keeps the player running.
        QCOMPARE(seams_.ended, 0);
        seams_.answer = platform::MessageAnswer::Yes;
        w.moreButton_Click();
        QCOMPARE(seams_.ended, 1);
        // The updater runs as a separate process, so its marker may appear only after a delay.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        // Removed so that no later case finds an updater in the folder.
        QFile::remove(renewer);
    }

    // After start-up the keyboard is in the station picker, the first tab stop: a name typed at
    // once lands there.
    void startUpFocusIsOnTheStationPicker() {
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        // Load finishes asynchronously, so the test waits on isLoaded rather than on Load's
        // return.
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        w.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 10000);
        // Focus is given only after the window becomes active, so the test waits for it before
        // checking.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, 10000);
        // On failure, the message names the class of the widget that holds the focus instead.
        QVERIFY2(w.Combo1->lineEdit()->hasFocus(),
                 qPrintable(QApplication::focusWidget()->metaObject()->className()));
    }
};

// Builds a QApplication, which the widgets under test need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
