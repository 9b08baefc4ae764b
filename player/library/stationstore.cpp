#include "stationstore.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <functional>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>

#include "scopedconnection.h"

Q_LOGGING_CATEGORY(lcStore, "zunoradio.library.store")

namespace {

// Shared: the window thread's kept connection (reads and writes); ReadOnly and ReadWrite: one
// of its own for this operation.
enum class Access { Shared, ReadOnly, ReadWrite };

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

// The connection for one operation: the shared one on the window thread, else one of its own
// (closed and removed when it goes out of scope).
class Connection {
public:
    Connection(const QString& path, Access access) : path_(path) {
        const int busyMs = StationStore::busyTimeoutMs(path);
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
    ~Connection() { db_ = QSqlDatabase(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return open_; }
    const QSqlDatabase& db() const { return db_; }

    // Runs one statement with bound values; false (and a log line) when it fails.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& values) {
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

    // Several statements as one change: all of them or none.
    bool begin() {
        if (db_.transaction()) return true;
        qCWarning(lcStore) << "cannot begin" << db_.lastError().text();
        finish(db_.lastError());
        return false;
    }
    bool commit() {
        if (db_.commit()) return finish(QSqlError());
        qCWarning(lcStore) << "cannot commit" << db_.lastError().text();
        return finish(db_.lastError());
    }
    void rollback() { db_.rollback(); }

    // Ends an operation with its outcome: true when it got through.
    bool finish(const QSqlError& error) {
        HeldFiles::note(path_, error);
        return error.type() == QSqlError::NoError;
    }

private:
    QString path_;
    std::optional<zuno::ScopedConnection> own_;
    QSqlDatabase db_;
    bool open_ = false;
};

using RowReader = std::function<void(const QSqlQuery&)>;

bool select(const QString& path, const QString& sql, const QVariantList& values,
            const RowReader& read) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return false;
    QSqlQuery query;
    if (!connection.run(query, sql, values)) return false;
    while (query.next()) read(query);
    return connection.finish(query.lastError());
}

bool change(const QString& path, const QString& sql, const QVariantList& values) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return false;
    QSqlQuery query;
    return connection.run(query, sql, values) && connection.finish(query.lastError());
}

std::optional<QStringList> column(const QString& path, const QString& sql,
                                  const QVariantList& values, const QString& name) {
    QStringList result;
    const bool ok = select(path, sql, values, [&](const QSqlQuery& q) {
        const QVariant v = q.value(name);
        if (!v.isNull()) result.append(v.toString());
    });
    if (!ok) return std::nullopt;
    return result;
}

QString text(const QSqlQuery& q, const QString& name) {
    return q.value(name).toString();
}

Station stationOf(const QSqlQuery& q) {
    return Station{text(q, QStringLiteral("name")), text(q, QStringLiteral("url")),
                   text(q, QStringLiteral("media")), text(q, QStringLiteral("address"))};
}

std::optional<QList<Station>> stationRows(const QString& path, const QString& sql,
                                          const QVariantList& values) {
    QList<Station> rows;
    if (!select(path, sql, values, [&](const QSqlQuery& q) { rows.append(stationOf(q)); }))
        return std::nullopt;
    return rows;
}

TimeItem timeItemOf(const QSqlQuery& q) {
    return TimeItem{text(q, QStringLiteral("starttm")), text(q, QStringLiteral("radioname")),
                    text(q, QStringLiteral("name"))};
}

}  // namespace

int StationStore::busyTimeoutMs(const QString& path) {
    return HeldFiles::contains(path) ? 0 : kBusyTimeoutMs;
}

void StationStore::noteOutcome(const QString& path, const QSqlError& error) {
    HeldFiles::note(path, error);
}

void StationStore::closeConnections() {
    SharedConnections::closeAll();
}

StationStore::StationStore(QString databasePath) : path_(std::move(databasePath)) {}

