#pragma once

#include <QString>
#include <QtGlobal>

// The start-at-log-on entry, kept in the shape of the three registry routines the schedule
// window calls. On this desktop a "key" is a folder and a "value" is an XDG desktop entry in it:
// the root names the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), the key
// path a folder below it ("autostart"), the value name the entry file (name + ".desktop"), and
// the value's data is the program path its Exec line starts.
//
// Every routine leaves the outcome in `regstatus`: 0 for success, kEmptyKeyPath for an empty
// key path, otherwise one of the error codes below. Only the routines themselves act on it.
namespace regedit {

using RegRoot = quint32;

// The per-user configuration folder: the desktop's autostart lives there, writable by the user.
inline constexpr RegRoot kUserConfigRoot = 0x80000001;

// Where the player's start-at-log-on entry is kept.
inline constexpr RegRoot kRunRoot = kUserConfigRoot;
inline constexpr char kRunKeyPath[] = "autostart";
inline constexpr char kRunValueName[] = "zunoradio";

// regstatus values (the Windows error numbers where one fits).
inline constexpr int kSuccess = 0;
inline constexpr int kNotFound = 2;      // the key or the value is missing
inline constexpr int kAccessDenied = 5;  // the key cannot be created or the value written
inline constexpr int kInvalidRoot = 6;   // a root this layer does not know
inline constexpr int kEmptyKeyPath = -1002;

extern int regstatus;

// The value's data, or empty when the value is missing, empty or unreadable.
QString getregvalue(RegRoot root, const QString& keyPath, const QString& valueName);
// Writes the value, creating its key (folder) when it is missing.
void setregvalue(RegRoot root, const QString& keyPath, const QString& valueName,
                 const QString& data);
// Removes the value; a missing value leaves kNotFound.
void delregvalue(RegRoot root, const QString& keyPath, const QString& valueName);

// The file that holds a value (empty for an unknown root or an empty key path).
QString valueFile(RegRoot root, const QString& keyPath, const QString& valueName);

// The desktop-entry form of one program path in an Exec line, and back. Exported for the tests
// of the quoting rules.
QString execLineFor(const QString& programPath);
QString programPathOf(const QString& execLine);

}  // namespace regedit
