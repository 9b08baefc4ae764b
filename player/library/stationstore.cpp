/*
 * Implements the station database's queries and changes over store::Connection: each operation
 * gets a connection (on the window thread the kept one, for Shared access), runs bound statements
 * and notes the outcome through finish. Reads go through select, which hands each row to a
 * callback; column, stationRows and the find methods build on it, while change runs statements
 * without rows. namedStationRows and namedStationRowsInList go to store::namedRows instead, and
 * check and moveStationsToList run several statements on one connection.
 */
#include "stationstore.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <optional>

#include "namedrows.h"
#include "storeconnection.h"

namespace {

using store::Access;
using store::Connection;

using RowReader = std::function<void(const QSqlQuery&)>;

// Returns false when the file does not open or a statement fails; rows handed to read before a
// failing step are not taken back, so callers collect into locals and drop them on false.
bool select(const QString& path, const QString& sql, const QVariantList& values,
            const RowReader& read) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return false;
    QSqlQuery query;
    if (!connection.run(query, sql, values)) return false;
    while (query.next()) read(query);
    // A step error ends the loop like the last row; only lastError tells them apart, and finish
    // turns it into the result.
    return connection.finish(query.lastError());
}

// True once the statement ran, even when it touched no row, so deleting an unknown name still
// succeeds.
bool change(const QString& path, const QString& sql, const QVariantList& values) {
    Connection connection(path, Access::Shared);
    if (!connection.isOpen()) return false;
    QSqlQuery query;
    return connection.run(query, sql, values) && connection.finish(query.lastError());
}

// Null values are skipped, so the list can be shorter than the number of rows.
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

// Columns are read by name, so select * works whatever the table's column order.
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

// Forwarded to store for units that open this file on connections of their own.
int StationStore::busyTimeoutMs(const QString& path) {
    return store::busyTimeoutMs(path);
}

void StationStore::noteOutcome(const QString& path, const QSqlError& error) {
    store::noteOutcome(path, error);
}

void StationStore::closeConnections() {
    store::closeKeptConnections();
}
StationStore::StationStore(QString databasePath) : path_(std::move(databasePath)) {}

StationStore::Health StationStore::check() const {
    // A missing path, or a directory, is reported before any connection, so no file is created.
    if (!QFileInfo(path_).isFile()) return Health::Missing;
    // ReadOnly never borrows the kept connection: on any thread this opens a connection of its own
    // with the read-only option.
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
        // next() actually steps the statement; an empty table passes, since only an error counts.
        if (ran) query.next();
        const QSqlError error = query.lastError();
        if (!ran || error.type() != QSqlError::NoError) {
            connection.finish(error);
            // Held locked by another program: that says nothing about the file itself.
            return store::isBusy(error) ? Health::Busy : Health::Unreadable;
        }
    }
    // Noting success takes the file off the held set, so later operations wait out a lock again.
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

// Same rows as stationNames and stationNamesInList, with their rowids, read through the SQLite
// API.
std::optional<QList<StationStore::NamedRow>> StationStore::namedStationRows() const {
    return store::namedRows(path_, "select rowid, name from [radio]", std::nullopt);
}

std::optional<QList<StationStore::NamedRow>> StationStore::namedStationRowsInList(
    const QString& list) const {
    return store::namedRows(
        path_, "select rowid, name from [radio] where address = ? collate nocase", list);
}

std::optional<Station> StationStore::findStation(const QString& name) const {
    std::optional<Station> found;
    select(path_, QStringLiteral("select * from [radio] where name = ? collate nocase"), {name},
           [&](const QSqlQuery& q) {
               // Several rows may match in any letter case; the first is kept, though select still
               // steps through them all. A failed query also gives nullopt, like no match.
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
    // A failed query reads as no station.
    return findStationByUrl(url).has_value();
}

bool StationStore::insertStation(const Station& s) const {
    return change(path_,
                  QStringLiteral("insert into [radio](name,url,media,address) values(?,?,?,?)"),
                  {s.name, s.url, s.media, s.address});
}

bool StationStore::deleteStations(const QString& name) const {
    // Removes every row of that name in any letter case.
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
    // One transaction, so the list insert and every update commit together or not at all.
    if (!connection.isOpen() || !connection.begin()) return std::nullopt;
    QSqlQuery query;
    bool ok = connection.run(
        query, QStringLiteral("select * from [address] where address = ? collate nocase"), {list});
    // The list is added only when no row of that name exists in any letter case.
    if (ok && !query.next())
        ok = connection.run(query, QStringLiteral("insert into [address](address) values(?)"),
                            {list});
    int moved = 0;
    for (const Station& s : stations) {
        // After the first failure no further statement runs.
        if (!ok) break;
        // A station without a list reads as an empty one, whether its column is empty or null.
        ok = connection.run(query,
                            QStringLiteral("update [radio] set address = ? where name = ? collate "
                                           "binary and url = ? collate binary and "
                                           "ifnull(address, '') = ifnull(?, '') collate binary"),
                            {list, s.name, s.url, s.address});
        // A row changed meanwhile matches nothing and adds 0; two identical rows both move and add
        // 2.
        if (ok) moved += query.numRowsAffected();
    }
    // Releases the last statement, so none remains open on the connection when the transaction
    // ends.
    query = QSqlQuery();
    // Any failure, the commit's included, ends in a rollback and nullopt; no partial count is
    // returned.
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
    // Stays false when the query fails, as when no list matches.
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

// The time is compared without regard to case too; of several matches the first stepped is kept.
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
