#include "schedule/gentlestart.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "schedule/scheduledatabase.h"

Q_LOGGING_CATEGORY(lcGentle, "zunoradio.schedule.gentlestart")

namespace gentlestart {

int seconds(const QString& databasePath, const QString& name) {
    int found = 0;
    scheduledb::withTables(databasePath, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT seconds FROM fadein WHERE name = ? ORDER BY rowid"));
        q.addBindValue(name);
        if (!q.exec()) {
            qCWarning(lcGentle) << "cannot read the fade of" << name << q.lastError().text();
            return false;
        }
        if (q.next()) found = std::clamp(q.value(0).toString().toInt(), 0, kMaxSeconds);
        return true;
    });
    return found;
}

bool setSeconds(const QString& databasePath, const QString& name, int seconds) {
    return scheduledb::withTables(databasePath, [&](QSqlDatabase& db) {
        if (!db.transaction()) return false;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM fadein WHERE name = ?"));
        q.addBindValue(name);
        bool ok = q.exec();
        if (ok && seconds > 0) {
            q.prepare(QStringLiteral("INSERT INTO fadein (name, seconds) VALUES (?, ?)"));
            q.addBindValue(name);
            q.addBindValue(QString::number(std::min(seconds, kMaxSeconds)));
            ok = q.exec();
        }
        if (!ok) {
            qCWarning(lcGentle) << "cannot store the fade of" << name << q.lastError().text();
            db.rollback();
            return false;
        }
        return db.commit();
    });
}

}  // namespace gentlestart
