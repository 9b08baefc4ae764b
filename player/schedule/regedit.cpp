#include "schedule/regedit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <optional>

#include "wholefile.h"

Q_LOGGING_CATEGORY(lcRegedit, "zunoradio.schedule.regedit")

namespace regedit {

int regstatus = kSuccess;

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// The folder a root stands for; empty for a root this layer does not know.
QString rootFolder(RegRoot root) {
    if (root != kUserConfigRoot) return {};
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString keyFolder(RegRoot root, const QString& keyPath) {
    const QString base = rootFolder(root);
    if (base.isEmpty()) return {};
    return QDir::cleanPath(base + QLatin1Char('/') + keyPath);
}

// The string escapes every value of a desktop entry uses (\s \n \t \r \\).
QString escapeString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString unescapeString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            default:  // not an escape: both characters stand
                out += c;
                out += next;
        }
    }
    return out;
}

// Splits a command line by the Exec rules: arguments separated by blanks, an argument in double
// quotes may hold anything, with \" \` \$ \\ inside the quotes. Nullopt for an open quote.
std::optional<QStringList> splitCommand(const QString& line) {
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                       QStringLiteral("\"`$\\").contains(line.at(i + 1))) {
                current += line.at(++i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg) args << current;
            current.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            current += line.at(++i);
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args << current;
    return args;
}

struct Entry {
    bool found = false;   // the group holds an Exec key
    bool hidden = false;  // Hidden=true: the desktop treats the entry as deleted
    QString exec;         // the raw value of Exec
};

Entry parseEntry(const QString& text) {
    Entry entry;
    bool inGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec")) {
            entry.found = true;
            entry.exec = value;
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        }
    }
    return entry;
}

}  // namespace

QString valueFile(RegRoot root, const QString& keyPath, const QString& valueName) {
    if (keyPath.isEmpty()) return {};
    const QString folder = keyFolder(root, keyPath);
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + valueName + QStringLiteral(".desktop");
}

QString execLineFor(const QString& programPath) {
    if (programPath.isEmpty()) return {};
    // Quoting first; a literal percent sign is doubled so it is not taken for a field code; the
    // string escapes of the file apply last (so a backslash ends up as four).
    QString quoted;
    for (const QChar c : programPath) {
        if (QStringLiteral("\"`$\\").contains(c)) quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escapeString(quoted);
}

QString programPathOf(const QString& execLine) {
    const QString command = unescapeString(execLine);
    // Field codes: %% is a literal percent sign; any other code stays and so names no path.
    QString expanded;
    for (qsizetype i = 0; i < command.size(); ++i) {
        expanded += command.at(i);
        if (command.at(i) == QLatin1Char('%') && i + 1 < command.size() &&
            command.at(i + 1) == QLatin1Char('%'))
            ++i;
    }
    const auto args = splitCommand(expanded);
    // A program path alone is the value; anything more (arguments, a broken quote) is returned
    // as written, so it never equals a program path.
    if (args && args->size() == 1) return args->first();
    if (args && args->isEmpty()) return {};
    return command;
}

QString getregvalue(RegRoot root, const QString& keyPath, const QString& valueName) {
    regstatus = kSuccess;
    if (keyPath.isEmpty()) {
        regstatus = kEmptyKeyPath;
        return {};
    }
    const QString folder = keyFolder(root, keyPath);
    if (folder.isEmpty()) {
        regstatus = kInvalidRoot;
        return {};
    }
    if (!QFileInfo(folder).isDir()) {
        regstatus = kNotFound;
        return {};
    }
    QFile file(valueFile(root, keyPath, valueName));
    if (!file.exists()) {
        regstatus = kNotFound;
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRegedit) << "cannot read" << file.fileName() << file.errorString();
        regstatus = kAccessDenied;
        return {};
    }
    const Entry entry = parseEntry(QString::fromUtf8(file.readAll()));
    if (!entry.found || entry.hidden) {
        regstatus = kNotFound;
        return {};
    }
    return programPathOf(entry.exec);
}

void setregvalue(RegRoot root, const QString& keyPath, const QString& valueName,
                 const QString& data) {
    regstatus = kSuccess;
    if (keyPath.isEmpty()) {
        regstatus = kEmptyKeyPath;
        return;
    }
    const QString folder = keyFolder(root, keyPath);
    if (folder.isEmpty()) {
        regstatus = kInvalidRoot;
        return;
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        qCWarning(lcRegedit) << "cannot create the folder" << folder;
        regstatus = kAccessDenied;
        return;
    }
    const QString text = kGroup +
                         QStringLiteral(
                             "\nType=Application\n"
                             "Name=Zuno收音机\n"
                             "Exec=") +
                         execLineFor(data) + QStringLiteral("\nTerminal=false\n");
    // Written whole or not at all: a half-written entry would start nothing, and a failed write
    // leaves the entry that was there.
    const QString path = valueFile(root, keyPath, valueName);
    QString error;
    if (!writeWholeFile(path, text.toUtf8(), &error)) {
        qCWarning(lcRegedit) << "cannot write" << path << error;
        regstatus = kAccessDenied;
    }
}

void delregvalue(RegRoot root, const QString& keyPath, const QString& valueName) {
    regstatus = kSuccess;
    if (keyPath.isEmpty()) {
        regstatus = kEmptyKeyPath;
        return;
    }
    const QString folder = keyFolder(root, keyPath);
    if (folder.isEmpty()) {
        regstatus = kInvalidRoot;
        return;
    }
    QFile file(valueFile(root, keyPath, valueName));
    if (!QFileInfo(folder).isDir() || !file.exists()) {
        regstatus = kNotFound;
        return;
    }
    if (!file.remove()) {
        qCWarning(lcRegedit) << "cannot delete" << file.fileName() << file.errorString();
        regstatus = kAccessDenied;
    }
}

}  // namespace regedit
