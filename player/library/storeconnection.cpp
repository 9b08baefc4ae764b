#include "storeconnection.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcStore, "zunoradio.library.store")

namespace store {
namespace {

constexpr int kBusyTimeoutMs = 3000;

// Files whose lock another program held through a whole busy time-out. Until an operation gets
// through again, the next ones do not wait for the lock: a start-up with a file held locked
// would otherwise wait once per query. Guarded: the start-up probe runs on a worker thread.
class HeldFiles {
public:
    static bool contains(const QString& path) {
        const QMutexLocker locker(&mutex());
        return files().contains(path);
    }
    // Notes what an operation on the file came to.
    static void note(const QString& path, const QSqlError& error) {
        const QMutexLocker locker(&mutex());
        if (isBusy(error))
            files().insert(path);
        else if (error.type() == QSqlError::NoError)
            files().remove(path);
    }
    static bool isBusy(const QSqlError& error) {
        // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        return error.type() != QSqlError::NoError && (code == 5 || code == 6);
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QSet<QString>& files() {
        static QSet<QString> held;
        return held;
    }
};

// The window thread's connection to each catalogue file, opened on first use and kept until the
// program ends: a play click or a picker's fill no longer opens SQLite. Keyed by path (tests and
// the editors may use several files). Before each operation the file is checked to be the one
// opened (the updater renames a new catalogue over it, tests make a new file at the same path):
// otherwise it is opened again. No statement stays open between operations, so the file holds no
// lock meanwhile. Window thread only; other threads open a connection per operation.
class SharedConnections {
public:
    struct Entry {
        QString name;
        dev_t device = 0;
        ino_t inode = 0;
        int busyMs = -1;
    };

    // The open connection to `path`, or an invalid one when the file is missing or will not
    // open. `busyMs` is applied when it differs from the last operation's.
    static QSqlDatabase acquire(const QString& path, int busyMs) {
        QHash<QString, Entry>& all = entries();
        struct stat now {};
        if (::stat(QFile::encodeName(path).constData(), &now) != 0 || !S_ISREG(now.st_mode)) {
            close(path);
            qCDebug(lcStore) << "no database file at" << path;
            return {};
        }
        auto it = all.find(path);
        if (it != all.end() && (it->device != now.st_dev || it->inode != now.st_ino)) {
            qCDebug(lcStore) << "another file now lies at" << path << "- opening it";
            close(path);
            it = all.end();
        }
        if (it == all.end()) {
            // A name of its own: the per-operation connections of other threads are numbered
            // under "zunoradio-store", and a shared name would replace this one under it.
            static QAtomicInteger<quint64> counter;
            Entry entry{QStringLiteral("zunoradio-kept-store-%1").arg(++counter), now.st_dev,
                        now.st_ino, busyMs};
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), entry.name);
                db.setDatabaseName(path);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
                if (!db.open()) {
                    qCWarning(lcStore) << "cannot open" << path << db.lastError().text();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(entry.name);
                    return {};
                }
            }
            if (all.isEmpty()) qAddPostRoutine(&SharedConnections::closeAll);
            it = all.insert(path, entry);
        }
        QSqlDatabase db = QSqlDatabase::database(it->name, false);
        if (it->busyMs != busyMs) {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyMs));
            it->busyMs = busyMs;
        }
        return db;
    }

    static void close(const QString& path) {
        const auto it = entries().constFind(path);
        if (it == entries().cend()) return;
        const QString name = it->name;
        entries().erase(it);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    static void closeAll() {
        const QStringList paths = entries().keys();
        for (const QString& path : paths) close(path);
    }

    // Only the thread of the application object keeps connections.
    static bool onWindowThread() {
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }

private:
    static QHash<QString, Entry>& entries() {
        static QHash<QString, Entry> all;
        return all;
    }
};

}  // namespace

int busyTimeoutMs(const QString& path) {
    return HeldFiles::contains(path) ? 0 : kBusyTimeoutMs;
}

void noteOutcome(const QString& path, const QSqlError& error) {
    HeldFiles::note(path, error);
}

bool isBusy(const QSqlError& error) {
    return HeldFiles::isBusy(error);
}

void closeKeptConnections() {
    SharedConnections::closeAll();
}

Connection::Connection(const QString& path, Access access) : path_(path) {
    const int busyMs = busyTimeoutMs(path);
    if (access == Access::Shared && SharedConnections::onWindowThread()) {
        db_ = SharedConnections::acquire(path, busyMs);
        open_ = db_.isValid();
        return;
    }
    own_.emplace(
        path,
        (access == Access::ReadOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") : QString()) +
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs),
        QStringLiteral("zunoradio-store"));
    if (!own_->isOpen()) {
        if (QFileInfo(path).isFile())
            qCWarning(lcStore).noquote() << own_->error();
        else
            qCDebug(lcStore) << "no database file at" << path;
    }
    open_ = own_->isOpen();
    db_ = own_->db();
}

bool Connection::run(QSqlQuery& query, const QString& sql, const QVariantList& values) {
    query = QSqlQuery(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        qCWarning(lcStore) << "cannot prepare" << sql << query.lastError().text();
        return finish(query.lastError());
    }
    for (const QVariant& v : values) query.addBindValue(v);
    if (!query.exec()) {
        qCWarning(lcStore) << "statement failed" << sql << query.lastError().text();
        return finish(query.lastError());
    }
    return true;
}

bool Connection::begin() {
    if (db_.transaction()) return true;
    qCWarning(lcStore) << "cannot begin" << db_.lastError().text();
    finish(db_.lastError());
    return false;
}

bool Connection::commit() {
    if (db_.commit()) return finish(QSqlError());
    qCWarning(lcStore) << "cannot commit" << db_.lastError().text();
    return finish(db_.lastError());
}

bool Connection::finish(const QSqlError& error) {
    HeldFiles::note(path_, error);
    return error.type() == QSqlError::NoError;
}

}  // namespace store
