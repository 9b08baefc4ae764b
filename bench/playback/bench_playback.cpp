// Playback benchmark: time to the first non-silent audio at the null sink's monitor for an MP3
// and an Ogg Vorbis stream, then resident memory and CPU after 30 s of playing MP3, for our
// player and for gst-play-1.0 and mpv on the same local Icecast streams in the same run. Ours
// also shows when each step on the way to the first sound came (from the start call, through
// the pipeline's trace) and what holds its memory. Prints one table and ratios; asserts
// nothing. Needs the services of scripts/test-services.sh.
//
//   bench_playback             run the comparison
//   bench_playback --play URL  (internal) our player: the hidden player window on a label
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/playbin.h"

#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "playback/medianames.h"
#include "procstats.h"

namespace {
constexpr int kRounds = 5;
const char* const kFormats[] = {"MP3", "Ogg"};
// Our steps, in the order they come, as the pipeline's trace names them; "sound" is the monitor's.
const char* const kSteps[] = {"source",  "headers", "typefound", "compressed",
                              "decoded", "playing", "sink",      "sound"};

struct Player {
    Player(QString name, QString program, QStringList options)
        : name(std::move(name)), program(std::move(program)), options(std::move(options)) {}
    QString name;
    QString program;
    QStringList options;
    QList<qint64> firstSoundMs[2];           // per format, from the process start
    QList<qint64> fromCallMs[2];             // ours only: from the start call
    QMap<QString, QList<qint64>> stepMs[2];  // ours only: each step, from the start call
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

double seconds(qint64 ms) {
    return ms < 0 ? -1.0 : ms / 1000.0;
}

// As in the program, GStreamer is up and its plugins loaded before the user can press play
// (the start-up check probes it); "start <µs>" tells the parent the moment of the start call on the
// monotonic clock the pipeline's trace also uses.
int playChild(const QString& url) {
    QLabel status;
    Frmplayer player(&status);
    gstreamer::ensureInitialised();
    gstreamer::pluginsPreloaded(5000);
    std::printf("start %lld\n", static_cast<long long>(gstreamer::monotonicNowUs()));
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
    const QString server = qEnvironmentVariable("ZUNO_TEST_ICECAST");
    const QString urls[] = {server + QStringLiteral("/tone.mp3"),
                            server + QStringLiteral("/tone.ogg")};
    QList<Player> players{
        {QStringLiteral("zunoradio"), app.applicationFilePath(), {QStringLiteral("--play")}},
        {QStringLiteral("gst-play-1.0"), QStringLiteral("gst-play-1.0"), {QStringLiteral("-q")}},
        {QStringLiteral("mpv"),
         QStringLiteral("mpv"),
         {QStringLiteral("--no-video"), QStringLiteral("--really-quiet"),
          QStringLiteral("--no-config")}},
    };
    MonitorRecorder recorder;
    if (!recorder.start()) {
        std::printf("bench_playback: cannot record the null sink's monitor\n");
        return 1;
    }

    for (int round = 0; round < kRounds; ++round) {
        for (int format = 0; format < 2; ++format) {
            for (qsizetype index = 0; index < players.size(); ++index) {
                Player& player = players[index];
                const bool ours = index == 0;
                recorder.waitForSilence(5000, 500);
                QProcess process;
                process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                if (ours) {
                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                    env.insert(QStringLiteral("ZUNO_PLAYBACK_TRACE"), QStringLiteral("1"));
                    process.setProcessEnvironment(env);
                }
                qint64 callUs = -1;
                QMap<QString, qint64> stepUs;
                QByteArray pending;
                QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
                    pending += process.readAllStandardOutput();
                    qsizetype end;
                    while ((end = pending.indexOf('\n')) >= 0) {
                        const QList<QByteArray> words = pending.left(end).split(' ');
                        pending.remove(0, end + 1);
                        if (words.size() == 2 && words[0] == "start")
                            callUs = words[1].toLongLong();
                        else if (words.size() == 3 && words[0] == "trace")
                            stepUs.insert(QString::fromLatin1(words[1]), words[2].toLongLong());
                    }
                });
                recorder.mark();
                const qint64 markUs = gstreamer::monotonicNowUs();
                process.start(player.program, player.options + QStringList{urls[format]});
                const qint64 ms = recorder.waitForSoundSinceMark(10000);
                if (ms >= 0) player.firstSoundMs[format].append(ms);
                if (ours) {
                    process.waitForReadyRead(0);
                    if (ms >= 0 && callUs >= 0) {
                        stepUs.insert(QStringLiteral("sound"), markUs + ms * 1000);
                        player.fromCallMs[format].append((markUs - callUs) / 1000 + ms);
                        for (auto it = stepUs.cbegin(); it != stepUs.cend(); ++it)
                            player.stepMs[format][it.key()].append((it.value() - callUs) / 1000);
                    }
                }
                stopProcess(process);
            }
        }
    }

