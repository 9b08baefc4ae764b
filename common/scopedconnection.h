#pragma once

#include <QSqlDatabase>
#include <QString>

// One SQLite connection of its own (a unique name, so any thread and any number at once), closed
// and removed when it goes out of scope. Every QSqlQuery on it must be gone by then. A missing
// file is not created: the connection just stays closed.
namespace zuno {

class ScopedConnection {
public:
    // `options` are the driver's connect options (QSQLITE_OPEN_READONLY, QSQLITE_BUSY_TIMEOUT=..).
    ScopedConnection(const QString& path, const QString& options, const QString& prefix);
    ~ScopedConnection();
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    bool isOpen() const { return open_; }
    QSqlDatabase& db() { return db_; }
    const QSqlDatabase& db() const { return db_; }
    const QString& name() const { return name_; }
    // Why it did not open, for a log line: "cannot open <path>: <SQLite's text>".
    const QString& error() const { return error_; }

private:
    QString name_;
    QSqlDatabase db_;
    QString error_;
    bool open_ = false;
};

}  // namespace zuno
