/*
 * Reads a station query's rowid and name pairs straight through the SQLite C API, on the database
 * handle of a store Connection instead of through QSqlQuery. The statement is prepared, optionally
 * bound to one text value, stepped to its end, and every outcome is noted on the connection
 * through finish, so the held-file bookkeeping sees busy failures too. Returns nullopt when the
 * connection does not open, its driver is not SQLite, or preparing or stepping fails.
 */
#include "namedrows.h"

#include <QSqlDriver>
#include <memory>

#include <sqlite3.h>

#include "storeconnection.h"

namespace store {

std::optional<QList<StationStore::NamedRow>> namedRows(const QString& path, const char* sql,
                                                       const std::optional<QString>& value) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return std::nullopt;
    const QVariant handle = connection.db().driver()->handle();
    // The handle is only cast to sqlite3* when Qt names its type so; any other driver gives
    // nullopt rather than a bad cast.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return std::nullopt;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    // The extended code goes in as the native error text, so finish can still tell a busy or
    // locked file from its low byte.
    const auto failed = [&](int code) -> std::optional<QList<StationStore::NamedRow>> {
        qCWarning(lcStore) << "statement failed" << sql << sqlite3_errmsg(db);
        connection.finish(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)),
                                    QSqlError::StatementError, QString::number(code)));
        return std::nullopt;
    };
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr); rc != SQLITE_OK)
        return failed(sqlite3_extended_errcode(db));
    // Owns the statement from here on, so every later return finalizes it; a failed prepare has
    // already returned with raw null.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // Parameter 1 gets the UTF-16 bytes, two per code unit; SQLITE_TRANSIENT makes SQLite copy
    // them, so the QString need not outlive the steps.
    if (value)
        sqlite3_bind_text16(raw, 1, value->utf16(), int(value->size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT);
    QList<StationStore::NamedRow> rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // Column 0 is the rowid, column 1 the name; a row whose name is null yields nothing.
        if (sqlite3_column_type(raw, 1) == SQLITE_NULL) continue;  // as the name queries skip it
        // Stored as UTF-8: Qt converts faster than SQLite does.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        rows.append(
            {sqlite3_column_int64(raw, 0), QString::fromUtf8(text, sqlite3_column_bytes(raw, 1))});
    }
    // Any other end, such as SQLITE_BUSY mid-way, discards the rows read so far.
    if (rc != SQLITE_DONE) return failed(sqlite3_extended_errcode(db));
    connection.finish(QSqlError());
    return rows;
}

}  // namespace store
