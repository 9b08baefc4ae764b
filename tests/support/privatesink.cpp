#include "privatesink.h"

#include <unistd.h>
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace {
// pactl's answer, empty when it failed or did not answer within 10 s.
QByteArray pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}
}  // namespace

PrivateSink::~PrivateSink() {
    if (!module_.isEmpty()) pactl({QStringLiteral("unload-module"), module_});
}

bool PrivateSink::start(const QString& prefix) {
    name_ = QStringLiteral("%1_%2").arg(prefix).arg(getpid());
    module_ = QString::fromLatin1(
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=") + name_, QStringLiteral("rate=44100"),
               QStringLiteral("channels=2")})
            .trimmed());
    if (module_.isEmpty()) return false;
    // `pactl list short sinks`: index, name, driver, format, state.
    for (const QByteArray& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
             .split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && QString::fromUtf8(fields[1]) == name_)
            index_ = QString::fromLatin1(fields[0]);
    }
    if (index_.isEmpty()) return false;
    qputenv("PULSE_SINK", name_.toUtf8());
    return true;
}

int PrivateSink::streams() const {
    QProcess process;
    process.start(QStringLiteral("pactl"),
                  {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!process.waitForFinished(5000)) return -1;
    // `pactl list short sink-inputs`: index, sink index, client, driver, format.
    int count = 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && QString::fromLatin1(fields[1]) == index_) ++count;
    }
    return count;
}
