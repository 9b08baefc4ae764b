// Casting through the relay to a real renderer (Rygel, in the network namespace of
// tests/cast/innetns.sh): the time from the click to sound at the null sink's monitor for a live
// MP3 station, and the processor time this process spends while it relays. Prints figures;
// asserts nothing.
#include "castfixtures.h"
#include "monitorrecorder.h"

#include "cast/castcontroller.h"
#include "cast/rendererfinder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>

namespace {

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
    const int rounds = 5;
    const int relaySeconds = 30;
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
    const QString live = QStringLiteral("http://127.0.0.1:%1/live").arg(server.port());
    QList<qint64> firstSound;
    for (int i = 0; i < rounds; ++i) {
        monitor.mark();
        controller.play(QStringLiteral("bench"), live);
        firstSound << monitor.waitForSoundSinceMark(20000);
        std::printf("  round %d: %.2f s\n", i + 1, firstSound.last() / 1000.0);
        controller.stop();
        if (!monitor.waitForSilence(15000)) std::printf("  the renderer did not go quiet\n");
    }
    std::sort(firstSound.begin(), firstSound.end());
    std::printf(
        "click to sound on the renderer, relayed live MP3 (median of %d): %.2f s"
        " (min %.2f, max %.2f)\n",
        rounds, firstSound[rounds / 2] / 1000.0, firstSound.first() / 1000.0,
        firstSound.last() / 1000.0);

    controller.play(QStringLiteral("bench"), live);
    monitor.waitForSoundSinceMark(20000);
    QTest::qWait(2000);
    const double cpuBefore = processorSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(relaySeconds * 1000);
    const double cpu = processorSeconds() - cpuBefore;
    std::printf(
        "processor time of the relaying process over %d s (relay, transport polls, "
        "event loop): %.2f %% of one core\n",
        relaySeconds, 100.0 * cpu / (wall.elapsed() / 1000.0));
    controller.stop();
    return 0;
}
