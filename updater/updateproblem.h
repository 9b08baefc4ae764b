#pragma once

#include <QString>

// The causes of a failed update the user can do something about, each told in a message of its
// own instead of an unknown error.
namespace updater {

enum class UpdateProblem {
    None,
    DiskFull,         // no room left for the bytes to write
    NoInodes,         // bytes are free but the file system can make no new file
    UnfinishedWrite,  // radio.mdb has a rollback journal of a write that died, and it cannot be
                      // undone
    InUse,            // another program holds radio.mdb and does not let it be brought up to date
};

// Why writing `neededBytes` more (and a new file) in `folder` fails, by what its file system
// says is free: no free inode, then fewer free bytes than needed. None when neither holds.
UpdateProblem spaceProblem(const QString& folder, qint64 neededBytes);

}  // namespace updater
