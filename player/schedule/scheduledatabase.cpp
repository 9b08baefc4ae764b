#include "schedule/scheduledatabase.h"

#include "library/stationstore.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include "catalogueschema.h"
#include "scopedconnection.h"

Q_LOGGING_CATEGORY(lcScheduleDb, "zunoradio.schedule.database")

namespace scheduledb {

bool withTables(const QString& databasePath, const std::function<bool(QSqlDatabase&)>& work) {
    // A file another program holds locked is waited for once, as by the catalogue's own
    // operations: the start-up must not wait again for each step.
    zuno::ScopedConnection connection(
        databasePath,
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(StationStore::busyTimeoutMs(databasePath)),
        QStringLiteral("zunoradio-schedule"));
    if (!connection.isOpen()) {
        if (QFileInfo(databasePath).isFile())
            qCWarning(lcScheduleDb).noquote() << connection.error();
        return false;
    }
    // Only a file older than the schema is written to here; a newer one is used as it is.
    QString why;
    QSqlError error;
    const zuno::schema::Outcome outcome = zuno::schema::migrate(connection.db(), &why, &error);
    StationStore::noteOutcome(databasePath, error);
    if (outcome == zuno::schema::Outcome::Failed) {
        qCWarning(lcScheduleDb) << "cannot bring" << databasePath << "up to date" << why;
        return false;
    }
    return work(connection.db());
}

}  // namespace scheduledb
