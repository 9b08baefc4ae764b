/*
 * Opens a SQLite file under a connection name unique in the process, records why opening failed,
 * and removes the connection on destruction.
 */
#include "scopedconnection.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>

namespace zuno {

ScopedConnection::ScopedConnection(const QString& path, const QString& options,
                                   const QString& prefix) {
    // Atomic so that constructions on different threads get distinct names: prefix "cat" gives
    // "cat-1", "cat-2".
    static QAtomicInteger<quint64> serial;
    name_ = QStringLiteral("%1-%2").arg(prefix).arg(++serial);
    // The driver would create a missing file: a missing catalogue stays missing.
    if (!QFileInfo(path).isFile()) {
        error_ = QStringLiteral("cannot open %1: no such file").arg(path);
        return;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(options);
    open_ = db_.open();
    if (!open_) error_ = QStringLiteral("cannot open %1: %2").arg(path, db_.lastError().text());
}

ScopedConnection::~ScopedConnection() {
    // A missing file returns before addDatabase, leaving db_ invalid, so nothing is removed. db_
    // is reset first so no handle still refers to the connection when removeDatabase runs.
    const bool added = db_.isValid();
    db_.close();
    db_ = QSqlDatabase();
    if (added) QSqlDatabase::removeDatabase(name_);
}

}  // namespace zuno
