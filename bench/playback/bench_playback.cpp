// Playback benchmark: time to the first non-silent audio at the null sink's monitor, then
// resident memory and CPU after 30 s of playing MP3, for our player and for gst-play-1.0 and mpv
// on the same streams in the same run. The streams: the local Icecast's MP3 and Ogg Vorbis
// mounts, the same formats from a server that answers at once (burstserver.py), and the local
// HLS stream. Before the players, a plain client measures when each server's first audio bytes
// come: no player can sound before that. The players reach both servers through a relay
// (firstbyterelay.py) that notes when each connection's first audio bytes came, so each first
// sound is also shown from there, without the server's wait. Ours also shows when each step on the
// way to the first sound came (from the start call, through the pipeline's trace) and what holds
// its memory. "zunoradio" is the whole program as a user runs it: started in a folder of its own
// with a one-station catalogue, the station typed into its picker and its play button clicked
// (xdotool, on the X display of the services); its first sound counts from the click, its start-up
// from the process start to the window's first paint, and its memory and CPU are the whole
// program's. "zunoradio player" is the player part alone, started with GStreamer already up.
// Prints tables and ratios; asserts nothing. Needs the services of scripts/test-services.sh.
//
//   bench_playback             run the comparison
//   bench_playback --play URL  (internal) our player: the hidden player window on a label
#include "catalogue.h"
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
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <tuple>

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
    bool windowed = false;                   // the whole program, played by a click
    QMap<int, QList<qint64>> firstSoundMs;   // per stream, from the process start
    QList<qint64> paintedMs;                 // windowed: process start to first paint
    QMap<int, QList<qint64>> fromArrivalMs;  // windowed: from the click reaching it
    QMap<int, QList<qint64>> fromCallMs;     // ours only: from the start call
    QMap<int, QList<qint64>> afterBytesMs;   // from the server's first audio bytes to the sound
    QMap<int, QMap<QString, QList<qint64>>> stepMs;  // ours only: each step, from the call
    double rssMiB = 0;
    double ownMiB = 0;  // private dirty: what the process alone holds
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

QString xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The whole program in a folder of its own with one station, "bench", at `url`: start() waits
// until its window is shown and every picker filled and types the station into the station
// picker; clickPlay() presses the play button. Positions are the window's design (in pixels at
// 96 dpi, no window manager on the services' display).
class WindowedPlayer {
public:
    bool start(const QString& url) {
        if (!folder_.isValid() || !runtime_.isValid()) return false;
        QFile::copy(QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio"), path("zunoradio"));
        // Written to disk now: pages of a file not yet written back count as dirty, and the
        // program's own code would show as memory the process alone holds.
        QFile copy(path("zunoradio"));
        if (copy.open(QIODevice::ReadOnly)) ::fsync(copy.handle());
        if (!fixtures::makeCatalogue(path("radio.mdb"),
                                     {{QStringLiteral("bench"), url, medianames::windowsMedia(),
                                       QStringLiteral("bench")}},
                                     {QStringLiteral("bench")}, {QStringLiteral("1")}))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("ZUNO_STARTUP_TRACE"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startUs_ = gstreamer::monotonicNowUs();
        process_.start(path("zunoradio"), {});
        // "startup <step> <monotonic µs> <CPU µs>"; "loaded" is the start-up's last step.
        QDeadlineTimer deadline(60000);
        QByteArray output;
        while (!output.contains("startup loaded") && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output += process_.readAllStandardOutput();
        }
        output_.clear();
        if (const qint64 paintedUs = markUs(output, "painted"); paintedUs >= 0)
            paintedMs_ = (paintedUs - startUs_) / 1000;
        window_ = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QStringLiteral("Zuno收音机")})
                      .section(QLatin1Char('\n'), 0, 0);
        if (!output.contains("startup loaded") || window_.isEmpty()) return false;
        // The station picker, then its text replaced by the station's name.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
                 QStringLiteral("96"), QStringLiteral("61"), QStringLiteral("click"),
                 QStringLiteral("1")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("type"),
                 QStringLiteral("bench")});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
                 QStringLiteral("52"), QStringLiteral("89")});
        // A person takes longer than this to find the button; by then the program has loaded
        // the plugins of a first sound, as it does once its window is up.
        QTest::qWait(1000);
        return true;
    }
    void clickPlay() { xdotool({QStringLiteral("click"), QStringLiteral("1")}); }
    // When the click reached the play button's handler ("startup clicked <µs>" in the program's
    // trace, the monotonic clock of the recorder's mark), -1 when it did not say.
    qint64 clickedUs() {
        process_.waitForReadyRead(0);
        output_ += process_.readAllStandardOutput();
        return markUs(output_, "clicked");
    }
    qint64 pid() const { return process_.processId(); }
    qint64 paintedMs() const { return paintedMs_; }
    void stop() { stopProcess(process_); }

