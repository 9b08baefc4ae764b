/*
 * Opens a downloaded station database read-only and checks it before use: SQLite's integrity check
 * must answer "ok", and every table the catalogue schema lists must be present. The first failure
 * becomes the reason, which is logged and handed back.
 */
#include "stationcheck.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "catalogueschema.h"
#include "scopedconnection.h"

Q_LOGGING_CATEGORY(lcStationCheck, "zunoradio.updater.stationcheck")

namespace {
bool check(QSqlDatabase& db, const QString& path, QString* why) {
    QSqlQuery integrity(db);
    if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next()) {
        *why = QStringLiteral("%1 is not a readable database: %2")
                   .arg(path, integrity.lastError().text());
        return false;
    }
    if (integrity.value(0).toString() != QLatin1String("ok")) {
        *why = QStringLiteral("%1 fails its integrity check: %2")
                   .arg(path, integrity.value(0).toString());
        return false;
    }
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *why = QStringLiteral("cannot list the tables of %1").arg(path);
        return false;
    }
    QStringList found;
    while (tables.next()) found.append(tables.value(0).toString().toLower());
    // The tables of a catalogue of any version; the player adds its own when it first opens it.
    for (const QString& name : zuno::schema::catalogueTables()) {
        if (!found.contains(name)) {
            *why = QStringLiteral("%1 has no table %2").arg(path, name);
            return false;
        }
    }
    return true;
}
}  // namespace

bool checkStationDatabase(const QString& path, QString* why) {
    QString reason;
    bool ok = false;
    {
        zuno::ScopedConnection connection(path, QStringLiteral("QSQLITE_OPEN_READONLY"),
                                          QStringLiteral("updater-check"));
        if (connection.isOpen())
            ok = check(connection.db(), path, &reason);
        else
            reason = connection.error();
    }
    if (!ok) {
        qCWarning(lcStationCheck).noquote() << reason;
        if (why) *why = reason;
    }
    return ok;
}
