#pragma once

#include <QList>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>

#include "playback/station.h"

// One daily listening item of table time.
struct TimeItem {
    QString starttm;
    QString radioname;
    QString name;
};

// The station database "radio.mdb". On the window thread every store of one path shares one
// connection, opened on first use and closed when the program ends (or by closeConnections());
// another file renamed over the path is noticed and opened instead. No statement stays open
// between operations, so the updater or a second process may hold the file meanwhile (a busy
// time-out covers a short lock; once a lock outlasted it, later operations fail at once instead
// of waiting again, until one gets through). Values always go in as bound parameters: a quote
// inside a name is just a character. Names compare as the database compares them: without regard to
// case. Queries give nullopt when the file cannot be opened or the statement fails; queries never
// write to the file, and no operation creates a missing file.
class StationStore {
public:
    // Busy: another program holds the file locked beyond the busy time-out.
    enum class Health { Readable, Missing, Unreadable, Busy };

    explicit StationStore(QString databasePath);
    const QString& path() const { return path_; }

    // Whether the file exists and is a station database that answers queries: the four tables
    // with every column the program reads. Waits at most one busy time-out; may run on any
    // thread.
    Health check() const;

    // A station's row (SQLite's rowid, rising in stored order) and its name.
    struct NamedRow {
        qint64 row = 0;
        QString name;
    };

    std::optional<QStringList> stationNames() const;
    // The rows stationNames() and stationNamesInList() give, each with its rowid.
    std::optional<QList<NamedRow>> namedStationRows() const;
    std::optional<QList<NamedRow>> namedStationRowsInList(const QString& list) const;
    std::optional<QStringList> stationNamesInList(const QString& list) const;
    std::optional<Station> findStation(const QString& name) const;  // first row of that name
    std::optional<Station> findStationByUrl(const QString& url) const;
    bool hasStationWithUrl(const QString& url) const;  // false also on failure
    bool insertStation(const Station& station) const;  // true when stored
    bool deleteStations(const QString& name) const;    // true when carried out
    std::optional<QList<Station>> stations() const;    // every row, in stored order
    std::optional<QList<Station>> stationsInList(const QString& list) const;
    // Puts these stations into `list`, adding the list when table address lacks it. A station
    // is the row holding exactly its name, address and list as given (letter case counts), so
    // a row changed meanwhile stays as it is. All or nothing; the number of rows moved, or
    // nullopt when nothing could be changed.
    std::optional<int> moveStationsToList(const QList<Station>& stations,
                                          const QString& list) const;

    std::optional<QStringList> listNames() const;
    bool hasList(const QString& name) const;
    bool insertList(const QString& name) const;
    bool deleteList(const QString& name) const;

    std::optional<QList<TimeItem>> timeItems() const;
    std::optional<TimeItem> findTimeItem(const QString& name) const;
    std::optional<TimeItem> firstTimeItemAt(const QString& starttm) const;
    bool insertTimeItem(const TimeItem& item) const;
    bool deleteTimeItems(const QString& name) const;

    // The database version: the last row of table ver that has a value; empty without rows.
    std::optional<QString> version() const;

    // For other units that open this file with connections of their own: the busy time-out an
    // operation waits now (none while another program has held the file locked through a whole
    // time-out), and the outcome each operation notes afterwards.
    static int busyTimeoutMs(const QString& path);
    static void noteOutcome(const QString& path, const QSqlError& error);

    // Closes the window thread's kept connections (done by itself when the application ends).
    static void closeConnections();

private:
    QString path_;
};
