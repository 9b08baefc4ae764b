#include "procstats.h"

#include <unistd.h>
#include <QFile>
#include <QList>

namespace benchsupport {

namespace {
double statusMiB(qint64 pid, const QByteArray& key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}
}  // namespace

double residentMiB(qint64 pid) {
    return statusMiB(pid, "VmRSS:");
}

double peakResidentMiB(qint64 pid) {
    return statusMiB(pid, "VmHWM:");
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which stands in parentheses and may hold spaces:
    // utime and stime are the 12th and 13th of them.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace benchsupport
