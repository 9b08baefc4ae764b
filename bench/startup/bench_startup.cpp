// Start-up of the real player: the time from process start until the main window is shown with
// every picker of the program filled (the player then writes the database version into ver.ini,
// its last start-up step) with the CPU time the player used up to then, and its resident memory
// (now and at its peak) a second later. Once with the bundled catalogue, once with 50,000
// stations. Prints figures; asserts nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "catalogue.h"
#include "procstats.h"

namespace {

struct Run {
    double seconds = -1;
    double rssMiB = -1;
    double peakMiB = -1;     // VmHWM a second after start-up
    double cpuSeconds = -1;  // CPU time of the player up to start-up
    double idleCpuPercent = -1;
};

Run startOnce(const QString& catalogue, int idleSeconds = 0) {
    QTemporaryDir dir, runtime;
    QFile::copy(QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio"),
                dir.filePath(QStringLiteral("zunoradio")));
    QFile::copy(catalogue, dir.filePath(QStringLiteral("radio.mdb")));
    QFile::setPermissions(dir.filePath(QStringLiteral("radio.mdb")),
                          QFile::ReadOwner | QFile::WriteOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (!env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString ini = dir.filePath(QStringLiteral("ver.ini"));
    QElapsedTimer clock;
    clock.start();
    p.start(dir.filePath(QStringLiteral("zunoradio")), {});
    Run run;
    while (clock.elapsed() < 20000) {
        QFile f(ini);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("mdbver")) {
            run.seconds = clock.nsecsElapsed() / 1e9;
            run.cpuSeconds = benchsupport::cpuSeconds(p.processId());
            break;
        }
        QThread::usleep(500);
    }
    QThread::msleep(1000);
    run.rssMiB = benchsupport::residentMiB(p.processId());
    run.peakMiB = benchsupport::peakResidentMiB(p.processId());
    if (idleSeconds > 0) {
        const double before = benchsupport::cpuSeconds(p.processId());
        QThread::sleep(idleSeconds);
        run.idleCpuPercent =
            (benchsupport::cpuSeconds(p.processId()) - before) * 100.0 / idleSeconds;
    }
    p.kill();
    p.waitForFinished(5000);
    return run;
}

void report(const char* what, const QString& catalogue, double goalSeconds, long goalMiB) {
    std::vector<double> times, cpu;
    double rss = 0, peak = 0;
    for (int i = 0; i < 5; ++i) {
        const Run r = startOnce(catalogue);
        times.push_back(r.seconds);
        cpu.push_back(r.cpuSeconds);
        rss = std::max(rss, r.rssMiB);
        peak = std::max(peak, r.peakMiB);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "%-28s start-up median %.3f s (min %.3f, max %.3f; goal <= %.2f s), CPU median "
        "%.3f s (min %.3f)\n",
        what, times[times.size() / 2], times.front(), times.back(), goalSeconds,
        cpu[cpu.size() / 2], cpu.front());
    std::printf("%-28s resident %.1f MiB, peak (VmHWM) %.1f MiB (goal <= %ld MiB)\n", "", rss, peak,
                goalMiB);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.mdb"));
    fixtures::makeLargeCatalogue(large, 50000, 40);
    std::printf("zunoradio start-up (process start to every picker filled), 5 runs each\n");
    report("bundled catalogue", QStringLiteral(ZUNO_PROGRAM_DIR "/radio.mdb"), 0.3, 60);
    report("50,000 stations", large, 0.15, 60);
    const Run idle = startOnce(QStringLiteral(ZUNO_PROGRAM_DIR "/radio.mdb"), 20);
    std::printf(
        "%-28s CPU while idle, window shown, pointer away: %.2f %% of one core over 20 s "
        "(goal < 0.5 %%)\n",
        "bundled catalogue", idle.idleCpuPercent);
    return 0;
}
