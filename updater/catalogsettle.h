#pragma once

#include <QString>

#include "updateproblem.h"

namespace updater {

struct SettleResult {
    bool ok = false;
    bool rolledBack = false;    // a rollback journal of a write that died was undone
    bool checkpointed = false;  // rows only in "radio.mdb-wal" were written into the file
    UpdateProblem problem = UpdateProblem::None;
    QString why;  // untranslated, when it failed
};

// Brings the installed catalogue at `path` into one consistent file with nothing beside it,
// before it is backed up or merged: a hot rollback journal is undone as SQLite does, the rows
// of a WAL are written into the file, it is switched to rollback-journal mode, and only then do
// leftover "-wal", "-shm" and "-journal" files go. Another start of the player would otherwise
// apply them to whatever file carries the name next. A file with nothing beside it that is not
// in WAL mode is not touched. Runs on the calling thread.
SettleResult settleCatalogue(const QString& path);

// Whether SQLite left a WAL, its index or a rollback journal beside the database at `path`.
bool anySideFile(const QString& path);

// Removes those files; fails naming the first that stays.
bool removeSideFiles(const QString& path, QString* why);

}  // namespace updater
