#pragma once

#include <QString>

// Windows profile (INI) files such as "ver.ini", which the player writes and the updater reads:
// both halves in one place, so that what one writes the other finds. Section and key names
// match without regard to case; a section runs from its "[name]" line to the next one.
namespace zuno {

// Writes one value: creates the file, the section and the key when they are missing, replaces
// an existing value, and keeps every other line byte for byte (8-bit text included). The new
// line is UTF-8 and ends like the file's lines: CRLF when the file has any, LF otherwise. A
// UTF-8 byte-order mark is read over and not written back. The file is replaced as a whole only
// once the new content is written, so a failed write leaves the old file byte for byte.
// Returns false when the file could not be written (a read-only folder, a full disk).
bool writeProfileString(const QString& filePath, const QString& section, const QString& key,
                        const QString& value);

// Reads one value the way GetPrivateProfileStringA reads it into a 255-character buffer: blanks
// around the value and one pair of enclosing quotes are dropped, a missing file, section or key
// gives `defaultText`, and values come back cut to 254 characters and before their first NUL.
// An empty value gives the empty text. Lines end in LF or CRLF; the file is read as UTF-8.
QString readProfileString(const QString& filePath, const QString& section, const QString& key,
                          const QString& defaultText);

}  // namespace zuno
