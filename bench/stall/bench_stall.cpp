// Stall benchmark of the window thread: a 10 ms timer on it notes the largest gap between two
// ticks while the player (the hidden player window, as in the program)
//   1. switches stations 50 times between the local Icecast mounts and a server that takes the
//      connection and never sends (each real station is switched away from once it plays),
//   2. reconnects again and again to a server that drops every connection after 3 s of sound
//      (tests/playback/badserver.py /drop),
//   3. stops,
//   4. starts and stops a recording of an Ogg station 30 times, each once it has audio (its
//      file is finished on its own bus, after the stop has returned).
// Prints the longest stall of each part (the gap beyond the timer's 10 ms), split by the
// scheduler's figures into waiting for a CPU, working and blocked; asserts nothing.
// Needs the services of scripts/test-services.sh; run it in a build without sanitizers.
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "playback/pipelineteardown.h"
#include "playback/playbin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

const QString kPlaying = QStringLiteral("正在播放...");

// The window thread's scheduler figures (/proc/thread-self/schedstat): nanoseconds on a CPU and
// nanoseconds runnable but waiting for one.
struct SchedStat {
    qint64 cpuNs = 0;
    qint64 waitNs = 0;
};
SchedStat readSchedStat() {
    SchedStat stat;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long cpu = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &cpu, &wait) == 2) stat = {cpu, wait};
        std::fclose(f);
    }
    return stat;
}

// The probe: ticks every 10 ms on the window thread and keeps the largest gap since reset().
// On a loaded machine most of a gap is the window thread waiting for a CPU; the scheduler's
// figures split each gap into that wait, the thread's own work and the time it was blocked
// (sleeping: the timer's own wait, or a lock, a state change, I/O). "Own" is work plus blocked,
// beyond the tick: what the gap would be on an idle machine.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const SchedStat stat = readSchedStat();
            const qint64 gap = now - lastNs_;
            const qint64 cpu = stat.cpuNs - last_.cpuNs, wait = stat.waitNs - last_.waitNs;
            const qint64 own = std::max<qint64>(0, gap - wait) - qint64(kTickMs) * 1000000;
            if (gap > longestNs_) {
                longestNs_ = gap;
                longestAt_ = at_;
                longestWhat_ = what_;
                longestSplit_ = {cpu, wait};
            }
            if (own > longestOwnNs_) {
                longestOwnNs_ = own;
                longestOwnAt_ = at_;
                longestOwnWhat_ = what_;
                longestOwnCpuNs_ = cpu;
            }
            lastNs_ = now;
            last_ = stat;
        });
        clock_.start();
        reset();
        timer_.start();
    }
    void reset() {
        lastNs_ = clock_.nsecsElapsed();
        last_ = readSchedStat();
        longestNs_ = longestOwnNs_ = longestOwnCpuNs_ = 0;
        longestSplit_ = {};
        longestAt_ = longestOwnAt_ = -1;
    }
    // Marks what the window thread does from now on (the switch or recording number), for the
    // report.
    void mark(int at, const char* what = "switch") {
        at_ = at;
        what_ = what;
    }
    void print() const {
        const double gap = std::max(0.0, longestNs_ / 1e6 - kTickMs);
        std::printf("  longest stall of the window thread: %.1f ms", gap);
        if (longestAt_ > 0) std::printf(" (%s %d)", longestWhat_, longestAt_);
        std::printf(": %.1f ms waiting for a CPU, %.1f ms working\n", longestSplit_.waitNs / 1e6,
                    longestSplit_.cpuNs / 1e6);
        std::printf("  longest own stall (working or blocked, not waiting for a CPU): %.1f ms",
                    longestOwnNs_ / 1e6);
        if (longestOwnAt_ > 0) std::printf(" (%s %d)", longestOwnWhat_, longestOwnAt_);
        std::printf(", of it %.1f ms working\n", longestOwnCpuNs_ / 1e6);
    }
    double longestOwnMs() const { return longestOwnNs_ / 1e6; }
    double longestStallMs() const { return std::max(0.0, longestNs_ / 1e6 - kTickMs); }

private:
    static constexpr int kTickMs = 10;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    SchedStat last_;
    qint64 longestNs_ = 0;
    SchedStat longestSplit_;
    qint64 longestOwnNs_ = 0;
    qint64 longestOwnCpuNs_ = 0;
    int at_ = -1;
    int longestAt_ = -1;
    int longestOwnAt_ = -1;
    const char* what_ = "switch";
    const char* longestWhat_ = "switch";
    const char* longestOwnWhat_ = "switch";
};

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(20);
    return done();
}

// badserver.py, fed by the local Icecast MP3 mount.
class BadServer {
public:
    bool start(const QString& upstream) {
        server_.setProgram(QStringLiteral("python3"));
        server_.setArguments(
            {QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/badserver.py"), upstream});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&server_, &QProcess::readyReadStandardOutput, [this] {
            while (server_.canReadLine()) {
                const QByteArray line = server_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
            }
        });
        server_.start();
        return waitFor([this] { return port_ != 0; }, 20000);
    }
    ~BadServer() {
        server_.kill();
        server_.waitForFinished(5000);
    }
    QString address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }

