// Recording benchmark: the process CPU time (user + system) over N seconds of playing the
// local Icecast MP3 stream, for our player without and with recording and for gst-play-1.0,
// in the same run, one after the other. Prints figures; asserts nothing. Needs the services of
// scripts/test-services.sh.
//
//   bench_recorder [SECONDS]                    run the comparison (30 s each by default)
//   bench_recorder --play URL [--record]        (internal) our player, recording once it plays
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "procstats.h"

namespace {
struct Player {
    QString name;
    QString program;
    QStringList arguments;
    double cpuPercent = -1;
    qint64 fileBytes = -1;  // what the recording wrote, ours with recording only
};

void stopProcess(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Prints "ready" once sound plays, and with --record once the recording has begun.
int playChild(const QString& url, bool record) {
    QLabel status;
    Frmplayer player(&status);
    player.startStation(url, medianames::windowsMedia());
    QObject::connect(&player, &Frmplayer::playbackChanged, &player, [&] {
        if (!player.playing() || player.recording()) return;
        if (record && !player.startRecording(QStringLiteral("bench"))) {
            std::printf("failed %s\n", qPrintable(player.recorder().lastError()));
        } else {
            std::printf("ready\n");
        }
        std::fflush(stdout);
    });
    return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--play"))
        return playChild(args[2], args.contains(QLatin1String("--record")));

    if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) {
        std::printf("bench_recorder: needs the services of scripts/test-services.sh; skipped\n");
        return 0;
    }
    const int seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 30;
    const QString url = qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3");

    // The recordings go into a music folder of the run's own.
    QTemporaryDir config;
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    if (!dirs.open(QIODevice::WriteOnly)) return 1;
    dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(config.filePath(QStringLiteral("music"))) +
               "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString folder = config.filePath(QStringLiteral("music/Zuno收音机"));

    QList<Player> players{
        {QStringLiteral("zunoradio"), app.applicationFilePath(), {QStringLiteral("--play"), url}},
        {QStringLiteral("zunoradio+rec"),
         app.applicationFilePath(),
         {QStringLiteral("--play"), url, QStringLiteral("--record")}},
        {QStringLiteral("gst-play-1.0"),
         QStringLiteral("gst-play-1.0"),
         {QStringLiteral("-q"), url}},
    };
    MonitorRecorder monitor;
    if (!monitor.start()) {
        std::printf("bench_recorder: cannot record the null sink's monitor\n");
        return 1;
    }
    for (Player& player : players) {
        monitor.waitForSilence(5000, 500);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bool ready = player.program == QLatin1String("gst-play-1.0");
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            const QByteArray out = process.readAllStandardOutput();
            if (out.contains("ready")) ready = true;
            if (out.contains("failed")) std::printf("%s", out.constData());
        });
        process.start(player.program, player.arguments);
        if (!monitor.waitForSound(10000)) {
            std::printf("%s: no sound\n", qPrintable(player.name));
            stopProcess(process);
            continue;
        }
        QDeadlineTimer deadline(10000);
        while (!ready && !deadline.hasExpired()) QTest::qWait(50);
        QTest::qWait(2000);  // past the start and the server's burst
        const qint64 pid = process.processId();
        const double before = benchsupport::cpuSeconds(pid);
        QTest::qWait(seconds * 1000);
        player.cpuPercent = (benchsupport::cpuSeconds(pid) - before) / seconds * 100.0;
        stopProcess(process);
        if (player.arguments.contains(QLatin1String("--record"))) {
            player.fileBytes = 0;
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
                player.fileBytes += file.size();
        }
    }

    std::printf("\nCPU while playing %s, over %d s each, one after the other\n", qPrintable(url),
                seconds);
    std::printf("%-16s %8s %16s\n", "player", "CPU %", "recorded bytes");
    for (const Player& p : players)
        std::printf("%-16s %8.2f %16lld\n", qPrintable(p.name), p.cpuPercent,
                    static_cast<long long>(p.fileBytes));
    const double plain = players[0].cpuPercent, recording = players[1].cpuPercent,
                 peer = players[2].cpuPercent;
    if (plain > 0 && peer > 0)
        std::printf(
            "recording adds %.2f points; zunoradio / gst-play-1.0 %.2f, with recording "
            "%.2f\n",
            recording - plain, plain / peer, recording / peer);
    return 0;
}
