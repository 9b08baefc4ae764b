/*
 * Small helpers: the NUL cut, a profile read handed straight to the shared reader, and the
 * plain-file test.
 */
#include "modcommon.h"

#include <QFileInfo>

#include "profilefile.h"

QString cutatnull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString readini(const QString& filePath, const QString& section, const QString& key,
                const QString& defaultText) {
    return zuno::readProfileString(filePath, section, key, defaultText);
}

bool fileexists(const QString& fullPath) {
    // An empty name gives false without asking the file system.
    if (fullPath.isEmpty()) return false;
    return QFileInfo(fullPath).isFile();
}
