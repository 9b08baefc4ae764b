#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "catalogplan.h"
#include "catalogrows.h"

// Writing the merged catalogue: the download copied under the new name, then the plans and the
// user's tables applied to the copy by SQLite, rows copied from file to file.
namespace updater::merge {

// Writes the plans and the user's tables into the copy at `path` in one transaction, copying
// rows from the user's file `minePath`, and leaves it in rollback-journal mode: a download in
// WAL mode is turned back, and no "-wal" file is ever needed beside the installed catalogue.
bool writeMerged(const QString& path, const QString& minePath,
                 const QList<std::pair<const TableSpec*, TablePlan>>& plans,
                 const QList<UserTable>& userTables, QString* why);

// Copies the file `from` to `to` byte for byte, flushed.
bool copyFile(const QString& from, const QString& to, QString* why);

}  // namespace updater::merge
