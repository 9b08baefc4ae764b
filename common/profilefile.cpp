#include "profilefile.h"

#include <QByteArrayList>
#include <QFile>
#include <QLoggingCategory>
#include <optional>
#include <utility>

#include "wholefile.h"

Q_LOGGING_CATEGORY(lcProfile, "zunoradio.common.profile")

namespace zuno {
namespace {

constexpr qsizetype kProfileBuffer = 255;  // the reader's buffer, NUL included

// A profile file as lines without their endings. Lines stay bytes, so that a rewrite keeps
// text in another 8-bit encoding as it was; only names and values are read as UTF-8.
struct ProfileLines {
    QByteArrayList lines;
    bool crlf = false;
};

ProfileLines splitLines(QByteArray content) {
    static const QByteArray bom("\xEF\xBB\xBF");
    if (content.startsWith(bom)) content.remove(0, bom.size());
    ProfileLines text;
    text.crlf = content.contains("\r\n");
    text.lines = content.split('\n');
    // A CR belongs to the ending only before an LF; the last piece has none.
    for (qsizetype i = 0; i + 1 < text.lines.size(); ++i)
        if (text.lines[i].endsWith('\r')) text.lines[i].chop(1);
    if (!text.lines.isEmpty() && text.lines.last().isEmpty()) text.lines.removeLast();
    return text;
}

// The name of a "[name]" line; no value for any other line.
std::optional<QString> sectionOf(const QByteArray& line) {
    const QString t = QString::fromUtf8(line).trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return std::nullopt;
}

bool sameName(const std::optional<QString>& name, const QString& wanted) {
    return name && name->compare(wanted, Qt::CaseInsensitive) == 0;
}

// The key and the raw text after the first "=", both without surrounding blanks; no value for a
// line without "=".
std::optional<std::pair<QString, QString>> entryOf(const QByteArray& line) {
    const QString t = QString::fromUtf8(line).trimmed();
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0) return std::nullopt;
    return std::pair{t.left(eq).trimmed(), t.mid(eq + 1).trimmed()};
}

QString unquoted(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The value of the key in the first section of that name that has it, or no value when the
// file, the section or the key is missing.
std::optional<QString> profileValue(const QString& filePath, const QString& section,
                                    const QString& key) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool inSection = false;
    for (const QByteArray& line : splitLines(file.readAll()).lines) {
        if (const auto name = sectionOf(line)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection) continue;
        const auto entry = entryOf(line);
        if (entry && entry->first.compare(key, Qt::CaseInsensitive) == 0)
            return unquoted(entry->second);
    }
    return std::nullopt;
}

}  // namespace

bool writeProfileString(const QString& filePath, const QString& section, const QString& key,
                        const QString& value) {
    QByteArray content;
    {
        QFile existing(filePath);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly)) {
                qCWarning(lcProfile) << "cannot read" << filePath << existing.errorString();
                return false;
            }
            content = existing.readAll();
        }
    }
    ProfileLines text = splitLines(content);
    QByteArrayList& lines = text.lines;

    const QByteArray entry = (key + QLatin1Char('=') + value).toUtf8();
    qsizetype sectionStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (sameName(sectionOf(lines[i]), section)) {
            sectionStart = i;
            break;
        }
    }
    if (sectionStart < 0) {
        lines.append((QLatin1Char('[') + section + QLatin1Char(']')).toUtf8());
        lines.append(entry);
    } else {
        qsizetype end = sectionStart + 1;
        bool replaced = false;
        for (; end < lines.size() && !sectionOf(lines[end]); ++end) {
            const auto existing = entryOf(lines[end]);
            if (existing && existing->first.compare(key, Qt::CaseInsensitive) == 0) {
                lines[end] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // New keys go after the section's last non-empty line.
            qsizetype insertAt = end;
            while (insertAt > sectionStart + 1 &&
                   QString::fromUtf8(lines[insertAt - 1]).trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, entry);
        }
    }

    // Never written in place: a write that fails half-way (a full disk) would empty the file and
    // lose its other keys and sections.
    const QByteArray eol = text.crlf ? QByteArray("\r\n") : QByteArray("\n");
    QString error;
    if (!writeWholeFile(filePath, lines.join(eol) + eol, &error)) {
        qCWarning(lcProfile) << "cannot write" << filePath << error;
        return false;
    }
    return true;
}

QString readProfileString(const QString& filePath, const QString& section, const QString& key,
                          const QString& defaultText) {
    const QString value = profileValue(filePath, section, key).value_or(defaultText);
    const QString buffer = value.left(kProfileBuffer - 1);
    if (buffer.isEmpty()) return QString();
    const qsizetype nul = buffer.indexOf(QChar(u'\0'));
    return nul < 0 ? buffer : buffer.left(nul);
}

}  // namespace zuno
