#include "modcommon.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace {
constexpr qsizetype kProfileBuffer = 255;  // the buffer the value is copied into, NUL included

QString unquoted(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The raw value of the key, or no value when the file, the section or the key is missing.
std::optional<QString> profileValue(const QString& filePath, const QString& section,
                                    const QString& key) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    bool inSection = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            inSection = t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        if (t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
        return unquoted(t.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}
}  // namespace

QString cutatnull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString readini(const QString& filePath, const QString& section, const QString& key,
                const QString& defaultText) {
    const QString value = profileValue(filePath, section, key).value_or(defaultText);
    const QString buffer = value.left(kProfileBuffer - 1);
    if (buffer.isEmpty()) return QString();
    return cutatnull(buffer);
}

bool fileexists(const QString& fullPath) {
    if (fullPath.isEmpty()) return false;
    return QFileInfo(fullPath).isFile();
}
