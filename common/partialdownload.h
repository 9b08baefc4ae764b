#pragma once

#include <QString>

// The updater writes a download (and, where a file system has no hard links, a backup copy) under
// a hidden temporary name in the program folder until it is verified and renamed into place:
// "." + the file's name + "." + six letters or digits + ".part", for the files it replaces
// (zunoradio, radio.mdb and their .bak). A crash in that moment leaves the file behind; the next
// start of either program removes exactly those names and nothing else, together with the
// "-wal", "-shm" and "-journal" files SQLite keeps beside a partial database.
//
// The writer holds an exclusive flock on the file while it owns it, so a start of the other
// program meanwhile leaves a transfer in progress alone.
namespace zuno {

// The QTemporaryFile template for `name` inside `folder`: folder + "/." + name + ".XXXXXX.part".
QString partialFileTemplate(const QString& folder, const QString& name);

// True when `fileName` (no folder) has the form of a partial file.
bool isPartialFileName(const QString& fileName);

// Takes the writer's lock on an open file descriptor; false when it cannot.
bool lockPartialFile(int fd);

// Removes the regular files of `folder` named like partial files whose writer is gone (nobody
// holds their lock); returns how many it removed. Folders, links and every other name stay.
int removePartialFiles(const QString& folder);

}  // namespace zuno
