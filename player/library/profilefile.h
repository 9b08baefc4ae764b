#pragma once

#include <QString>

// Writes one value of a Windows profile (INI) file such as "ver.ini": creates the file, the
// section and the key when they are missing, replaces an existing value, and keeps every other
// line as it was. Section and key names match without regard to case. The file is replaced as a
// whole only once the new content is written, so a failed write leaves the old file byte for
// byte. Returns false when the file could not be written (a read-only folder, a full disk).
bool writeProfileString(const QString& filePath, const QString& section, const QString& key,
                        const QString& value);