    QList<benchsupport::MemoryRow> breakdown;
    for (qsizetype index = 0; index < players.size(); ++index) {
        Player& player = players[index];
        recorder.waitForSilence(5000, 500);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(player.program, player.options + QStringList{urls[0]});
        recorder.waitForSound(10000);
        const qint64 pid = process.processId();
        const double cpuBefore = benchsupport::cpuSeconds(pid);
        QTest::qWait(30000);
        player.cpuPercent = (benchsupport::cpuSeconds(pid) - cpuBefore) / 30.0 * 100.0;
        player.rssMiB = benchsupport::residentMiB(pid);
        if (index == 0) breakdown = benchsupport::memoryBreakdown(pid);
        stopProcess(process);
    }

    std::printf(
        "\nPlayback of %s/tone.{mp3,ogg}: first sound is the median of %d starts, from the "
        "process start;\nmemory and CPU after 30 s of playing MP3\n",
        qPrintable(server), kRounds);
    std::printf("%-14s %12s %12s %14s %8s\n", "player", "MP3 (s)", "Ogg (s)", "resident MiB",
                "CPU %");
    for (const Player& p : players)
        std::printf("%-14s %12.3f %12.3f %14.1f %8.2f\n", qPrintable(p.name),
                    seconds(median(p.firstSoundMs[0])), seconds(median(p.firstSoundMs[1])),
                    p.rssMiB, p.cpuPercent);
    const Player& ours = players.first();
    std::printf("%-14s %12.3f %12.3f   (from the start call, GStreamer already up)\n", "zunoradio",
                seconds(median(ours.fromCallMs[0])), seconds(median(ours.fromCallMs[1])));
    for (qsizetype i = 1; i < players.size(); ++i) {
        const Player& peer = players[i];
        std::printf("zunoradio / %-12s MP3 %.2f, Ogg %.2f, memory %.2f, CPU %.2f\n",
                    qPrintable(peer.name),
                    double(median(ours.firstSoundMs[0])) / double(median(peer.firstSoundMs[0])),
                    double(median(ours.firstSoundMs[1])) / double(median(peer.firstSoundMs[1])),
                    ours.rssMiB / peer.rssMiB, ours.cpuPercent / peer.cpuPercent);
    }

    std::printf("\nzunoradio's way to the first sound, median ms from the start call:\n");
    std::printf("%-12s %8s %8s\n", "step", "MP3", "Ogg");
    for (const char* step : kSteps) {
        const QString name = QString::fromLatin1(step);
        std::printf("%-12s %8lld %8lld\n", step,
                    static_cast<long long>(median(ours.stepMs[0].value(name))),
                    static_cast<long long>(median(ours.stepMs[1].value(name))));
    }
    std::printf("\nzunoradio's resident memory while playing MP3, by what holds it:\n");
    benchsupport::printMemoryBreakdown(breakdown);
    std::printf(
        "\ngoals: first sound <= 0.25 s from the start call and <= half of mpv's; "
        "resident memory <= 50 MiB; CPU <= the lowest peer's\n");
    return 0;
}
