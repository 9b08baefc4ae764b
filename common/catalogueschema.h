#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The station database's one schema: data/schema.sql, built into both programs, and the ordered
// migrations that bring an older file up to it. `PRAGMA user_version` says which migrations a
// file has had; a file from before it had version 0 (the four catalogue tables only).
namespace zuno::schema {

// The version data/schema.sql sets: the last migration's.
int currentVersion();

// The schema's statements, comments dropped, in order (the last sets user_version).
const QStringList& statements();

// Every table of the schema, and those a catalogue of any version holds (radio, address, time,
// ver): the ones no migration adds.
const QStringList& tables();
const QStringList& catalogueTables();

// The columns of `table` as the schema declares them, in order; empty for an unknown table.
QStringList columns(const QString& table);

enum class Outcome { Current, Migrated, Newer, Failed };

// Brings the open, writable `db` up to currentVersion() in one transaction, only when its
// user_version is behind. A file newer than this program knows is left as it is (never
// downgraded). `why` gets SQLite's error when it fails; `error` its QSqlError.
Outcome migrate(QSqlDatabase& db, QString* why = nullptr, QSqlError* error = nullptr);

}  // namespace zuno::schema
