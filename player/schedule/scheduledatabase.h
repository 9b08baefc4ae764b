#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>

// The schedule's own tables beside the catalogue in the station database: recordtime (the
// scheduled recordings) and fadein (the gentle start of daily items). A radio.mdb older than
// these tables gets them, empty, on first use (the schema's migration, once per file); table time
// is never touched here.
namespace scheduledb {

// Runs `work` on a connection of its own to the file, opened for writing, with both tables
// present (the file migrated when its user_version is behind; a newer file is used as it is). False
// when the file is missing or cannot be opened, when a table cannot be created, or when `work`
// answers false. Never creates the file itself. User-interface thread.
bool withTables(const QString& databasePath, const std::function<bool(QSqlDatabase&)>& work);

}  // namespace scheduledb
