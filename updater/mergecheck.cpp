/*
 * Checks a merged catalogue after it is written, by reopening the file and comparing it with the
 * plan. verify goes in a fixed order: integrity check, journal mode, each expected table, then
 * each user table. It stops at the first failure and leaves its reason in why. differs builds the
 * message for a row mismatch.
 */
#include "mergecheck.h"

#include <QSqlError>
#include <QSqlQuery>

namespace updater::merge {
namespace {

// at counts the leading rows that match, so the message names the first differing row counted from
// 1. For example, found A,B,X against planned A,B,C gives row 3, and so does found A,B against
// planned A,B,C.
QString differs(const QString& table, const RowList& found, const RowList& planned) {
    qsizetype at = 0;
    while (at < found.size() && at < planned.size() && found.at(at) == planned.at(at)) ++at;
    return QStringLiteral(
               "table %1 of the merged catalogue holds %2 rows, not the %3 planned, or not as "
               "planned from row %4 on")
        .arg(table)
        .arg(found.size())
        .arg(planned.size())
        .arg(at + 1);
}

}  // namespace

// Reads back what was written: integrity, rollback-journal mode, and every value of every row
// by its type and bytes.
bool verify(const QString& path, const QList<Expected>& expected,
            const QList<UserTable>& userTables, QString* why) {
    const Connection connection(path, true);
    // A failure to open the file passes the connection's own error text on as the reason.
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    const QSqlDatabase db = connection.db();
    QSqlQuery integrity(db);
    if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next() ||
        integrity.value(0).toString() != QLatin1String("ok")) {
        *why = QStringLiteral("the merged catalogue fails its integrity check: %1")
                   .arg(integrity.lastError().isValid() ? integrity.lastError().text()
                                                        : integrity.value(0).toString());
        return false;
    }
    integrity.finish();
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next() ||
        mode.value(0).toString() != QLatin1String("delete")) {
        *why = QStringLiteral("the merged catalogue is in journal mode %1")
                   .arg(mode.value(0).toString());
        return false;
    }
    mode.finish();
    for (const Expected& table : expected) {
        Rows found;
        QString reason;
        if (!readTable(db, *table.spec, table.asText, &found, &reason)) {
            *why = QStringLiteral("the merged catalogue: %1").arg(reason);
            return false;
        }
        if (found.rows != table.rows) {
            *why = differs(table.spec->name, found.rows, table.rows);
            return false;
        }
    }
    for (const UserTable& table : userTables) {
        // written starts with only the name; readUserTableRows fills its rows from the file and
        // sets why itself on failure.
        UserTable written{table.name, {}, {}, {}};
        if (!readUserTableRows(db, &written, why)) return false;
        if (written.rows != table.rows) {
            *why = differs(table.name, written.rows, table.rows);
            return false;
        }
    }
    return true;
}

}  // namespace updater::merge
