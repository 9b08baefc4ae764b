// Casting through the relay to a real renderer (Rygel, in the network namespace of
// tests/cast/innetns.sh): the time from the click to sound at the null sink's monitor for a live
// MP3 station, step by step, and the processor time this process spends while it relays (the
// relay, the transport-state polls, the event loop). Prints figures; asserts nothing.
#include "castfixtures.h"
#include "monitorrecorder.h"

#include "cast/castcontroller.h"
#include "cast/castrelay.h"
#include "cast/castsession.h"
#include "cast/rendererfinder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 5;
constexpr int kRelaySeconds = 30;

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!castServicesReady()) {
        std::printf("run under scripts/test-services.sh, inside tests/cast/innetns.sh\n");
        return 1;
    }
    QTemporaryDir dir;
    ScriptProcess server;
    if (!server.start(QStringLiteral("castserver.py"), {dir.path()})) return 1;
    cast::RendererFinder finder(QStringLiteral("lo"));
    finder.start();
    RygelRenderer rygel;
    if (!rygel.start(QStringLiteral("bench"))) return 1;
    QDeadlineTimer found(20000);
    while (finder.renderers().isEmpty() && !found.hasExpired()) QTest::qWait(50);
    if (finder.renderers().isEmpty()) return 1;
    QTest::qWait(2000);  // past Rygel's start-up bye-bye and alive
    MonitorRecorder monitor;
    if (!monitor.start()) return 1;

    cast::CastController controller(&finder);
    controller.setTarget(finder.renderers().first().udn);
    // The station: the first argument (an Icecast mount inside the namespace, see README), or
    // the stand-in that answers as Icecast does (HEAD refused, a burst, then real time).
    const QStringList args = QCoreApplication::arguments();
    const QString live = args.size() > 1
                             ? args.at(1)
                             : QStringLiteral("http://127.0.0.1:%1/live").arg(server.port());
    std::printf("station: %s\n", qPrintable(live));
    // Each round's steps, in milliseconds from the click.
    struct Steps {
        qint64 relayReady = -1, rendererAsked = -1, playing = -1, sound = -1;
    };
    QList<Steps> rounds;
    for (int i = 0; i < kRounds; ++i) {
        Steps steps;
        QElapsedTimer click;
        monitor.mark();
        click.start();
        controller.play(QStringLiteral("bench"), live);
        while (steps.sound < 0 && click.elapsed() < 20000) {
            const cast::CastRelay* relay = controller.relay();
            if (steps.relayReady < 0 && relay && relay->isReady())
                steps.relayReady = click.elapsed();
            if (steps.rendererAsked < 0 && relay && !relay->renderer().isNull())
                steps.rendererAsked = click.elapsed();
            if (steps.playing < 0 && controller.session() &&
                controller.session()->stage() == cast::CastSession::Stage::Playing)
                steps.playing = click.elapsed();
            steps.sound = monitor.waitForSoundSinceMark(5);
        }
        rounds << steps;
        controller.stop();
        if (!monitor.waitForSilence(15000)) std::printf("  the renderer did not go quiet\n");
    }
    std::printf("\n%-58s %8s %8s %8s\n", "click to sound on the renderer, relayed live MP3 (ms)",
                "median", "min", "max");
    const auto row = [&rounds](const char* name, qint64 Steps::*step) {
        QList<qint64> values;
        for (const Steps& s : std::as_const(rounds)) values << s.*step;
        std::sort(values.begin(), values.end());
        std::printf("  %-56s %8lld %8lld %8lld\n", name, qlonglong(values[values.size() / 2]),
                    qlonglong(values.first()), qlonglong(values.last()));
    };
    row("relay has the station's audio", &Steps::relayReady);
    row("renderer asks the relay", &Steps::rendererAsked);
    row("renderer answered Play", &Steps::playing);
    row("sound at the null sink's monitor (target <= 2000)", &Steps::sound);

    controller.play(QStringLiteral("bench"), live);
    monitor.mark();
    if (monitor.waitForSoundSinceMark(20000) < 0) std::printf("  no sound for the CPU figure\n");
    // The monitor's own analysis would count as ours: it stops, the renderer plays on.
    monitor.stop();
    QTest::qWait(2000);
    const double cpuBefore = processorSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(kRelaySeconds * 1000);
    const double cpu = processorSeconds() - cpuBefore;
    std::printf("  %-56s %8.2f\n",
                qPrintable(QStringLiteral("relay's processor time over %1 s, % of one core "
                                          "(target <= 1)")
                               .arg(kRelaySeconds)),
                100.0 * cpu / (double(wall.elapsed()) / 1000.0));
    controller.stop();
    return 0;
}
