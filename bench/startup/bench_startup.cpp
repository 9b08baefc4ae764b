// Start-up of the real player: the time from process start until the main window is painted and
// until every picker of the program is filled (the player then writes the database version into
// ver.ini, its last start-up step), with the CPU time the player used up to then, each phase of
// the way (the player's start-up trace, ZUNO_STARTUP_TRACE), and its resident memory a second
// later with what holds it. Once with the bundled catalogue, once with 50,000 stations; then the
// CPU the shown window uses while nothing plays. Prints figures; asserts nothing.
#include <time.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "catalogue.h"
#include "procstats.h"

namespace {

// Each catalogue is started this many times. median takes the middle element of the sorted runs,
// so an odd count gives a true middle: with 7 runs, index 3.
constexpr int kRuns = 7;
// The idle run's CPU seconds are divided by this for the percentage: 0.015 s used over 30 s prints
// 0.050 %.
constexpr int kIdleSeconds = 30;
// The start-up's steps as the player's trace names them, in their order.
const char* const kSteps[] = {"main",    "application", "look",    "check",   "parts",
                              "claimed", "shown",       "painted", "checked", "loaded"};
// One meaning for each entry of kSteps at the same index; report walks both arrays with one index,
// so they must keep the same length and order.
const char* const kStepMeaning[] = {"main() entered: libraries loaded and relocated",
                                    "QApplication: display connected, platform plugin",
                                    "the program's font and style sheet",
                                    "GStreamer's registry and the plugin check",
                                    "the main window and its rooms built, hidden",
                                    "single copy claimed, media keys registered",
                                    "show() returned",
                                    "first paint of the main window flushed",
                                    "database checked on its worker thread",
                                    "every picker filled, versions written"};

// The trace lines give their times on this same monotonic clock, so subtracting startUs from them
// gives time since the player was started.
qint64 monotonicUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A figure that was not taken stays -1, which median leaves out: seconds and cpuSeconds when
// ver.ini never showed mdbver within 20 s, paintedSeconds without a painted trace line,
// idleCpuPercent when no idle time was asked for.
struct Run {
    double seconds = -1;  // to every picker filled
    double paintedSeconds = -1;
    double rssMiB = -1;
    double peakMiB = -1;     // VmHWM a second after start-up
    double cpuSeconds = -1;  // CPU time of the player up to start-up
    double idleCpuPercent = -1;
    QMap<QString, QPair<double, double>> steps;  // ms from the process start, CPU ms so far
    QList<benchsupport::MemoryRow> memory;
};

Run startOnce(const QString& catalogue, int idleSeconds = 0) {
    // Both directories are removed when the function returns, which is after the player has been
    // killed and waited for.
    QTemporaryDir dir, runtime;
    QFile::copy(QStringLiteral(ZUNO_PROGRAM_DIR "/zunoradio"),
                dir.filePath(QStringLiteral("zunoradio")));
    QFile::copy(catalogue, dir.filePath(QStringLiteral("radio.mdb")));
    // The copy is given owner read and write whatever mode the source file had.
    QFile::setPermissions(dir.filePath(QStringLiteral("radio.mdb")),
                          QFile::ReadOwner | QFile::WriteOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ZUNO_STARTUP_TRACE"), QStringLiteral("1"));
    // Falls back to the offscreen platform only when the environment names neither a display nor a
    // platform, so the benchmark also runs without a screen.
    if (!env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // The player's stderr goes straight to this program's; stdout stays captured for the trace
    // lines read once the player has ended.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString ini = dir.filePath(QStringLiteral("ver.ini"));
    QElapsedTimer clock;
    clock.start();
    const qint64 startUs = monotonicUs();
    p.start(dir.filePath(QStringLiteral("zunoradio")), {});
    Run run;
    // Polls ver.ini about every half millisecond for up to 20 s. The file may exist before the
    // version key is in it, so its content is checked, not merely that it opens.
    while (clock.elapsed() < 20000) {
        QFile f(ini);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("mdbver")) {
            run.seconds = clock.nsecsElapsed() / 1e9;
            run.cpuSeconds = benchsupport::cpuSeconds(p.processId());
            break;
        }
        QThread::usleep(500);
    }
    // One more second passes before memory is read, so the figures are of the settled window, not
    // of the last start-up step.
    QThread::msleep(1000);
    run.rssMiB = benchsupport::residentMiB(p.processId());
    run.peakMiB = benchsupport::peakResidentMiB(p.processId());
    run.memory = benchsupport::memoryBreakdown(p.processId());
    // Only a run asked to idle measures this: per-thread runtime before and after the sleep, as a
    // share of one core.
    if (idleSeconds > 0) {
        const double before = benchsupport::preciseCpuSeconds(p.processId());
        QThread::sleep(idleSeconds);
        run.idleCpuPercent =
            (benchsupport::preciseCpuSeconds(p.processId()) - before) * 100.0 / idleSeconds;
    }
    p.kill();
    p.waitForFinished(5000);
    // "startup <step> <monotonic µs> <CPU µs>"
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        // Lines of any other shape, and the empty piece after the last newline, are skipped.
        const QList<QByteArray> w = line.split(' ');
        if (w.size() != 4 || w[0] != "startup") continue;
        // Wall time becomes ms since startUs: a line at startUs + 80,000 µs gives 80.0. CPU µs
        // become ms. A step traced twice keeps its later line, since insert replaces.
        run.steps.insert(QString::fromLatin1(w[1]),
                         {(w[2].toLongLong() - startUs) / 1000.0, w[3].toLongLong() / 1000.0});
    }
    if (run.steps.contains(QStringLiteral("painted")))
        run.paintedSeconds = run.steps.value(QStringLiteral("painted")).first / 1000.0;
    return run;
}

// Takes a copy so the caller's order is kept. With an even count the upper of the two middle
// values is taken: {1, 2, 3, 4} gives 3; an empty or all -1 list gives -1.
double median(std::vector<double> values) {
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident and peak are the largest over the runs, not medians, and the memory table is the one of
// the run with the largest resident memory.
void report(const char* what, const QString& catalogue, double goalSeconds, bool phases) {
    std::vector<double> times, painted, cpu;
    double rss = 0, peak = 0;
    QMap<QString, std::vector<double>> stepWall, stepCpu;
    QList<benchsupport::MemoryRow> memory;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = startOnce(catalogue);
        times.push_back(r.seconds);
        painted.push_back(r.paintedSeconds);
        cpu.push_back(r.cpuSeconds);
        // Compared before rss is raised, so memory follows the run that set the new largest
        // figure; if every run reads 0, memory stays empty.
        if (r.rssMiB > rss) memory = r.memory;
        rss = std::max(rss, r.rssMiB);
        peak = std::max(peak, r.peakMiB);
        for (auto it = r.steps.cbegin(); it != r.steps.cend(); ++it) {
            stepWall[it.key()].push_back(it.value().first);
            stepCpu[it.key()].push_back(it.value().second);
        }
    }
    // Unlike median, min and max here take every value, -1 of runs without a painted line
    // included.
    const auto [minPainted, maxPainted] = std::minmax_element(painted.begin(), painted.end());
    std::printf(
        "%-20s window painted: median %.3f s (min %.3f, max %.3f; goal <= %.2f s)\n"
        "%-20s every picker filled: median %.3f s (min %.3f); CPU to then median %.3f s\n",
        what, median(painted), *minPainted, *maxPainted, goalSeconds, "", median(times),
        *std::min_element(times.begin(), times.end()), median(cpu));
    std::printf("%-20s resident %.1f MiB, peak (VmHWM) %.1f MiB, a second after start-up\n", "",
                rss, peak);
    // Only the first catalogue's report goes on to phases and memory.
    if (!phases) return;
    std::printf(
        "\n  its phases, median of %d runs (ms from the process start; CPU ms of all its "
        "threads so far):\n",
        kRuns);
    std::printf("  %-10s %8s %8s   %s\n", "step", "wall", "CPU", "what is done by then");
    // Steps are printed in kSteps' order, not the map's alphabetical one; a step no run traced has
    // an empty list and prints -1.
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const QString step = QString::fromLatin1(kSteps[i]);
        std::printf("  %-10s %8.1f %8.1f   %s\n", kSteps[i], median(stepWall.value(step)),
                    median(stepCpu.value(step)), kStepMeaning[i]);
    }
    std::printf(
        "\n  its resident memory a second after start-up, window shown, nothing "
        "playing:\n");
    benchsupport::printMemoryBreakdown(memory);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.mdb"));
    // Built once in the temporary directory and used only by the second report.
    fixtures::makeLargeCatalogue(large, 50000, 40);
    std::printf(
        "zunoradio start-up (process start to the main window painted, and to every picker "
        "filled), %d runs each.\nOther work on the machine slows every figure: compare figures "
        "of one run, CPU figures are the steadier.\n",
        kRuns);
    // The goals are only printed beside the figures; nothing is checked against them.
    report("bundled catalogue", QStringLiteral(ZUNO_PROGRAM_DIR "/radio.mdb"), 0.08, true);
    report("50,000 stations", large, 0.15, false);
    // An eighth, separate start for the idle figure alone; its start-up figures are not printed.
    const Run idle = startOnce(QStringLiteral(ZUNO_PROGRAM_DIR "/radio.mdb"), kIdleSeconds);
    std::printf(
        "%-20s CPU while idle, window shown, nothing playing, pointer away: %.3f %% of one core "
        "over %d s (goal < 0.1 %%)\n",
        "bundled catalogue", idle.idleCpuPercent, kIdleSeconds);
    return 0;
}