private:
    QProcess server_;
    int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) {
        std::printf("bench_stall: needs the services of scripts/test-services.sh; skipped\n");
        return 0;
    }
    const QString icecast = qEnvironmentVariable("ZUNO_TEST_ICECAST");
    BadServer bad;
    QTcpServer silent;  // accepts and never answers
    if (!bad.start(icecast + QStringLiteral("/tone.mp3")) ||
        !silent.listen(QHostAddress::LocalHost)) {
        std::printf("bench_stall: cannot start the test servers\n");
        return 1;
    }
    gstreamer::ensureInitialised();  // as in the program: up before the user can press play

    QLabel status;
    Frmplayer player(&status);
    const QString wmp = medianames::windowsMedia();
    StallProbe probe;

    // 0. The machine's own floor: the same probe while the player does nothing.
    constexpr int kIdleMs = 10000;
    QTest::qWait(kIdleMs);
    std::printf("idle: %d s with nothing playing\n", kIdleMs / 1000);
    probe.print();
    const double idleOwn = probe.longestOwnMs();
    probe.reset();

    // 1. Switches.
    const QStringList stations{
        icecast + QStringLiteral("/tone.mp3"), icecast + QStringLiteral("/tone.ogg"),
        QStringLiteral("http://127.0.0.1:%1/silent.mp3").arg(silent.serverPort()),
        icecast + QStringLiteral("/tone.opus")};
    constexpr int kSwitches = 50;
    int played = 0;
    QElapsedTimer clock, call;
    clock.start();
    qint64 longestCallNs = 0;  // inside the switch call itself
    int longestCallAt = -1;
    for (int i = 0; i < kSwitches; ++i) {
        const QString& station = stations[i % stations.size()];
        probe.mark(i + 1);
        call.start();
        player.startStation(station, wmp);
        if (call.nsecsElapsed() > longestCallNs) {
            longestCallNs = call.nsecsElapsed();
            longestCallAt = i + 1;
        }
        if (station.contains(QLatin1String("silent")))
            QTest::qWait(1000);  // its source waits for an answer: the switch stops it so
        else if (waitFor([&] { return status.text() == kPlaying; }, 20000))
            ++played;
    }
    probe.mark(-1);
    std::printf("switches: %d in %.1f s (%d of %d real stations played before the next)\n",
                kSwitches, clock.elapsed() / 1000.0, played, kSwitches - kSwitches / 4);
    probe.print();
    std::printf("  longest switch call (wall clock): %.1f ms (switch %d)\n", longestCallNs / 1e6,
                longestCallAt);
    const double switchStall = probe.longestStallMs(), switchOwn = probe.longestOwnMs();
    std::fflush(stdout);

    // 2. Reconnects.
    constexpr int kStormMs = 30000;
    probe.reset();
    clock.restart();
    player.startStation(bad.address("/drop"), wmp);
    int starts = 0;
    bool wasPlaying = false;
    while (clock.elapsed() < kStormMs) {
        QTest::qWait(20);
        const bool playing = status.text() == kPlaying;
        if (playing && !wasPlaying) ++starts;
        wasPlaying = playing;
    }
    std::printf(
        "reconnects: %d s against a server that drops every connection after 3 s; played "
        "%d times\n",
        kStormMs / 1000, starts);
    probe.print();
    const double stormStall = probe.longestStallMs(), stormOwn = probe.longestOwnMs();

    // 3. Stop.
    probe.reset();
    player.WindowsMediaPlayer1().close();
    QTest::qWait(500);
    std::printf("stop:\n");
    probe.print();
    const double stopStall = probe.longestStallMs(), stopOwn = probe.longestOwnMs();

    // 4. Recordings, into a music folder of the benchmark's own.
    QTemporaryDir music;
    {
        QFile dirs(music.filePath(QStringLiteral("user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(music.path()) + "\"\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(music.path()));
    }
    player.startStation(icecast + QStringLiteral("/tone.ogg"), wmp);
    waitFor([&] { return status.text() == kPlaying; }, 20000);
    QSignalSpy finished(&player.recorder(), &Recorder::finished);
    constexpr int kRecordings = 30;
    int recorded = 0;
    qint64 longestStartNs = 0, longestStopNs = 0;
    probe.reset();
    clock.restart();
    for (int i = 0; i < kRecordings; ++i) {
        probe.mark(i + 1, "recording");
        call.start();
        const bool started = player.startRecording(QStringLiteral("bench"));
        longestStartNs = std::max(longestStartNs, call.nsecsElapsed());
        if (started && waitFor([&] { return player.recorder().recordedMs() > 0; }, 10000))
            ++recorded;
        call.start();
        player.stopRecording();
        longestStopNs = std::max(longestStopNs, call.nsecsElapsed());
    }
    waitFor([&] { return finished.size() >= kRecordings; }, 20000);
    probe.mark(-1);
    std::printf(
        "recordings: %d started and stopped in %.1f s (%d with audio, %lld files "
        "finished)\n",
        kRecordings, clock.elapsed() / 1000.0, recorded, qlonglong(finished.size()));
    probe.print();
    std::printf("  longest start call: %.1f ms; longest stop call: %.1f ms (wall clock)\n",
                longestStartNs / 1e6, longestStopNs / 1e6);
    const double recordStall = probe.longestStallMs(), recordOwn = probe.longestOwnMs();
    player.WindowsMediaPlayer1().close();
    const bool drained = gstreamer::teardown::drain(gstreamer::teardown::kExitWaitMs);
    std::printf(
        "\nlongest stall overall: %.1f ms wall clock; %.1f ms own (goal <= 50; idle floor "
        "%.1f ms own); retired pipelines %s\n",
        std::max({switchStall, stormStall, stopStall, recordStall}),
        std::max({switchOwn, stormOwn, stopOwn, recordOwn}), idleOwn,
        drained ? "all freed" : "still stopping");
    return 0;
}
