// Playback benchmark: time to the first non-silent audio at the null sink's monitor, then
// resident memory and CPU after 30 s of playing MP3, for our player and for gst-play-1.0 and mpv
// on the same streams in the same run. The streams: the local Icecast's MP3 and Ogg Vorbis
// mounts, the same formats from a server that answers at once (burstserver.py), and the local
// HLS stream. Before the players, a plain client measures when each server's first audio bytes
// come: no player can sound before that. Ours also shows when each step on the way to the first
// sound came (from the start call, through the pipeline's trace) and what holds its memory.
// Prints tables and ratios; asserts nothing. Needs the services of scripts/test-services.sh.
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
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "playback/medianames.h"
#include "procstats.h"

namespace {
constexpr int kRounds = 5;
// Our steps, in the order they come, as the pipeline's trace names them; "sound" is the monitor's.
const char* const kSteps[] = {"source",  "headers", "typefound", "compressed",
                              "decoded", "playing", "sink",      "sound"};

struct Player {
    Player(QString name, QString program, QStringList options)
        : name(std::move(name)), program(std::move(program)), options(std::move(options)) {}
    QString name;
    QString program;
    QStringList options;
    QMap<int, QList<qint64>> firstSoundMs;           // per stream, from the process start
    QMap<int, QList<qint64>> fromCallMs;             // ours only: from the start call
    QMap<int, QMap<QString, QList<qint64>>> stepMs;  // ours only: each step, from the call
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

struct Stream {
    QString label;
    QString url;
    QList<qint64> firstBytesMs;  // a plain client's wait for the first audio bytes
};

// A plain client asks as GStreamer's HTTP source does and waits for the first bytes of audio
// after the answer's headers: milliseconds from the connection's start, -1 when none came.
qint64 firstAudioBytesMs(const QString& address) {
    const QUrl url(address);
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(5000)) return -1;
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.0\r\nHost: " + url.host().toUtf8() +
                 "\r\nIcy-MetaData: 1\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end >= 0 && answer.size() > end + 4) return clock.elapsed();
    }
    return -1;
}

// burstserver.py in `folder`; its address, empty when it did not start.
QString startBurstServer(QProcess& process, const QString& folder) {
    process.start(QStringLiteral("python3"),
                  {QStringLiteral(ZUNO_SOURCE_DIR "/bench/playback/burstserver.py"), folder});
    if (!process.waitForStarted(5000)) return {};
    QDeadlineTimer deadline(30000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(int(deadline.remainingTime()));
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("PORT ")) return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
}

