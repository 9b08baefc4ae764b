// A daily item plays for real: with the schedule window hidden and its own timer ticking each
// second, the item starts the local Icecast stream once the clock reaches its time, and the null
// sink's monitor hears it. The test steps the clock, so a busy machine that builds the window
// slowly or ticks late never steps over the due second. Needs the services of
// scripts/test-services.sh.
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "monitorrecorder.h"
#include "platform/desktop.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"

class TestSchedulePlayback : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    MonitorRecorder recorder_;
    QTime now_{11, 59, 58};

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        seams_.install(dir_.path());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        // The test's clock, in a format with seconds whatever the machine's locale says.
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
        QVERIFY(recorder_.start());
    }
    void cleanupTestCase() {
        recorder_.stop();
        platform::setClockForTesting({});
    }

    void dailyItemPlaysWhileTheWindowIsHidden_data() {
        QTest::addColumn<QString>("media");
        QTest::newRow("Windows Media Player component") << medianames::windowsMedia();
        QTest::newRow("RealAudio component") << medianames::realplay();
    }
    void dailyItemPlaysWhileTheWindowIsHidden() {
        QFETCH(QString, media);
        const QString db = dir_.filePath(QStringLiteral("radio.mdb"));
        QFile::remove(db);
        const QString url = qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
        QVERIFY(fixtures::makeCatalogue(db, {{QStringLiteral("测试台"), url, media, {}}}));
        const QTime dueAt(12, 0, 0);
        const QString due = platform::timeText(dueAt);
        now_ = dueAt.addSecs(-2);
        QVERIFY(StationStore(db).insertTimeItem(
            {due, QStringLiteral("测试台"), QStringLiteral("每日测试")}));

        ProgramParts program;

        frmmain& main = program.main();
        main.dataconnect(db);
        frmtime& w = main.timeWindow();
        QVERIFY(!w.isVisible());
        QVERIFY(w.Timer1.isActive());
        // A tick before the due second starts nothing.
        QSignalSpy ticks(&w.Timer1, &QTimer::timeout);
        QVERIFY(ticks.wait(10000));
        QCOMPARE(main.isplaying, short(0));
        recorder_.mark();

        // The due second stands until the timer's own tick has seen it, then the clock moves on.
        now_ = dueAt;
        QTRY_COMPARE_WITH_TIMEOUT(main.isplaying, short(1), 15000);
        now_ = dueAt.addSecs(1);
        QVERIFY(recorder_.waitForSoundSinceMark(15000) >= 0);
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(media == medianames::realplay() ? main.player().RealAudio1().source()
                                                 : main.player().WindowsMediaPlayer1().URL(),
                 url);

        main.Combo1->setEditText(QStringLiteral("测试台"));
        main.radiostop();
        QVERIFY(recorder_.waitForSilence(10000));
    }
};

QTEST_MAIN(TestSchedulePlayback)
#include "tst_scheduleplayback.moc"