StationStore::Health StationStore::check() const {
    if (!QFileInfo(path_).isFile()) return Health::Missing;
    Connection connection(path_, Access::ReadOnly);
    if (!connection.isOpen()) return Health::Unreadable;
    // Every column the program reads, by name: a file with the table names but other columns
    // would otherwise load as an empty catalogue without a word.
    static const char* const kProbes[] = {
        "select name, url, media, address from [radio] limit 1",
        "select address from [address] limit 1",
        "select starttm, radioname, name from [time] limit 1",
        "select ver from [ver] limit 1",
    };
    for (const char* sql : kProbes) {
        QSqlQuery query;
        const bool ran = connection.run(query, QLatin1String(sql), {});
        if (ran) query.next();
        const QSqlError error = query.lastError();
        if (!ran || error.type() != QSqlError::NoError) {
            connection.finish(error);
            // Held locked by another program: that says nothing about the file itself.
            return HeldFiles::isBusy(error) ? Health::Busy : Health::Unreadable;
        }
    }
    connection.finish(QSqlError());
    return Health::Readable;
}

std::optional<QStringList> StationStore::stationNames() const {
    return column(path_, QStringLiteral("select * from [radio]"), {}, QStringLiteral("name"));
}

std::optional<QStringList> StationStore::stationNamesInList(const QString& list) const {
    return column(path_, QStringLiteral("select * from [radio] where address = ? collate nocase"),
                  {list}, QStringLiteral("name"));
}

namespace {
// Every station's row and name, read straight from SQLite on the connection Qt opened: the
// catalogue of a large installation has tens of thousands of rows, and reading each through a
// QSqlQuery and its QVariants took most of the start-up. One optional bound text.
std::optional<QList<StationStore::NamedRow>> namedRows(const QString& path, const char* sql,
                                                       const std::optional<QString>& value) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return std::nullopt;
    const QVariant handle = connection.db().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return std::nullopt;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    const auto failed = [&](int code) -> std::optional<QList<StationStore::NamedRow>> {
        qCWarning(lcStore) << "statement failed" << sql << sqlite3_errmsg(db);
        connection.finish(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)),
                                    QSqlError::StatementError, QString::number(code)));
        return std::nullopt;
    };
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr); rc != SQLITE_OK)
        return failed(sqlite3_extended_errcode(db));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (value)
        sqlite3_bind_text16(raw, 1, value->utf16(), int(value->size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT);
    QList<StationStore::NamedRow> rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        if (sqlite3_column_type(raw, 1) == SQLITE_NULL) continue;  // as the name queries skip it
        // Stored as UTF-8: Qt converts faster than SQLite does.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        rows.append(
            {sqlite3_column_int64(raw, 0), QString::fromUtf8(text, sqlite3_column_bytes(raw, 1))});
    }
    if (rc != SQLITE_DONE) return failed(sqlite3_extended_errcode(db));
    connection.finish(QSqlError());
    return rows;
}
}  // namespace

std::optional<QList<StationStore::NamedRow>> StationStore::namedStationRows() const {
    return namedRows(path_, "select rowid, name from [radio]", std::nullopt);
}

std::optional<QList<StationStore::NamedRow>> StationStore::namedStationRowsInList(
    const QString& list) const {
    return namedRows(path_, "select rowid, name from [radio] where address = ? collate nocase",
                     list);
}

std::optional<Station> StationStore::findStation(const QString& name) const {
    std::optional<Station> found;
    select(path_, QStringLiteral("select * from [radio] where name = ? collate nocase"), {name},
           [&](const QSqlQuery& q) {
               if (found) return;
               found =
                   Station{text(q, QStringLiteral("name")), text(q, QStringLiteral("url")),
                           text(q, QStringLiteral("media")), text(q, QStringLiteral("address"))};
           });
    return found;
}

std::optional<Station> StationStore::findStationByUrl(const QString& url) const {
    std::optional<Station> found;
    select(path_, QStringLiteral("select * from [radio] where url = ? collate nocase"), {url},
           [&](const QSqlQuery& q) {
               if (!found)
                   found = Station{text(q, QStringLiteral("name")), text(q, QStringLiteral("url")),
                                   text(q, QStringLiteral("media")),
                                   text(q, QStringLiteral("address"))};
           });
    return found;
}

bool StationStore::hasStationWithUrl(const QString& url) const {
    return findStationByUrl(url).has_value();
}

