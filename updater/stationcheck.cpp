#include "stationcheck.h"

#include <QAtomicInt>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

Q_LOGGING_CATEGORY(lcStationCheck, "zunoradio.updater.stationcheck")

namespace {
bool check(QSqlDatabase& db, const QString& path, QString* why) {
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *why = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
        return false;
    }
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
    for (const char* name : {"radio", "address", "time", "ver"}) {
        if (!found.contains(QLatin1String(name))) {
            *why = QStringLiteral("%1 has no table %2").arg(path, QLatin1String(name));
            return false;
        }
    }
    return true;
}
}  // namespace

bool checkStationDatabase(const QString& path, QString* why) {
    static QAtomicInt serial;
    const QString connection = QStringLiteral("updater-check-%1").arg(serial.fetchAndAddRelaxed(1));
    QString reason;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        ok = check(db, path, &reason);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok) {
        qCWarning(lcStationCheck).noquote() << reason;
        if (why) *why = reason;
    }
    return ok;
}
