// Playback benchmark: time from the start call to the first non-silent audio at the null
// sink's monitor, then resident memory and CPU after 30 s of playing, for our player and for
// gst-play-1.0 and mpv on the same local Icecast MP3 stream in the same run. Prints figures
// and ratios; asserts nothing. Needs the services of scripts/test-services.sh.
//
//   bench_playback             run the comparison
//   bench_playback --play URL  (internal) our player: the hidden player window on a label
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/playbin.h"

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "playback/medianames.h"
#include "procstats.h"

namespace {
struct Player {
    QString name;
    QString program;
    QStringList arguments;
    QList<qint64> firstSoundMs;  // from the process start
    QList<qint64> fromCallMs;    // ours only: from the start call
    double rssMiB = 0;
    double cpuPercent = 0;
};

void stopProcess(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

qint64 median(QList<qint64> values) {
    if (values.isEmpty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// As in the program, GStreamer is up before the user can press play (the start-up check
// probes it); "start" tells the parent the moment of the start call.
int playChild(const QString& url) {
    QLabel status;
    Frmplayer player(&status);
    gstreamer::ensureInitialised();
    std::printf("start\n");
    std::fflush(stdout);
    player.startStation(url, medianames::windowsMedia());
    return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--play")) return playChild(args[2]);

    if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) {
        std::printf("bench_playback: needs the services of scripts/test-services.sh; skipped\n");
        return 0;
    }
    const QString url = qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");
    QList<Player> players{
        {QStringLiteral("zunoradio"),
         app.applicationFilePath(),
         {QStringLiteral("--play"), url},
         {},
         {}},
        {QStringLiteral("gst-play-1.0"),
         QStringLiteral("gst-play-1.0"),
         {QStringLiteral("-q"), url},
         {},
         {}},
        {QStringLiteral("mpv"),
         QStringLiteral("mpv"),
         {QStringLiteral("--no-video"), QStringLiteral("--really-quiet"),
          QStringLiteral("--no-config"), url},
         {},
         {}},
    };
    MonitorRecorder recorder;
    if (!recorder.start()) {
        std::printf("bench_playback: cannot record the null sink's monitor\n");
        return 1;
    }

    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (Player& player : players) {
            recorder.waitForSilence(5000, 500);
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer sinceStart;
            qint64 callAt = -1;
            QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
                if (process.readAllStandardOutput().contains("start"))
                    callAt = sinceStart.elapsed();
            });
            recorder.mark();
            sinceStart.start();
            process.start(player.program, player.arguments);
            const qint64 ms = recorder.waitForSoundSinceMark(10000);
            if (ms >= 0) player.firstSoundMs.append(ms);
            if (ms >= 0 && callAt >= 0) player.fromCallMs.append(ms - callAt);
            stopProcess(process);
        }
    }

    for (Player& player : players) {
        recorder.waitForSilence(5000, 500);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(player.program, player.arguments);
        recorder.waitForSound(10000);
        const qint64 pid = process.processId();
        const double cpuBefore = benchsupport::cpuSeconds(pid);
        QTest::qWait(30000);
        player.cpuPercent = (benchsupport::cpuSeconds(pid) - cpuBefore) / 30.0 * 100.0;
        player.rssMiB = benchsupport::residentMiB(pid);
        stopProcess(process);
    }

    std::printf("\nPlayback on %s (median of %d starts; memory and CPU over 30 s of playing)\n",
                qPrintable(url), kRounds);
    std::printf("%-14s %16s %14s %12s\n", "player", "first sound (s)", "resident MiB", "CPU %");
    for (const Player& p : players)
        std::printf("%-14s %16.3f %14.1f %12.2f\n", qPrintable(p.name),
                    median(p.firstSoundMs) / 1000.0, p.rssMiB, p.cpuPercent);
    const Player& ours = players.first();
    std::printf("zunoradio from the start call (GStreamer already up): %.3f s\n",
                median(ours.fromCallMs) / 1000.0);
    for (qsizetype i = 1; i < players.size(); ++i) {
        const Player& peer = players[i];
        std::printf("zunoradio / %-12s first sound %.2f, memory %.2f, CPU %.2f\n",
                    qPrintable(peer.name),
                    double(median(ours.firstSoundMs)) / double(median(peer.firstSoundMs)),
                    ours.rssMiB / peer.rssMiB, ours.cpuPercent / peer.cpuPercent);
    }
    std::printf("goals: first sound <= mpv's, resident memory <= 71 MiB, CPU <= 3.5 %%\n");
    return 0;
}