bool StationStore::insertStation(const Station& s) const {
    return change(path_,
                  QStringLiteral("insert into [radio](name,url,media,address) values(?,?,?,?)"),
                  {s.name, s.url, s.media, s.address});
}

bool StationStore::deleteStations(const QString& name) const {
    return change(path_, QStringLiteral("delete from [radio] where name = ? collate nocase"),
                  {name});
}

std::optional<QList<Station>> StationStore::stations() const {
    return stationRows(path_, QStringLiteral("select * from [radio]"), {});
}

std::optional<QList<Station>> StationStore::stationsInList(const QString& list) const {
    return stationRows(
        path_, QStringLiteral("select * from [radio] where address = ? collate nocase"), {list});
}

std::optional<int> StationStore::moveStationsToList(const QList<Station>& stations,
                                                    const QString& list) const {
    Connection connection(path_, Access::Shared);
    if (!connection.isOpen() || !connection.begin()) return std::nullopt;
    QSqlQuery query;
    bool ok = connection.run(
        query, QStringLiteral("select * from [address] where address = ? collate nocase"), {list});
    if (ok && !query.next())
        ok = connection.run(query, QStringLiteral("insert into [address](address) values(?)"),
                            {list});
    int moved = 0;
    for (const Station& s : stations) {
        if (!ok) break;
        // A station without a list reads as an empty one, whether its column is empty or null.
        ok = connection.run(query,
                            QStringLiteral("update [radio] set address = ? where name = ? collate "
                                           "binary and url = ? collate binary and "
                                           "ifnull(address, '') = ifnull(?, '') collate binary"),
                            {list, s.name, s.url, s.address});
        if (ok) moved += query.numRowsAffected();
    }
    query = QSqlQuery();
    if (!ok || !connection.commit()) {
        connection.rollback();
        return std::nullopt;
    }
    return moved;
}

std::optional<QStringList> StationStore::listNames() const {
    return column(path_, QStringLiteral("select * from [address]"), {}, QStringLiteral("address"));
}

bool StationStore::hasList(const QString& name) const {
    bool found = false;
    select(path_, QStringLiteral("select * from [address] where address = ? collate nocase"),
           {name}, [&](const QSqlQuery&) { found = true; });
    return found;
}

bool StationStore::insertList(const QString& name) const {
    return change(path_, QStringLiteral("insert into [address](address) values(?)"), {name});
}

bool StationStore::deleteList(const QString& name) const {
    return change(path_, QStringLiteral("delete from [address] where address = ? collate nocase"),
                  {name});
}

std::optional<QList<TimeItem>> StationStore::timeItems() const {
    QList<TimeItem> items;
    if (!select(path_, QStringLiteral("select * from [time]"), {},
                [&](const QSqlQuery& q) { items.append(timeItemOf(q)); }))
        return std::nullopt;
    return items;
}

std::optional<TimeItem> StationStore::findTimeItem(const QString& name) const {
    std::optional<TimeItem> found;
    select(path_, QStringLiteral("select * from [time] where name = ? collate nocase"), {name},
           [&](const QSqlQuery& q) {
               if (!found) found = timeItemOf(q);
           });
    return found;
}

std::optional<TimeItem> StationStore::firstTimeItemAt(const QString& starttm) const {
    std::optional<TimeItem> found;
    select(path_, QStringLiteral("select * from [time] where starttm = ? collate nocase"),
           {starttm}, [&](const QSqlQuery& q) {
               if (!found) found = timeItemOf(q);
           });
    return found;
}

bool StationStore::insertTimeItem(const TimeItem& item) const {
    return change(path_, QStringLiteral("insert into [time](starttm,radioname,name) values(?,?,?)"),
                  {item.starttm, item.radioname, item.name});
}

bool StationStore::deleteTimeItems(const QString& name) const {
    return change(path_, QStringLiteral("delete from [time] where name = ? collate nocase"),
                  {name});
}

std::optional<QString> StationStore::version() const {
    QString version;
    const bool ok =
        select(path_, QStringLiteral("select * from [ver]"), {}, [&](const QSqlQuery& q) {
            const QVariant v = q.value(QStringLiteral("ver"));
            if (!v.isNull()) version = v.toString();
        });
    if (!ok) return std::nullopt;
    return version;
}
