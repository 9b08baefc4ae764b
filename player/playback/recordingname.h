#pragma once

#include <QDateTime>
#include <QString>

// Where a recording goes and what it is called: "<station> <yyyy-MM-dd HH-mm-ss>.<ext>" in the
// subfolder "Zuno收音机" of the user's music folder (XDG_MUSIC_DIR).
namespace recording {

// The longest file name the file systems of a desktop take, in bytes (NAME_MAX).
constexpr int kMaxNameBytes = 255;

// The music folder's "Zuno收音机" (not created here).
QString folder();

// A station name as part of a file name: slashes, NUL, control characters and the characters
// other systems refuse (\ : * ? " < > |) become "_", leading dots and spaces go (no hidden
// file, no ".."), and a name over `maxBytes` in UTF-8 is cut at a character. "电台" when
// nothing is left.
QString safeStationName(const QString& station, int maxBytes);

// The file name for a recording of `station` begun `at`, at most kMaxNameBytes bytes with room
// for a " (n)" that keeps it apart from an existing file.
QString fileName(const QString& station, const QDateTime& at, const QString& extension);

// Creates the recording's file in `folder` (the folder too), never over an existing file: a
// taken name gets " (2)", " (3)"... before the extension. The path, empty when no file could be
// made.
QString createFile(const QString& folder, const QString& station, const QDateTime& at,
                   const QString& extension);

// "正在录音 01:02:03": what the status line's tooltip and the desktop show while recording.
QString elapsedText(qint64 ms);

}  // namespace recording
