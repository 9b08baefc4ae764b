#pragma once

#include <QString>

// The updater's module of small helpers: profile reading over "ver.ini" and the file test.

// The text up to, not including, its first NUL character; the whole text when it has none.
QString cutatnull(const QString& text);

// The value of `key` in `section` of a Windows profile file, read by the reader the player's
// writer is checked against (common/profilefile.h): section and key names match without regard
// to case, blanks around the value and one pair of enclosing quotes are dropped, a missing
// file, section or key gives `defaultText`, and values come back cut to 254 characters and
// before their first NUL. An empty value gives the empty text.
QString readini(const QString& filePath, const QString& section, const QString& key,
                const QString& defaultText);

// True when a plain file of that name exists; false for folders, missing names and errors.
bool fileexists(const QString& fullPath);
