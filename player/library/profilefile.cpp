/*
 * Updates one key of an INI-style text file by reading it whole, editing it as a list of lines and
 * writing it whole again. Three local helpers classify lines: a section header is a trimmed line
 * in brackets, and a key is the trimmed text before the first equals sign. The first matching
 * section is searched for the first matching key; a hit is replaced, a miss is inserted in that
 * section, and a missing section is appended at the end. Line endings follow the file: CRLF if any
 * CRLF occurs, else LF.
 */
#include "profilefile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include "wholefile.h"

Q_LOGGING_CATEGORY(lcProfile, "zunoradio.library.profile")

namespace {

// Returns the trimmed name between the brackets, e.g. "  [ Main ] " gives "Main"; empty for any
// other line.
QString sectionNameOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool isSectionLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// A line without '=' gives an empty key, so it never matches a non-empty key argument.
QString keyOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return {};
    return line.left(eq).trimmed();
}

}  // namespace

bool writeProfileString(const QString& filePath, const QString& section, const QString& key,
                        const QString& value) {
    QString content;
    {
        QFile existing(filePath);
        if (existing.exists()) {
            // An existing file that cannot be read stops here rather than being rewritten from
            // empty content, which would drop all its other lines.
            if (!existing.open(QIODevice::ReadOnly)) {
                qCWarning(lcProfile) << "cannot read" << filePath << existing.errorString();
                return false;
            }
            content = QString::fromUtf8(existing.readAll());
        }
    }
    // A file mixing endings is written back with CRLF on every line.
    const bool crlf = content.contains(QLatin1String("\r\n"));
    const QString eol = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // A trailing newline leaves one empty last element, removed so the join adds no blank line; a
    // missing file gives [""], which becomes an empty list.
    QStringList lines = content.split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    // Written as key=value without spaces, whatever spacing a replaced line had.
    const QString entry = key + QLatin1Char('=') + value;
    qsizetype sectionStart = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isSectionLine(lines[i]) &&
            sectionNameOf(lines[i]).compare(section, Qt::CaseInsensitive) == 0) {
            sectionStart = i;
            break;
        }
    }
    if (sectionStart < 0) {
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(entry);
    } else {
        qsizetype end = sectionStart + 1;
        bool replaced = false;
        // The scan stops at the next header, so the same key in a later section is never touched;
        // later duplicates within this section stay as they are.
        for (; end < lines.size() && !isSectionLine(lines[end]); ++end) {
            if (keyOf(lines[end]).compare(key, Qt::CaseInsensitive) == 0) {
                lines[end] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // New keys go after the section's last non-empty line.
            qsizetype insertAt = end;
            // Example: [S], a=1, "", "", [T] gives end 4; the walk back passes both blanks to 2,
            // so the entry follows a=1 and the blank lines before [T] remain.
            while (insertAt > sectionStart + 1 && lines[insertAt - 1].trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, entry);
        }
    }

    // Never written in place: a write that fails half-way (a full disk) would empty the file and
    // lose its other keys and sections.
    QString error;
    // Every line, the last included, ends with eol.
    if (!writeWholeFile(filePath, (lines.join(eol) + eol).toUtf8(), &error)) {
        qCWarning(lcProfile) << "cannot write" << filePath << error;
        return false;
    }
    return true;
}
