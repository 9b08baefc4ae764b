#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

#include "scopedconnection.h"

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// The station store's connections to its SQLite files, and the files another program holds
// locked. Used by StationStore's operations only.
namespace store {

// Shared: the window thread's kept connection (reads and writes); ReadOnly and ReadWrite: one
// of its own for this operation.
enum class Access { Shared, ReadOnly, ReadWrite };

// The busy time-out for an operation on `path`: none while another program holds it locked.
int busyTimeoutMs(const QString& path);

// Notes what an operation on the file came to (a lock held through the time-out, or success).
void noteOutcome(const QString& path, const QSqlError& error);
// SQLITE_BUSY or SQLITE_LOCKED.
bool isBusy(const QSqlError& error);

// Closes the window thread's kept connections.
void closeKeptConnections();

// The connection for one operation: the shared one on the window thread, else one of its own
// (closed and removed when it goes out of scope).
class Connection {
public:
    Connection(const QString& path, Access access);
    ~Connection() { db_ = QSqlDatabase(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return open_; }
    const QSqlDatabase& db() const { return db_; }

    // Runs one statement with bound values; false (and a log line) when it fails.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& values);

    // Several statements as one change: all of them or none.
    bool begin();
    bool commit();
    void rollback() { db_.rollback(); }

    // Ends an operation with its outcome: true when it got through.
    bool finish(const QSqlError& error);

private:
    QString path_;
    std::optional<zuno::ScopedConnection> own_;
    QSqlDatabase db_;
    bool open_ = false;
};

}  // namespace store
