#include "procstats.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

namespace benchsupport {

namespace {
// The "<key> <n> kB" line of /proc/<pid>/<file>, in MiB; 0 when absent or unreadable.
double procMiB(qint64 pid, const char* file, const QByteArray& key) {
    // The number after the key is in kB, so dividing by 1024 gives MiB: "VmRSS:   20480 kB" gives
    // 20.0.
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : proc.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}
}  // namespace

double residentMiB(qint64 pid) {
    return procMiB(pid, "status", "VmRSS:");
}

double privateDirtyMiB(qint64 pid) {
    return procMiB(pid, "smaps_rollup", "Private_Dirty:");
}

double peakResidentMiB(qint64 pid) {
    return procMiB(pid, "status", "VmHWM:");
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which stands in parentheses and may hold spaces:
    // utime and stime are the 12th and 13th of them.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The fields count clock ticks: 250 ticks at 100 ticks a second give 2.5 s.
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double preciseCpuSeconds(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double ms = 0;
    bool found = false;
    // Only threads alive now are summed, so the total can fall between two calls when a thread has
    // ended in between.
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + QLatin1Char('/') + tid + QStringLiteral("/sched"));
        if (!sched.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : sched.readAll().split('\n'))
            if (line.startsWith("se.sum_exec_runtime")) {
                // The runtime is in ms with a fraction; the sum is turned into seconds below.
                ms += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
                found = true;
            }
    }
    // Without that line in any thread's file, the tick-resolution figure of cpuSeconds is used.
    return found ? ms / 1000.0 : cpuSeconds(pid);
}

// Each mapping's header line sets the group, and the Rss and Private_Dirty lines under it add to
// that group until the next header.
QList<MemoryRow> memoryBreakdown(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    struct Kib {
        double rss = 0;
        double dirty = 0;
    };
    QMap<QString, Kib> kib, otherKib;
    QString group, other;
    static const QRegularExpression mapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    // The second whitespace-separated field: 1234 from "Rss:   1234 kB".
    const auto value = [](const QString& line) {
        return line.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty).toDouble();
    };
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (mapping.match(line).hasMatch()) {
            // Everything after the fifth space, trimmed, so the padding before the path and spaces
            // inside it do not cut it short; anonymous mappings give an empty path.
            const QString path = line.section(QLatin1Char(' '), 5).trimmed();
            const QString base = path.section(QLatin1Char('/'), -1);
            // The first test that matches wins, so more specific groups come before the catch-all
            // "lib" test; bracketed names such as [heap] and [stack] are groups of their own.
            if (path.isEmpty() || path.startsWith(QLatin1Char('[')))
                group = path.isEmpty() ? QStringLiteral("anonymous (malloc arenas, queues)") : path;
            else if (path.contains(QLatin1String("/gstreamer-1.0/")))
                group = QStringLiteral("GStreamer plugins");
            else if (base.startsWith(QLatin1String("libgst")))
                group = QStringLiteral("GStreamer libraries");
            else if (base.startsWith(QLatin1String("libQt6")))
                group = QStringLiteral("Qt libraries");
            else if (path.contains(QLatin1String("/qt6/plugins/")))
                group = QStringLiteral("Qt plugins");
            else if (path.contains(QLatin1String("/fonts/")) ||
                     path.contains(QLatin1String("fontconfig")) ||
                     base.endsWith(QLatin1String(".ttf")) || base.endsWith(QLatin1String(".ttc")) ||
                     base.endsWith(QLatin1String(".otf")))
                group = QStringLiteral("fonts and their caches");
            else if (base.startsWith(QLatin1String("libav")) ||
                     base.startsWith(QLatin1String("libsw")))
                group = QStringLiteral("libav");
            else if (base.startsWith(QLatin1String("lib")) || base.startsWith(QLatin1String("ld-")))
                group = QStringLiteral("other libraries");
            else
                group = QStringLiteral("other files (%1)").arg(base);
            // Only mappings of other libraries are also counted per file.
            other = group == QLatin1String("other libraries") ? base : QString();
        } else if (line.startsWith(QLatin1String("Rss:"))) {
            kib[group].rss += value(line);
            if (!other.isEmpty()) otherKib[other].rss += value(line);
        } else if (line.startsWith(QLatin1String("Private_Dirty:"))) {
            kib[group].dirty += value(line);
            if (!other.isEmpty()) otherKib[other].dirty += value(line);
        }
    }
    // A file of other libraries with 1024 kB or more resident gets its own row and is taken out of
    // the group, so each kB counts once: a 3000 kB file in a 5000 kB group leaves the group 2000.
    for (auto it = otherKib.cbegin(); it != otherKib.cend(); ++it) {
        if (it.value().rss < 1024) continue;
        kib[it.key()] = it.value();
        kib[QStringLiteral("other libraries")].rss -= it.value().rss;
        kib[QStringLiteral("other libraries")].dirty -= it.value().dirty;
    }
    QList<MemoryRow> rows;
    // Rows under 256 kB are left out; the sums are kB, turned into MiB.
    for (auto it = kib.cbegin(); it != kib.cend(); ++it)
        if (it.value().rss >= 256)
            rows.append({it.key(), it.value().rss / 1024.0, it.value().dirty / 1024.0});
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.residentMiB > b.residentMiB; });
    return rows;
}

void printMemoryBreakdown(const QList<MemoryRow>& rows) {
    std::printf("  %-40s %9s %15s\n", "what", "resident", "private dirty");
    double rss = 0, dirty = 0;
    for (const MemoryRow& row : rows) {
        std::printf("  %-40s %9.1f %15.1f\n", qPrintable(row.what), row.residentMiB,
                    row.privateDirtyMiB);
        rss += row.residentMiB;
        dirty += row.privateDirtyMiB;
    }
    // The total sums only the printed rows, so it can be less than the process's resident memory.
    std::printf("  %-40s %9.1f %15.1f   (MiB; rows of 0.25 MiB or more)\n", "total", rss, dirty);
}

}  // namespace benchsupport
