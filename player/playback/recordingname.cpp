#include "recordingname.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace recording {

namespace {
// Room kept in a name for " (999)".
constexpr int kSuffixBytes = 6;

bool refused(char32_t c) {
    return c < 0x20 || c == 0x7f || c == U'/' || c == U'\\' || c == U':' || c == U'*' ||
           c == U'?' || c == U'"' || c == U'<' || c == U'>' || c == U'|';
}
}  // namespace

QString folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
        .filePath(QStringLiteral("Zuno收音机"));
}

QString safeStationName(const QString& station, int maxBytes) {
    QString out;
    int bytes = 0;
    bool leading = true;
    for (const char32_t c : station.toUcs4()) {
        const char32_t kept = refused(c) ? U'_' : c;
        if (leading && (kept == U'.' || QChar::isSpace(kept))) continue;
        leading = false;
        const QString text = QString::fromUcs4(&kept, 1);
        const int size = int(text.toUtf8().size());
        if (bytes + size > maxBytes) break;
        bytes += size;
        out += text;
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("电台") : out;
}

QString fileName(const QString& station, const QDateTime& at, const QString& extension) {
    const QString tail = at.toString(QStringLiteral(" yyyy-MM-dd HH-mm-ss.")) + extension;
    const int room = kMaxNameBytes - kSuffixBytes - int(tail.toUtf8().size());
    return safeStationName(station, room) + tail;
}

QString createFile(const QString& folder, const QString& station, const QDateTime& at,
                   const QString& extension) {
    if (!QDir().mkpath(folder)) return {};
    const QString name = fileName(station, at, extension);
    const QString stem = name.left(name.size() - extension.size() - 1);
    for (int n = 1; n < 1000; ++n) {
        const QString candidate =
            n == 1 ? name : QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension);
        QFile file(QDir(folder).filePath(candidate));
        // NewOnly: O_EXCL, so a file that appeared meanwhile is never opened over.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.fileName();
        if (!file.exists()) return {};  // not a taken name: the folder refuses new files
    }
    return {};
}

QString elapsedText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("正在录音 %1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace recording
