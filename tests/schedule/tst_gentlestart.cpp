// The gentle start heard for real: a daily item with a 4 s fade starts the local Icecast tone
// from the hidden schedule window's tick, and the null sink's monitor hears it rise from
// silence to full level, while the system mixer stays as it was. Needs the services of
// scripts/test-services.sh.
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "monitorrecorder.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "schedule/gentlestart.h"

namespace {
// The system mixer as ALSA and PulseAudio show it: volumes and mute of the output.
QString mixerState() {
    QString state;
    for (const QStringList& command :
         {QStringList{QStringLiteral("amixer"), QStringLiteral("-D"), QStringLiteral("default"),
                      QStringLiteral("sget"), QStringLiteral("Master")},
          QStringList{QStringLiteral("pactl"), QStringLiteral("get-sink-volume"),
                      QStringLiteral("radio_null")},
          QStringList{QStringLiteral("pactl"), QStringLiteral("get-sink-mute"),
                      QStringLiteral("radio_null")}}) {
        QProcess p;
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(5000)) return QStringLiteral("no answer from ") + command.first();
        state += QString::fromUtf8(p.readAllStandardOutput());
    }
    return state;
}
}  // namespace

class TestGentleStart : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    MonitorRecorder recorder_;
    QTime now_{6, 59, 59};

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        seams_.install(dir_.path());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
        QVERIFY(recorder_.start());
    }
    void cleanupTestCase() { recorder_.stop(); }

    void fadeRisesAtTheOutput() {
        const QString db = dir_.filePath(QStringLiteral("radio.mdb"));
        const QString url = qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
        QVERIFY(fixtures::makeCatalogue(
            db, {{QStringLiteral("测试台"), url, medianames::windowsMedia(), {}}}));
        QVERIFY(StationStore(db).insertTimeItem(
            {QStringLiteral("07:00:00"), QStringLiteral("测试台"), QStringLiteral("闹钟")}));
        QVERIFY(gentlestart::setSeconds(db, QStringLiteral("闹钟"), 4));

        ProgramParts program;

        frmmain& main = program.main();
        main.dataconnect(db);
        frmtime& w = main.timeWindow();
        w.Timer1.stop();  // ticked by hand, with the test's clock
        QVERIFY(!w.isVisible());
        const QString mixerBefore = mixerState();

        now_ = QTime(7, 0);
        w.Timer1_Timer();
        Frmplayer& player = main.player();
        QCOMPARE(player.WindowsMediaPlayer1().URL(), url);
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 15000);
        // The fade runs from here: the seconds the monitor records from now on.
        const qsizetype first = recorder_.peakBySecond().size() + 1;
        QTRY_VERIFY_WITH_TIMEOUT(recorder_.peakBySecond().size() >= first + 6, 12000);
        const QList<double> peaks = recorder_.peakBySecond().mid(first, 6);
        qInfo() << "peak of each second from the first sound:" << peaks;
        // Early quieter than late, rising, then full level once the fade is over.
        QVERIFY2(peaks.at(0) < 0.5 * peaks.at(3), "the first second is not quieter");
        QVERIFY(peaks.at(1) < peaks.at(3));
        QVERIFY(peaks.at(5) >= MonitorRecorder::kThreshold);
        QVERIFY(peaks.at(4) >= 0.8 * peaks.at(5));
        QCOMPARE(player.streamVolume(), 1.0);
        QCOMPARE(mixerState(), mixerBefore);

        main.Combo1->setEditText(QStringLiteral("测试台"));
        main.radiostop();
        QVERIFY(recorder_.waitForSilence(10000));
        QVERIFY(seams_.messages.isEmpty());
    }
};

QTEST_MAIN(TestGentleStart)
#include "tst_gentlestart.moc"