private:
    QString path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }
    // The monotonic µs of "startup <step> <µs> <CPU µs>" in the program's trace; -1 if absent.
    static qint64 markUs(const QByteArray& output, const char* step) {
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 4 && w[0] == "startup" && w[1] == step) return w[2].toLongLong();
        }
        return -1;
    }
    QTemporaryDir folder_, runtime_;
    QProcess process_;
    QString window_;
    QByteArray output_;  // after the start-up's
    qint64 startUs_ = 0;
    qint64 paintedMs_ = -1;
};

class FirstByteRelay;

struct Stream {
    QString label;
    QString url;
    QList<qint64> firstBytesMs;       // a plain client's wait for the first audio bytes
    FirstByteRelay* relay = nullptr;  // in front of the server; none for HLS (many connections)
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

// One of this folder's Python servers, started by `process` with `argument`: the address it
// prints ("PORT <n>") once it listens, empty when it did not start.
QString startHelperServer(QProcess& process, const char* script, const QString& argument) {
    process.start(
        QStringLiteral("python3"),
        {QStringLiteral(ZUNO_SOURCE_DIR "/bench/playback/") + QLatin1String(script), argument});
    if (!process.waitForStarted(5000)) return {};
    QDeadlineTimer deadline(30000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(int(deadline.remainingTime()));
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("PORT ")) return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
}

// firstbyterelay.py in front of a server: players connect to address(); firstBytesUs() tells
// when the server's answer to a connection first carried audio.
class FirstByteRelay {
public:
    // `upstream` is an http://host:port address; false when the relay did not start.
    bool start(const QString& upstream) {
        const QUrl url(upstream);
        address_ = startHelperServer(process_, "firstbyterelay.py",
                                     url.host() + QLatin1Char(':') + QString::number(url.port(80)));
        return !address_.isEmpty();
    }
    QString address() const { return address_; }
    // The monotonic µs of the last connection's first audio bytes at or before `untilUs`, if
    // they came after `sinceUs`; -1 otherwise. The last one is the connection that sounded: a
    // player that tries again has given up on the earlier ones.
    qint64 firstBytesUs(qint64 sinceUs, qint64 untilUs) {
        process_.waitForReadyRead(0);
        while (process_.canReadLine()) {
            const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
            if (words.size() == 2 && words[0] == "FIRST") seenUs_.append(words[1].toLongLong());
        }
        qint64 found = -1;
        for (qint64 us : seenUs_)
            if (us >= sinceUs && us <= untilUs) found = us;
        return found;
    }
    void stop() { stopProcess(process_); }

private:
    QProcess process_;
    QString address_;
    QList<qint64> seenUs_;
};

void printRow(const char* label, const QList<double>& values, const char* format) {
    std::printf("%-30s", label);
    for (double v : values) {
        if (v < 0)
            std::printf(" %12s", "-");
        else
            std::printf(format, v);
    }
    std::printf("\n");
}

double ratio(qint64 ours, qint64 peer) {
    return ours >= 0 && peer > 0 ? double(ours) / double(peer) : -1.0;
}

// The figures in one table, the players side by side: first sound per stream (ours from the
// click on its play button, the peers from their process start; the player part also from its
// start call), then memory and CPU while playing MP3, and start-up; ratios to each peer below.
void printTable(const QList<Stream>& streams, const QList<Player>& players, qsizetype windowed,
                qsizetype child) {
    std::printf(
        "\nFirst sound: median of %d starts, seconds from the click on the play button "
        "(zunoradio),\nfrom the start call with GStreamer already up (player part), or from "
        "the process start.\nThe server row is a plain client's wait for the first audio "
        "bytes, which no player can beat.\n"
        "\"after bytes\": from the first audio bytes of the connection that sounded (the "
        "server's wait for\na new listener, which changes from one connection to the next, "
        "taken out).\n\n",
        kRounds);
    std::printf("%-30s", "");
    for (const Stream& stream : streams) std::printf(" %12s", qPrintable(stream.label));
    std::printf("\n");
    const auto row = [&](const char* label, const auto& value, const char* format = " %12.3f") {
        QList<double> values;
        for (qsizetype i = 0; i < streams.size(); ++i) values << value(int(i));
        printRow(label, values, format);
    };
    row("server: first audio bytes",
        [&](int i) { return seconds(median(streams[i].firstBytesMs)); });
    row("zunoradio, from the click",
        [&](int i) { return seconds(median(players[windowed].firstSoundMs.value(i))); });
    row("  from the click's arrival",
        [&](int i) { return seconds(median(players[windowed].fromArrivalMs.value(i))); });
    row(
        "  starts that sounded",
        [&](int i) { return double(players[windowed].firstSoundMs.value(i).size()); }, " %12.0f");
    row("zunoradio player, from call",
        [&](int i) { return seconds(median(players[child].fromCallMs.value(i))); });
    row("zunoradio player, from start",
        [&](int i) { return seconds(median(players[child].firstSoundMs.value(i))); });
    for (qsizetype p = 0; p < players.size(); ++p) {
        if (p == windowed || p == child) continue;
        const QByteArray label = (players[p].name + QStringLiteral(", from start")).toUtf8();
        row(label.constData(),
            [&](int i) { return seconds(median(players[p].firstSoundMs.value(i))); });
    }
    for (const Player& player : players) {
        const QByteArray label = (player.name + QStringLiteral(", after bytes")).toUtf8();
        row(label.constData(),
            [&](int i) { return seconds(median(player.afterBytesMs.value(i))); });
    }
    // Ours (from the click, from its arrival, after the server's bytes) to each peer's.
    using Figures = QMap<int, QList<qint64>> Player::*;
    const std::tuple<const char*, Figures, Figures> ratios[] = {
        {"click / ", &Player::firstSoundMs, &Player::firstSoundMs},
        {"arrival / ", &Player::fromArrivalMs, &Player::firstSoundMs},
        {"after bytes / ", &Player::afterBytesMs, &Player::afterBytesMs}};
    for (const auto& [prefix, ours, theirs] : ratios) {
        for (qsizetype p = 0; p < players.size(); ++p) {
            if (p == windowed || p == child) continue;
            const QByteArray label = (QLatin1String(prefix) + players[p].name).toUtf8();
            QList<double> values;
            for (qsizetype i = 0; i < streams.size(); ++i)
                values << ratio(median((players[windowed].*ours).value(int(i))),
                                median((players[p].*theirs).value(int(i))));
            printRow(label.constData(), values, " %12.2f");
        }
    }

    std::printf("\nWhile playing %s for 30 s (the whole process), and start-up:\n\n",
                qPrintable(streams[0].label));
    std::printf("%-30s %12s %12s %12s %12s\n", "", "resident MiB", "own MiB", "CPU %",
                "start-up s");
    for (const Player& p : players) {
        const bool measured = p.rssMiB > 0;
        printRow(p.name.toUtf8().constData(),
                 {measured ? p.rssMiB : -1.0, measured ? p.ownMiB : -1.0,
                  measured ? p.cpuPercent : -1.0, seconds(median(p.paintedMs))},
                 " %12.2f");
    }
    for (qsizetype p = 0; p < players.size(); ++p) {
        if (p == windowed || p == child) continue;
        const Player& ours = players[windowed];
        const Player& peer = players[p];
        std::printf("zunoradio / %-18s memory %.2f, own memory %.2f, CPU %.2f\n",
                    qPrintable(peer.name), peer.rssMiB > 0 ? ours.rssMiB / peer.rssMiB : -1.0,
                    peer.ownMiB > 0 ? ours.ownMiB / peer.ownMiB : -1.0,
                    peer.cpuPercent > 0 ? ours.cpuPercent / peer.cpuPercent : -1.0);
    }
    std::printf(
        "own: the pages the process alone has written (private dirty); the rest of resident "
        "memory is\nclean pages of libraries and fonts, shared with every process that maps "
        "them.\n"
        "start-up: from the process start to the main window's first paint (one station in "
        "the catalogue;\nbench_startup gives the bundled catalogue's phases). The peers have "
        "no window.\n");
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
    const QString atOnce = startHelperServer(burstServer, "burstserver.py", folder.path());
    if (atOnce.isEmpty()) {
        std::printf("bench_playback: burstserver.py did not start\n");
        return 1;
    }
    // Every player reaches the two servers through a relay that notes each answer's first
    // audio bytes (under a millisecond on the way, the same for all).
    FirstByteRelay icecastRelay, atOnceRelay;
    if (!icecastRelay.start(qEnvironmentVariable("ZUNO_TEST_ICECAST")) ||
        !atOnceRelay.start(atOnce)) {
        std::printf("bench_playback: firstbyterelay.py did not start\n");
        return 1;
    }
    const QString icecast = icecastRelay.address();
    const QString atOnceRelayed = atOnceRelay.address();
    QList<Stream> streams{
        {QStringLiteral("Icecast MP3"), icecast + QStringLiteral("/tone.mp3"), {}, &icecastRelay},
        {QStringLiteral("Icecast Ogg"), icecast + QStringLiteral("/tone.ogg"), {}, &icecastRelay},
        {QStringLiteral("at once MP3"),
         atOnceRelayed + QStringLiteral("/tone.mp3"),
         {},
         &atOnceRelay},
        {QStringLiteral("at once Ogg"),
         atOnceRelayed + QStringLiteral("/tone.ogg"),
         {},
         &atOnceRelay},
        {QStringLiteral("HLS AAC"),
         qEnvironmentVariable("ZUNO_TEST_WWW") + QStringLiteral("/hls/live.m3u8"),
         {},
         nullptr},
    };
    // From the server's first audio bytes on the connection that sounded to the sound.
    const auto noteAfterBytes = [&](Player& player, int s, qint64 markUs, qint64 ms) {
        if (ms < 0 || !streams[s].relay) return;
        const qint64 soundUs = markUs + ms * 1000;
        const qint64 bytesUs = streams[s].relay->firstBytesUs(markUs, soundUs);
        if (bytesUs >= 0) player.afterBytesMs[s].append((soundUs - bytesUs) / 1000);
    };
    const int hls = int(streams.size()) - 1;
    constexpr qsizetype kWindowed = 0, kChild = 1;
    QList<Player> players{
        {QStringLiteral("zunoradio"), {}, {}},
        {QStringLiteral("zunoradio player"), app.applicationFilePath(), {QStringLiteral("--play")}},
        {QStringLiteral("gst-play-1.0"), QStringLiteral("gst-play-1.0"), {QStringLiteral("-q")}},
        {QStringLiteral("mpv"),
         QStringLiteral("mpv"),
         {QStringLiteral("--no-video"), QStringLiteral("--really-quiet"),
          QStringLiteral("--no-config")}},
    };
    players[kWindowed].windowed = true;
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
                const bool ours = index == kChild;
                recorder.waitForSilence(5000, 500);
                if (player.windowed) {
                    WindowedPlayer program;
                    if (program.start(streams[s].url)) {
                        if (program.paintedMs() >= 0) player.paintedMs.append(program.paintedMs());
                        const qint64 markUs = gstreamer::monotonicNowUs();
                        recorder.mark();
                        program.clickPlay();
                        const qint64 ms = recorder.waitForSoundSinceMark(10000);
                        if (ms >= 0) player.firstSoundMs[s].append(ms);
                        noteAfterBytes(player, s, markUs, ms);
                        const qint64 clickedUs = program.clickedUs();
                        if (ms >= 0 && clickedUs > markUs)
                            player.fromArrivalMs[s].append((markUs + ms * 1000 - clickedUs) / 1000);
                    }
                    program.stop();
                    continue;
                }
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
                noteAfterBytes(player, s, markUs, ms);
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

    // 30 s of MP3 each; a player that is not playing at the end (it ended, or never sounded)
    // gets a second try, and no figure after that.
    QList<benchsupport::MemoryRow> breakdown;
    for (qsizetype index = 0; index < players.size(); ++index) {
        Player& player = players[index];
        for (int attempt = 0; attempt < 2 && player.rssMiB <= 0; ++attempt) {
            recorder.waitForSilence(5000, 500);
            WindowedPlayer program;
            QProcess process;
            qint64 pid = 0;
            if (player.windowed) {
                if (program.start(streams[0].url)) program.clickPlay();
                pid = program.pid();
            } else {
                process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                process.setStandardOutputFile(QProcess::nullDevice());
                process.start(player.program, player.options + QStringList{streams[0].url});
                pid = process.processId();
            }
            if (pid > 0 && recorder.waitForSound(10000)) {
                const double cpuBefore = benchsupport::preciseCpuSeconds(pid);
                QTest::qWait(30000);
                const double cpuAfter = benchsupport::preciseCpuSeconds(pid);
                const double rss = benchsupport::residentMiB(pid);
                if (rss > 0 && recorder.waitForSound(1000)) {
                    player.cpuPercent = (cpuAfter - cpuBefore) / 30.0 * 100.0;
                    player.rssMiB = rss;
                    player.ownMiB = benchsupport::privateDirtyMiB(pid);
                    if (index == kWindowed) breakdown = benchsupport::memoryBreakdown(pid);
                }
            }
            if (player.windowed)
                program.stop();
            else
                stopProcess(process);
        }
    }
    stopProcess(burstServer);
    icecastRelay.stop();
    atOnceRelay.stop();

    printTable(streams, players, kWindowed, kChild);
    const Player& ours = players[kChild];

    std::printf("\nThe player part's way to the first sound, median ms from the start call:\n");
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
    std::printf(
        "\nzunoradio's resident memory while playing MP3 (whole program), by what holds it:\n");
    benchsupport::printMemoryBreakdown(breakdown);
    std::printf(
        "\ngoals: first sound <= 0.25 s from the click and <= half of mpv's, HLS no later than "
        "mpv's;\nresident memory <= 50 MiB; CPU <= the lowest peer's; start-up <= 0.08 s\n");
    return 0;
}
