#include "catalogwrite.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>

namespace updater::merge {
namespace {

// The rowids as one JSON array, for a single statement over all of them (json_each).
QString jsonIds(const QList<qint64>& ids) {
    QByteArray text;
    text.reserve(ids.size() * 8 + 2);
    text += '[';
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ',';
        text += QByteArray::number(ids.at(i));
    }
    text += ']';
    return QString::fromLatin1(text);
}

bool apply(QSqlDatabase& db, const TableSpec& spec, const TablePlan& plan, QString* why) {
    QSqlQuery query(db);
    if (!plan.deleteIds.isEmpty()) {
        if (!query.prepare(QStringLiteral("DELETE FROM main.%1 WHERE rowid IN (SELECT value FROM "
                                          "json_each(?))")
                               .arg(spec.name))) {
            *why = query.lastError().text();
            return false;
        }
        query.addBindValue(jsonIds(plan.deleteIds));
        if (!query.exec() || query.numRowsAffected() != plan.deleteIds.size()) {
            *why = QStringLiteral("cannot delete from %1: %2")
                       .arg(spec.name, query.lastError().text());
            return false;
        }
    }
    if (!plan.appendIds.isEmpty()) {
        // Copied by SQLite from the user's file, in the user's order: every value keeps its
        // type and its bytes.
        const QString columns = spec.columns.join(QStringLiteral(", "));
        if (!query.prepare(
                QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM mine.%1 WHERE "
                               "rowid IN (SELECT value FROM json_each(?)) ORDER BY rowid")
                    .arg(spec.name, columns))) {
            *why = query.lastError().text();
            return false;
        }
        query.addBindValue(jsonIds(plan.appendIds));
        if (!query.exec() || query.numRowsAffected() != plan.appendIds.size()) {
            *why = QStringLiteral("cannot copy the user's rows into %1: %2")
                       .arg(spec.name, query.lastError().text());
            return false;
        }
    }
    return true;
}

bool exec(QSqlDatabase& db, const QString& statement, QString* answer = nullptr) {
    QSqlQuery query(db);
    if (!query.exec(statement)) return false;
    if (answer) *answer = query.next() ? query.value(0).toString() : QString();
    return true;
}

// A file name SQLite reads as a URI: the user's file is attached read-only, whatever its name.
QString readOnlyUri(const QString& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?mode=ro");
}

}  // namespace

// Writes the plans and the user's tables into the copy at `path` in one transaction, copying
// rows from the user's file `minePath`, and leaves it in rollback-journal mode: a download in
// WAL mode is turned back, and no "-wal" file is ever needed beside the installed catalogue.
bool writeMerged(const QString& path, const QString& minePath,
                 const QList<std::pair<const TableSpec*, TablePlan>>& plans,
                 const QList<UserTable>& userTables, QString* why) {
    const Connection connection(path, false);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    QSqlDatabase db = connection.db();
    const auto fail = [&](const QString& what) {
        *why = QStringLiteral("cannot write %1: %2 %3").arg(path, what, db.lastError().text());
        return false;
    };
    // No rollback journal while merging: a failed merge throws the whole file away, and a
    // journal would be one more file to leave behind after a crash.
    QString mode;
    if (!exec(db, QStringLiteral("PRAGMA main.journal_mode = OFF"), &mode) ||
        mode != QLatin1String("off"))
        return fail(QStringLiteral("journal mode %1").arg(mode));
    // Nor a flush to disk at each commit: the file is flushed once, whole, before it is renamed
    // over the installed one (UpdateFolder::install). Room to hold the tables' pages while
    // rows go and come.
    if (!exec(db, QStringLiteral("PRAGMA main.synchronous = OFF")) ||
        !exec(db, QStringLiteral("PRAGMA main.cache_size = -32768")))
        return fail(QStringLiteral("settings"));
    const bool changes = !userTables.isEmpty() ||
                         std::any_of(plans.cbegin(), plans.cend(),
                                     [](const auto& plan) { return plan.second.changes(); });
    if (changes) {
        QSqlQuery attach(db);
        if (!attach.prepare(QStringLiteral("ATTACH DATABASE ? AS mine"))) return fail({});
        attach.addBindValue(readOnlyUri(minePath));
        if (!attach.exec())
            return fail(QStringLiteral("cannot attach the installed catalogue: %1")
                            .arg(attach.lastError().text()));
        attach.finish();
        if (!db.transaction()) return fail({});
        for (const auto& [spec, plan] : plans) {
            if (!apply(db, *spec, plan, why)) {
                db.rollback();
                return false;
            }
        }
        for (const UserTable& table : userTables) {
            const QString name = quotedName(table.name);
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS main.%1").arg(name)) ||
                !query.exec(table.createSql) ||
                !query.exec(
                    QStringLiteral("INSERT INTO main.%1 SELECT * FROM mine.%1 ORDER BY rowid")
                        .arg(name))) {
                *why = QStringLiteral("cannot carry over the table %1 of the user: %2")
                           .arg(table.name, query.lastError().text());
                db.rollback();
                return false;
            }
        }
        if (!db.commit()) return fail({});
        if (!exec(db, QStringLiteral("DETACH DATABASE mine")))
            return fail(QStringLiteral("detach"));
    }
    if (!exec(db, QStringLiteral("PRAGMA main.journal_mode = DELETE"), &mode) ||
        mode != QLatin1String("delete"))
        return fail(QStringLiteral("journal mode %1").arg(mode));
    return true;
}

bool copyFile(const QString& from, const QString& to, QString* why) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(from, source.errorString());
        return false;
    }
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("cannot write %1: %2").arg(to, target.errorString());
        return false;
    }
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty()) break;
        if (target.write(chunk) != chunk.size()) {
            *why = QStringLiteral("cannot write %1: %2").arg(to, target.errorString());
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError || !target.flush()) {
        *why = QStringLiteral("cannot copy %1 to %2: %3 %4")
                   .arg(from, to, source.errorString(), target.errorString());
        return false;
    }
    target.close();
    if (target.error() != QFileDevice::NoError) {
        *why = QStringLiteral("cannot write %1: %2").arg(to, target.errorString());
        return false;
    }
    return true;
}

}  // namespace updater::merge
