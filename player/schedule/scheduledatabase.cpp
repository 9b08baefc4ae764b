#include "schedule/scheduledatabase.h"

#include "library/stationstore.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcScheduleDb, "zunoradio.schedule.database")

namespace scheduledb {
namespace {

// The same statements as data/schema.sql, for files made before the tables existed.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS recordtime (radioname TEXT COLLATE NOCASE, "
    "starttm TEXT COLLATE NOCASE, startdate TEXT COLLATE NOCASE, minutes TEXT COLLATE NOCASE, "
    "sound TEXT COLLATE NOCASE)",
    "CREATE TABLE IF NOT EXISTS fadein (name TEXT COLLATE NOCASE, seconds TEXT COLLATE NOCASE)",
};

}  // namespace

bool withTables(const QString& databasePath, const std::function<bool(QSqlDatabase&)>& work) {
    // The driver would create a missing file: a missing catalogue stays missing.
    if (!QFileInfo(databasePath).isFile()) return false;
    static QAtomicInteger<quint64> serial;
    const QString name = QStringLiteral("zunoradio-schedule-%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        // A file another program holds locked is waited for once, as by the catalogue's own
        // operations: the start-up must not wait again for each table.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(StationStore::busyTimeoutMs(databasePath)));
        if (db.open()) {
            ok = true;
            for (const char* sql : kTables) {
                QSqlQuery create(db);
                const bool created = create.exec(QString::fromLatin1(sql));
                StationStore::noteOutcome(databasePath, create.lastError());
                if (!created) {
                    qCWarning(lcScheduleDb) << "cannot create a schedule table in" << databasePath
                                            << create.lastError().text();
                    ok = false;
                    break;
                }
            }
            ok = ok && work(db);
        } else {
            qCWarning(lcScheduleDb) << "cannot open" << databasePath << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace scheduledb