void printFirstSounds(const QList<Stream>& streams, const QList<Player>& players) {
    std::printf(
        "\nFirst sound, median of %d starts, in seconds from the process start (ours also "
        "from the start call,\nGStreamer already up); the server row is a plain client's "
        "wait for the first audio bytes.\n",
        kRounds);
    std::printf("%-26s", "");
    for (const Stream& stream : streams) std::printf(" %12s", qPrintable(stream.label));
    std::printf("\n%-26s", "server: first audio bytes");
    for (const Stream& stream : streams)
        std::printf(" %12.3f", seconds(median(stream.firstBytesMs)));
    std::printf("\n");
    for (const Player& p : players) {
        std::printf("%-26s", qPrintable(p.name));
        for (qsizetype i = 0; i < streams.size(); ++i)
            std::printf(" %12.3f", seconds(median(p.firstSoundMs.value(int(i)))));
        std::printf("\n");
    }
    const Player& ours = players.first();
    std::printf("%-26s", "zunoradio from the call");
    for (qsizetype i = 0; i < streams.size(); ++i)
        std::printf(" %12.3f", seconds(median(ours.fromCallMs.value(int(i)))));
    std::printf("\n");
    for (qsizetype p = 1; p < players.size(); ++p) {
        std::printf("%-26s", qPrintable(QStringLiteral("call / %1").arg(players[p].name)));
        for (qsizetype i = 0; i < streams.size(); ++i) {
            const qint64 peer = median(players[p].firstSoundMs.value(int(i)));
            const qint64 call = median(ours.fromCallMs.value(int(i)));
            std::printf(" %12.2f", peer > 0 && call >= 0 ? double(call) / double(peer) : -1.0);
        }
        std::printf("\n");
    }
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
    QTemporaryDir folder;
    QProcess burstServer;
    const QString atOnce = startBurstServer(burstServer, folder.path());
    if (atOnce.isEmpty()) {
        std::printf("bench_playback: burstserver.py did not start\n");
        return 1;
    }
    const QString icecast = qEnvironmentVariable("ZUNO_TEST_ICECAST");
    QList<Stream> streams{
        {QStringLiteral("Icecast MP3"), icecast + QStringLiteral("/tone.mp3"), {}},
        {QStringLiteral("Icecast Ogg"), icecast + QStringLiteral("/tone.ogg"), {}},
        {QStringLiteral("at once MP3"), atOnce + QStringLiteral("/tone.mp3"), {}},
        {QStringLiteral("at once Ogg"), atOnce + QStringLiteral("/tone.ogg"), {}},
        {QStringLiteral("HLS AAC"),
         qEnvironmentVariable("ZUNO_TEST_WWW") + QStringLiteral("/hls/live.m3u8"),
         {}},
    };
    const int hls = int(streams.size()) - 1;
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
        for (int s = 0; s < streams.size(); ++s) {
            if (s != hls) streams[s].firstBytesMs.append(firstAudioBytesMs(streams[s].url));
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
                process.start(player.program, player.options + QStringList{streams[s].url});
                const qint64 ms = recorder.waitForSoundSinceMark(10000);
                if (ms >= 0) player.firstSoundMs[s].append(ms);
                if (ours) {
                    process.waitForReadyRead(0);
                    if (ms >= 0 && callUs >= 0) {
                        stepUs.insert(QStringLiteral("sound"), markUs + ms * 1000);
                        player.fromCallMs[s].append((markUs - callUs) / 1000 + ms);
                        for (auto it = stepUs.cbegin(); it != stepUs.cend(); ++it)
                            player.stepMs[s][it.key()].append((it.value() - callUs) / 1000);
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
        process.start(player.program, player.options + QStringList{streams[0].url});
        recorder.waitForSound(10000);
        const qint64 pid = process.processId();
        const double cpuBefore = benchsupport::cpuSeconds(pid);
        QTest::qWait(30000);
        player.cpuPercent = (benchsupport::cpuSeconds(pid) - cpuBefore) / 30.0 * 100.0;
        player.rssMiB = benchsupport::residentMiB(pid);
        if (index == 0) breakdown = benchsupport::memoryBreakdown(pid);
        stopProcess(process);
    }
    stopProcess(burstServer);

    printFirstSounds(streams, players);

    std::printf("\nWhile playing %s for 30 s:\n", qPrintable(streams[0].label));
    std::printf("%-14s %14s %8s\n", "player", "resident MiB", "CPU %");
    for (const Player& p : players)
        std::printf("%-14s %14.1f %8.2f\n", qPrintable(p.name), p.rssMiB, p.cpuPercent);
    const Player& ours = players.first();
    for (qsizetype i = 1; i < players.size(); ++i)
        std::printf("zunoradio / %-12s memory %.2f, CPU %.2f\n", qPrintable(players[i].name),
                    ours.rssMiB / players[i].rssMiB, ours.cpuPercent / players[i].cpuPercent);

    std::printf("\nzunoradio's way to the first sound, median ms from the start call:\n");
    std::printf("%-12s", "step");
    for (const Stream& stream : streams) std::printf(" %12s", qPrintable(stream.label));
    std::printf("\n");
    for (const char* step : kSteps) {
        const QString name = QString::fromLatin1(step);
        std::printf("%-12s", step);
        for (qsizetype i = 0; i < streams.size(); ++i)
            std::printf(" %12lld",
                        static_cast<long long>(median(ours.stepMs.value(int(i)).value(name))));
        std::printf("\n");
    }
    std::printf("\nzunoradio's resident memory while playing MP3, by what holds it:\n");
    benchsupport::printMemoryBreakdown(breakdown);
    std::printf(
        "\ngoals: first sound <= 0.25 s from the start call and <= half of mpv's, HLS no later "
        "than "
        "mpv's;\nresident memory <= 50 MiB; CPU <= the lowest peer's\n");
    return 0;
}
