// Soak benchmark of the reconnect: the player plays a live MP3 station from a private server
// (tests/playback/icyserver.py) that goes away every INTERVAL seconds and comes back after
// DOWN, DOWN+1, DOWN+2 or DOWN+3 seconds in turn (so that the returns fall at different
// points of the player's growing pauses). Prints the reconnects, the silence between the server's
// return and the sound at the null sink's monitor, and the player's resident memory at the start
// and at the end. Asserts nothing. Needs the services of scripts/test-services.sh (PulseAudio); run
// it in a build without sanitizers for meaningful memory figures.
//
//   bench_soak [SECONDS [INTERVAL [DOWN]]]   default 3600 s, a drop every 120 s, 3 to 6 s away
//   bench_soak --play URL                    (internal) the player: the hidden player window
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/playbin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "playback/medianames.h"
#include "procstats.h"

namespace {

int playChild(const QString& url) {
    QLabel status;
    Frmplayer player(&status);
    gstreamer::ensureInitialised();
    player.startStation(url, medianames::windowsMedia());
    return QApplication::exec();
}

// The private station: counts the connections it accepted and carries out commands.
class PrivateStation {
public:
    bool start() {
        server_.setProgram(QStringLiteral("python3"));
        server_.setArguments(
            {QStringLiteral(ZUNO_SOURCE_DIR "/tests/playback/icyserver.py"), folder_.path()});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&server_, &QProcess::readyReadStandardOutput, [this] {
            while (server_.canReadLine()) {
                const QByteArray line = server_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
                if (line.startsWith("CONNECT ")) ++connections_;
                if (line.startsWith("OK ")) ++answers_;
            }
        });
        server_.start();
        QElapsedTimer clock;
        clock.start();
        while (port_ == 0 && clock.elapsed() < 20000) QTest::qWait(50);
        return port_ != 0;
    }
    ~PrivateStation() {
        server_.kill();
        server_.waitForFinished(5000);
    }
    void command(const QByteArray& line) {
        const int answers = answers_;
        server_.write(line + '\n');
        QElapsedTimer clock;
        clock.start();
        while (answers_ == answers && clock.elapsed() < 5000) QTest::qWait(5);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/live").arg(port_); }
    int connections() const { return connections_; }

private:
    QTemporaryDir folder_;
    QProcess server_;
    int port_ = 0;
    int connections_ = 0;
    int answers_ = 0;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--play")) return playChild(args[2]);

    if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) {
        std::printf("bench_soak: needs the services of scripts/test-services.sh; skipped\n");
        return 0;
    }
    const int seconds = args.size() > 1 ? args[1].toInt() : 3600;
    const int interval = args.size() > 2 ? args[2].toInt() : 120;
    const int down = args.size() > 3 ? args[3].toInt() : 3;
    if (seconds <= 0 || interval <= down + 3 || down < 0) {
        std::printf("usage: bench_soak [SECONDS [INTERVAL [DOWN]]] (INTERVAL > DOWN + 3)\n");
        return 2;
    }

    PrivateStation station;
    MonitorRecorder recorder;
    if (!station.start() || !recorder.start()) {
        std::printf("bench_soak: cannot start the private server or record the monitor\n");
        return 1;
    }
    QProcess player;
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.setStandardOutputFile(QProcess::nullDevice());
    recorder.mark();
    player.start(app.applicationFilePath(), {QStringLiteral("--play"), station.address()});
    if (recorder.waitForSoundSinceMark(20000) < 0) {
        std::printf("bench_soak: the player never played\n");
        return 1;
    }
    const qint64 pid = player.processId();
    QTest::qWait(5000);  // past the start: libraries loaded, buffers filled
    const double rssStart = benchsupport::residentMiB(pid);
    std::printf("soak: %d s, the server away for %d to %d s every %d s; start %.1f MiB resident\n",
                seconds, down, down + 3, interval, rssStart);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    QList<qint64> silences;  // ms from the server's return to sound, -1 when none in 60 s
    // The server goes away at every full INTERVAL since the start, whatever the silence took.
    for (qint64 next = qint64(interval) * 1000; next <= qint64(seconds) * 1000;
         next += qint64(interval) * 1000) {
        const int away = down + int(silences.size() % 4);
        QTest::qWait(int(std::max<qint64>(0, next - qint64(away) * 1000 - clock.elapsed())));
        station.command("down");
        QTest::qWait(away * 1000);
        station.command("up");
        recorder.mark();
        const qint64 ms = recorder.waitForSoundSinceMark(60000);
        silences.append(ms);
        std::printf("  drop %lld (%d s away): sound %.2f s after the return, %.1f MiB\n",
                    static_cast<long long>(silences.size()), away, ms / 1000.0,
                    benchsupport::residentMiB(pid));
        std::fflush(stdout);
    }
    QTest::qWait(2000);
    const double rssEnd = benchsupport::residentMiB(pid);
    player.terminate();
    if (!player.waitForFinished(3000)) {
        player.kill();
        player.waitForFinished(3000);
    }

    const qsizetype lost = silences.count(-1);
    QList<qint64> heard;
    for (qint64 ms : silences)
        if (ms >= 0) heard.append(ms);
    std::sort(heard.begin(), heard.end());
    std::printf("\ndrops: %lld; reconnects (connections after the first): %d; never back: %lld\n",
                static_cast<long long>(silences.size()), station.connections() - 1,
                static_cast<long long>(lost));
    if (!heard.isEmpty())
        std::printf("silence after the server's return: median %.2f s, longest %.2f s\n",
                    heard[heard.size() / 2] / 1000.0, heard.constLast() / 1000.0);
    std::printf("resident memory: start %.1f MiB, end %.1f MiB, growth %.1f MiB (goal <= 5)\n",
                rssStart, rssEnd, rssEnd - rssStart);
    return 0;
}
