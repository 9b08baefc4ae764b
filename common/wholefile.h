#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content as a whole. The bytes go to a temporary file beside it, unbuffered,
// so that a full disk shows at the write itself (a buffered QSaveFile in Qt 6.4 loses the failed
// flush and commits an empty file); only when every byte is written and synced does the
// temporary file take the old one's place. On failure the old file stays byte for byte, no
// temporary file is left, and `error` (when given) says why.
bool writeWholeFile(const QString& path, const QByteArray& content, QString* error = nullptr);
