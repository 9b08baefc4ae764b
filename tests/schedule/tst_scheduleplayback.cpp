// A daily item plays for real: with the schedule window hidden and its own timer running on the
// real clock, the item due a few seconds from now starts the local Icecast stream, and the null
// sink's monitor hears it. Needs the services of scripts/test-services.sh.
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
#include "programseams.h"
#include "schedule/frmtime.h"

class TestSchedulePlayback : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    MonitorRecorder recorder_;

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        seams_.install(dir_.path());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        // The real clock, in a format with seconds whatever the machine's locale says.
        platform::setClockForTesting({}, QStringLiteral("HH:mm:ss"));
        QVERIFY(recorder_.start());
    }
    void cleanupTestCase() { recorder_.stop(); }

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
        const QString due = platform::timeText(QTime::currentTime().addSecs(3));
        QVERIFY(StationStore(db).insertTimeItem(
            {due, QStringLiteral("测试台"), QStringLiteral("每日测试")}));

        frmmain main;
        main.dataconnect(db);
        frmtime& w = main.timeWindow();
        QVERIFY(!w.isVisible());
        QVERIFY(w.Timer1.isActive());
        recorder_.mark();

        QTRY_COMPARE_WITH_TIMEOUT(main.isplaying, short(1), 10000);
        QVERIFY(recorder_.waitForSoundSinceMark(15000) >= 0);
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(media == medianames::realplay() ? main.player().RealAudio1().source()
                                                 : main.player().WindowsMediaPlayer1().URL(),
                 url);

        main.Combo1->setEditText(QStringLiteral("测试台"));
        main.radiostop();
        QVERIFY(recorder_.waitForSilence(5000));
    }
};

QTEST_MAIN(TestSchedulePlayback)
#include "tst_scheduleplayback.moc"
