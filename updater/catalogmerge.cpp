#include "catalogmerge.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>

#include <sqlite3.h>

#include "catalogueschema.h"
#include "partialdownload.h"
#include "scopedconnection.h"
#include "updatefolder.h"
#include "updatepaths.h"

Q_LOGGING_CATEGORY(lcMerge, "zunoradio.updater.catalogmerge")

namespace updater {
namespace {

// One value exactly as SQLite holds it: its storage class and its bytes, so that an integer never
// equals the text of its digits, nor an empty BLOB an empty text or NULL.
struct Cell {
    char type = 'n';   // n NULL, i integer, r real, t text, b BLOB
    QByteArray bytes;  // an integer in decimal, a real's 8 bytes, text as stored, a BLOB's bytes

    friend bool operator==(const Cell& a, const Cell& b) {
        return a.type == b.type && a.bytes == b.bytes;
    }
    friend bool operator<(const Cell& a, const Cell& b) {
        return a.type != b.type ? a.type < b.type : a.bytes < b.bytes;
    }
};
using Row = QList<Cell>;

struct TableSpec {
    QString name;
    QStringList columns;
    int key;  // the column that names a row
};

QString quotedName(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The four tables as the one schema declares them; rows are named by their first column, a
// daily item by its name.
TableSpec specOf(const QString& table, int key) {
    return TableSpec{table, zuno::schema::columns(table), key};
}

const TableSpec& radioTable() {
    static const TableSpec spec = specOf(QStringLiteral("radio"), 0);
    return spec;
}

const TableSpec& addressTable() {
    static const TableSpec spec = specOf(QStringLiteral("address"), 0);
    return spec;
}

const TableSpec& timeTable() {
    static const TableSpec spec = specOf(QStringLiteral("time"), 2);
    return spec;
}

const TableSpec& verTable() {
    static const TableSpec spec = specOf(QStringLiteral("ver"), 0);
    return spec;
}

struct Rows {
    QList<qint64> ids;
    QList<Row> rows;
};

struct Catalogue {
    Rows radio;
    Rows address;
    Rows time;
    Rows ver;
};

// Per table of the new catalogue, which of its columns store text (see textColumns).
struct Affinities {
    QList<bool> radio;
    QList<bool> address;
    QList<bool> time;
    QList<bool> ver;
};

// A connection of the merge's own. A writing connection may attach other files by URI (read-only
// ones among them).
class Connection : public zuno::ScopedConnection {
public:
    Connection(const QString& path, bool readOnly)
        : ScopedConnection(path,
                           readOnly
                               ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000")
                               : QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=3000"),
                           QStringLiteral("updater-merge")) {}
};

// Letter case of ASCII letters only, as SQLite's NOCASE compares the names in the player.
QByteArray keyOf(const Cell& cell) {
    QByteArray key = cell.bytes;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return key;
}

// The columns of `table` with TEXT affinity (by SQLite's rules on the declared type): an integer
// or real stored into one becomes its text, so that is how a value bound for it is compared.
QList<bool> textColumns(const QSqlDatabase& db, const QString& table, const QStringList& columns) {
    QList<bool> text(columns.size(), false);
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quotedName(table)))) return text;
    while (info.next()) {
        const qsizetype at = columns.indexOf(info.value(1).toString().toLower());
        const QString type = info.value(2).toString().toUpper();
        if (at >= 0 && !type.contains(QLatin1String("INT")) &&
            (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
             type.contains(QLatin1String("TEXT"))))
            text[at] = true;
    }
    return text;
}

// The select list that reads each column as a storage class (a number: no text to make for
// each cell) and its exact bytes (text as a BLOB, so no conversion touches it); `asText` reads a
// number as the text a TEXT column makes of it.
QString typedSelectList(const QStringList& columns, const QList<bool>& asText) {
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString c = quotedName(columns.at(i));
        if (i < asText.size() && asText.at(i))
            parts << QStringLiteral(
                         "CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'blob' THEN 4 ELSE 3 END, "
                         "CASE typeof(%1) WHEN 'blob' THEN %1 ELSE CAST(CAST(%1 AS TEXT) AS BLOB) "
                         "END")
                         .arg(c);
        else
            parts
                << QStringLiteral(
                       "CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 WHEN 'real' THEN "
                       "2 WHEN 'text' THEN 3 ELSE 4 END, CASE typeof(%1) WHEN 'text' THEN "
                       "CAST(%1 AS BLOB) ELSE %1 END")
                       .arg(c);
    }
    return parts.join(QStringLiteral(", "));
}

Cell cellOf(const QVariant& type, const QVariant& value) {
    Cell cell;
    switch (type.toInt()) {
        case 1:
            cell.type = 'i';
            cell.bytes = QByteArray::number(value.toLongLong());
            break;
        case 2: {
            cell.type = 'r';
            const double number = value.toDouble();
            cell.bytes = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case 3:
            cell.type = 't';
            cell.bytes = value.toByteArray();
            break;
        case 4:
            cell.type = 'b';
            cell.bytes = value.toByteArray();
            break;
        default:
            break;
    }
    return cell;
}

// Reads the rows of `query` (a typed select list after `first` leading columns) as cells.
Row rowOf(const QSqlQuery& query, int first, qsizetype columns) {
    Row row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i)
        row.append(cellOf(query.value(first + 2 * i), query.value(first + 2 * i + 1)));
    return row;
}

bool readTable(const QSqlDatabase& db, const TableSpec& spec, const QList<bool>& asText, Rows* out,
               QString* why) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(spec.name))) {
        *why = QStringLiteral("cannot read table %1: %2").arg(spec.name, info.lastError().text());
        return false;
    }
    QStringList present;
    while (info.next()) present.append(info.value(1).toString().toLower());
    if (present.isEmpty()) {
        *why = QStringLiteral("there is no table %1").arg(spec.name);
        return false;
    }
    for (const QString& column : spec.columns) {
        if (!present.contains(column)) {
            *why = QStringLiteral("table %1 has no column %2").arg(spec.name, column);
            return false;
        }
    }
    // By rowid: the order the player lists the rows in, and the order a merge appends to. Read
    // through SQLite's own interface: a catalogue holds 100,000 rows, and each value through
    // QSqlQuery costs a QVariant and a copy.
    sqlite3* handle = nullptr;
    const QVariant driverHandle = db.driver()->handle();
    if (driverHandle.isValid() && qstrcmp(driverHandle.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3* const*>(driverHandle.data());
    if (!handle) {
        *why = QStringLiteral("cannot read table %1: no SQLite handle").arg(spec.name);
        return false;
    }
    QStringList quoted;
    for (const QString& column : spec.columns) quoted << quotedName(column);
    const QByteArray sql = QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                               .arg(quoted.join(QStringLiteral(", ")), quotedName(spec.name))
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
        *why = QStringLiteral("cannot read table %1: %2")
                   .arg(spec.name, QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_finalize(statement);
        return false;
    }
    const int columns = int(spec.columns.size());
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        out->ids.append(sqlite3_column_int64(statement, 0));
        Row row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            const int at = i + 1;
            const int type = sqlite3_column_type(statement, at);
            Cell cell;
            // A number in a column of TEXT affinity is compared as the text SQLite makes of it.
            const bool asTextNumber = (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
                                      i < asText.size() && asText.at(i);
            if (type == SQLITE_NULL) {
                cell.type = 'n';
            } else if (type == SQLITE_TEXT || asTextNumber) {
                cell.type = 't';
                const auto* text = sqlite3_column_text(statement, at);
                cell.bytes = QByteArray(reinterpret_cast<const char*>(text),
                                        sqlite3_column_bytes(statement, at));
            } else if (type == SQLITE_INTEGER) {
                cell.type = 'i';
                cell.bytes = QByteArray::number(sqlite3_column_int64(statement, at));
            } else if (type == SQLITE_FLOAT) {
                cell.type = 'r';
                const double number = sqlite3_column_double(statement, at);
                cell.bytes = QByteArray(reinterpret_cast<const char*>(&number), sizeof number);
            } else {
                cell.type = 'b';
                const void* blob = sqlite3_column_blob(statement, at);
                cell.bytes =
                    QByteArray(static_cast<const char*>(blob), sqlite3_column_bytes(statement, at));
            }
            row.append(std::move(cell));
        }
        out->rows.append(std::move(row));
    }
    const QString error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        *why = QStringLiteral("cannot read table %1: %2").arg(spec.name, error);
        return false;
    }
    return true;
}

// The user's file and the base need no table ver: the new one comes from the download. Values
// are read as the new catalogue's tables will hold them; the download's own `affinities` are
// found on the way when asked for.
bool readCatalogue(const QString& path, bool withVersion, Affinities* affinities, Catalogue* out,
                   QString* why) {
    const Connection connection(path, true);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    const QSqlDatabase db = connection.db();
    if (withVersion) {
        affinities->radio = textColumns(db, radioTable().name, radioTable().columns);
        affinities->address = textColumns(db, addressTable().name, addressTable().columns);
        affinities->time = textColumns(db, timeTable().name, timeTable().columns);
        affinities->ver = textColumns(db, verTable().name, verTable().columns);
    }
    QString reason;
    if (!readTable(db, radioTable(), affinities->radio, &out->radio, &reason) ||
        !readTable(db, addressTable(), affinities->address, &out->address, &reason) ||
        !readTable(db, timeTable(), affinities->time, &out->time, &reason) ||
        (withVersion && !readTable(db, verTable(), affinities->ver, &out->ver, &reason))) {
        *why = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}

// What a table of the new catalogue must become: vendor rows that give way to the user's, the
// user's rows appended after the vendor's in the user's order, and the table as it must read
// afterwards.
struct TablePlan {
    QList<qint64> deleteIds;
    QList<qint64> appendIds;  // rows of the user's file, copied as they are stored
    QList<Row> expected;

    bool changes() const { return !deleteIds.isEmpty() || !appendIds.isEmpty(); }
};

// The rows of a table by name (each group sorted, so that two groups compare as sets), and each
// row's name in table order, made once.
struct Groups {
    QHash<QByteArray, QList<Row>> byName;
    QList<QByteArray> names;
};

Groups groupByKey(const Rows& rows, int key) {
    Groups groups;
    groups.byName.reserve(rows.rows.size());
    groups.names.reserve(rows.rows.size());
    for (const Row& row : rows.rows) {
        groups.names.append(keyOf(row.at(key)));
        groups.byName[groups.names.last()].append(row);
    }
    for (QList<Row>& group : groups.byName)
        if (group.size() > 1) std::sort(group.begin(), group.end());
    return groups;
}

TablePlan planByName(const TableSpec& spec, const Rows& base, const Rows& mine,
                     const Rows& theirs) {
    const Groups baseGroups = groupByKey(base, spec.key);
    const Groups mineGroups = groupByKey(mine, spec.key);
    const Groups theirGroups = groupByKey(theirs, spec.key);
    // The user's rows of a name win when the user changed them since the base and the vendor
    // did not arrive at the same rows; a deletion is a change to no rows.
    static const QList<Row> none;
    const auto rowsOf = [](const Groups& groups, const QByteArray& name) -> const QList<Row>& {
        const auto it = groups.byName.constFind(name);
        return it == groups.byName.cend() ? none : *it;
    };
    QSet<QByteArray> userNames;
    const auto consider = [&](const QByteArray& name) {
        const QList<Row>& userRows = rowsOf(mineGroups, name);
        if (userRows != rowsOf(theirGroups, name) && userRows != rowsOf(baseGroups, name))
            userNames.insert(name);
    };
    for (auto it = mineGroups.byName.keyBegin(); it != mineGroups.byName.keyEnd(); ++it)
        consider(*it);
    for (auto it = baseGroups.byName.keyBegin(); it != baseGroups.byName.keyEnd(); ++it)
        if (!mineGroups.byName.contains(*it)) consider(*it);

    TablePlan plan;
    plan.expected.reserve(theirs.rows.size() + mine.rows.size());
    for (qsizetype i = 0; i < theirs.rows.size(); ++i) {
        if (userNames.contains(theirGroups.names.at(i)))
            plan.deleteIds.append(theirs.ids.at(i));
        else
            plan.expected.append(theirs.rows.at(i));
    }
    for (qsizetype i = 0; i < mine.rows.size(); ++i) {
        if (userNames.contains(mineGroups.names.at(i))) {
            plan.appendIds.append(mine.ids.at(i));
            plan.expected.append(mine.rows.at(i));
        }
    }
    return plan;
}

// The daily items are the user's alone: the table becomes the user's, row for row.
TablePlan planWhole(const Rows& mine, const Rows& theirs) {
    TablePlan plan;
    plan.expected = mine.rows;
    if (mine.rows == theirs.rows) return plan;
    plan.deleteIds = theirs.ids;
    plan.appendIds = mine.ids;
    return plan;
}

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

// The user's own tables beside the four of the catalogue (the player's schedule keeps its
// recordings and its gentle starts there): carried over whole, definition and rows, since no
// vendor row belongs in them.
struct UserTable {
    QString name;
    QString createSql;
    QStringList columns;
    QList<Row> rows;
};

bool readUserTableRows(const QSqlDatabase& db, UserTable* table, QString* why) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quotedName(table->name)))) {
        *why = QStringLiteral("cannot read table %1: %2").arg(table->name, info.lastError().text());
        return false;
    }
    table->columns.clear();
    while (info.next()) table->columns.append(info.value(1).toString());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                        .arg(typedSelectList(table->columns, {}), quotedName(table->name)))) {
        *why =
            QStringLiteral("cannot read table %1: %2").arg(table->name, query.lastError().text());
        return false;
    }
    table->rows.clear();
    while (query.next()) table->rows.append(rowOf(query, 0, table->columns.size()));
    return true;
}

bool readUserTables(const QString& path, QList<UserTable>* out, QString* why) {
    const Connection connection(path, true);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    const QSqlDatabase db = connection.db();
    QSqlQuery tables(db);
    const QString four = QLatin1Char('\'') +
                         zuno::schema::catalogueTables().join(QStringLiteral("', '")) +
                         QLatin1Char('\'');
    if (!tables.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                                    "name NOT LIKE 'sqlite_%' AND lower(name) NOT IN (%1) ORDER "
                                    "BY rowid")
                         .arg(four))) {
        *why =
            QStringLiteral("cannot list the tables of %1: %2").arg(path, tables.lastError().text());
        return false;
    }
    while (tables.next())
        out->append({tables.value(0).toString(), tables.value(1).toString(), {}, {}});
    tables.finish();
    for (UserTable& table : *out)
        if (!readUserTableRows(db, &table, why)) return false;
    return true;
}

// A file name SQLite reads as a URI: the user's file is attached read-only, whatever its name.
QString readOnlyUri(const QString& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?mode=ro");
}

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

struct Expected {
    const TableSpec* spec;
    QList<bool> asText;
    QList<Row> rows;
};

QString differs(const QString& table, const QList<Row>& found, const QList<Row>& planned) {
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

// Reads back what was written: integrity, rollback-journal mode, and every value of every row
// by its type and bytes.
bool verify(const QString& path, const QList<Expected>& expected,
            const QList<UserTable>& userTables, QString* why) {
    const Connection connection(path, true);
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
        UserTable written{table.name, {}, {}, {}};
        if (!readUserTableRows(db, &written, why)) return false;
        if (written.rows != table.rows) {
            *why = differs(table.name, written.rows, table.rows);
            return false;
        }
    }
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

// The files SQLite keeps beside a database: a WAL, its index, a rollback journal.
QStringList sideFiles(const QString& path) {
    return {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
            path + QStringLiteral("-journal")};
}

bool anySideFile(const QString& path) {
    const QStringList files = sideFiles(path);
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString& file) { return QFileInfo::exists(file); });
}

MergeResult failed(const QString& why, bool downloadAtFault = false,
                   UpdateProblem problem = UpdateProblem::None) {
    qCWarning(lcMerge).noquote() << why;
    MergeResult result;
    result.downloadAtFault = downloadAtFault;
    result.problem = problem;
    result.why = why;
    return result;
}

// SQLite's primary result code in a Qt error, 0 when there is none.
int sqliteCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteFull = 13;

// Byte 18 and 19 of the header: 2 in WAL mode, 1 in rollback-journal mode.
int headerVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray header = file.read(20);
    return header.size() == 20 ? static_cast<unsigned char>(header.at(18)) : 0;
}

// A rollback journal SQLite would play back: not empty, its header not zeroed.
bool journalToUndo(const QString& path) {
    QFile journal(path + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly)) return false;
    const QByteArray first = journal.read(1);
    return !first.isEmpty() && first.at(0) != 0;
}

bool removeSideFiles(const QString& path, QString* why) {
    for (const QString& file : sideFiles(path)) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            *why = QStringLiteral("cannot remove %1").arg(file);
            return false;
        }
    }
    return true;
}

}  // namespace

QString vendorCatalogueName() {
    return QStringLiteral("radio.vendor.mdb");
}

SettleResult settleCatalogue(const QString& path) {
    SettleResult result;
    const QFileInfo info(path);
    const int version = headerVersion(path);
    if (!info.exists() || (!anySideFile(path) && version != 2)) {
        result.ok = true;
        return result;
    }
    const QString folder = info.absolutePath();
    const bool undo = journalToUndo(path);
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const bool walRows = version == 2 && wal.exists() && wal.size() > 0;
    const auto fail = [&](const QString& why, int code) {
        result.why = QStringLiteral("cannot bring %1 to one consistent file: %2").arg(path, why);
        qCWarning(lcMerge).noquote() << result.why;
        // Room for the journal or WAL's pages to be written back, and for a new file.
        result.problem = spaceProblem(folder, wal.exists() ? wal.size() : 0);
        if (result.problem == UpdateProblem::None && code == kSqliteFull)
            result.problem = UpdateProblem::DiskFull;
        if (result.problem == UpdateProblem::None && undo)
            result.problem = UpdateProblem::UnfinishedWrite;
        if (result.problem == UpdateProblem::None && (code == kSqliteBusy || code == kSqliteLocked))
            result.problem = UpdateProblem::InUse;
        return result;
    };
    if (version == 1 && (QFileInfo::exists(path + QStringLiteral("-wal")) ||
                         QFileInfo::exists(path + QStringLiteral("-shm")))) {
        // A file in rollback-journal mode has no WAL of its own: this one was left beside it
        // (or was written into it already), and SQLite would apply it to the file regardless.
        qCWarning(lcMerge).noquote() << "removing a WAL that is not the one of" << path;
        for (const QString& file : {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            if (QFileInfo::exists(file) && !QFile::remove(file))
                return fail(QStringLiteral("cannot remove %1").arg(file), 0);
    }
    {
        const Connection connection(path, false);
        if (!connection.error().isEmpty())
            return fail(connection.error(), sqliteCode(connection.db().lastError()));
        QSqlDatabase db = connection.db();
        QSqlQuery query(db);
        const auto step = [&](const QString& statement) {
            const bool ok = query.exec(statement) && query.next();
            return ok;
        };
        // The first read plays a hot journal back, or reads the WAL in.
        if (!step(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return fail(query.lastError().text(), sqliteCode(query.lastError()));
        query.finish();
        if (!step(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            return fail(query.lastError().text(), sqliteCode(query.lastError()));
        if (query.value(0).toInt() != 0)
            return fail(QStringLiteral("another connection keeps the WAL busy"), kSqliteBusy);
        query.finish();
        if (!step(QStringLiteral("PRAGMA journal_mode = DELETE")) ||
            query.value(0).toString() != QLatin1String("delete"))
            return fail(QStringLiteral("journal mode %1 %2")
                            .arg(query.value(0).toString(), query.lastError().text()),
                        sqliteCode(query.lastError()));
        query.finish();
    }
    // The file now holds everything that was committed; what SQLite left beside it is no
    // longer part of it.
    QString why;
    if (!removeSideFiles(path, &why)) return fail(why, 0);
    if (!UpdateFolder::syncPath(path, &why) || !UpdateFolder::syncPath(folder, &why))
        return fail(why, 0);
    result.ok = true;
    result.rolledBack = undo;
    result.checkpointed = walRows;
    qCInfo(lcMerge).noquote() << "settled" << path << (undo ? "after undoing a hot journal" : "")
                              << (walRows ? "after writing its WAL back" : "");
    return result;
}

MergeResult mergeCatalogue(const QString& basePath, const QString& minePath,
                           const QString& theirsPath, const QString& outputPath) {
    QString why;
    Affinities affinities;
    Catalogue theirs;
    if (!readCatalogue(theirsPath, true, &affinities, &theirs, &why)) return failed(why, true);

    QList<std::pair<const TableSpec*, TablePlan>> plans;
    QList<UserTable> userTables;
    MergeResult result;
    if (QFile::exists(minePath)) {
        Catalogue mine;
        if (!readCatalogue(minePath, false, &affinities, &mine, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        Catalogue base;
        if (QFile::exists(basePath) && !readCatalogue(basePath, false, &affinities, &base, &why)) {
            // Without a base every row of the user's that differs from the vendor's is kept.
            qCWarning(lcMerge).noquote() << "merging without a base:" << why;
            base = Catalogue();
        }
        plans.append(
            {&radioTable(), planByName(radioTable(), base.radio, mine.radio, theirs.radio)});
        plans.append({&addressTable(),
                      planByName(addressTable(), base.address, mine.address, theirs.address)});
        plans.append({&timeTable(), planWhole(mine.time, theirs.time)});
        result.kept.stations = static_cast<int>(plans.at(0).second.appendIds.size());
        result.kept.lists = static_cast<int>(plans.at(1).second.appendIds.size());
        result.kept.items = static_cast<int>(mine.time.rows.size());
        if (!readUserTables(minePath, &userTables, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        // Only what the download does not hold already: an update that changes nothing of the
        // user's leaves the download's rows as they came.
        QList<UserTable> theirTables;
        if (!readUserTables(theirsPath, &theirTables, &why)) return failed(why, true);
        userTables.removeIf([&](const UserTable& mineTable) {
            const auto same = [&](const UserTable& t) {
                return t.name.compare(mineTable.name, Qt::CaseInsensitive) == 0;
            };
            const auto theirs = std::find_if(theirTables.cbegin(), theirTables.cend(), same);
            return theirs == theirTables.cend() ? mineTable.rows.isEmpty()
                                                : theirs->rows == mineTable.rows;
        });
        for (const UserTable& table : userTables)
            result.kept.otherRows += static_cast<int>(table.rows.size());
    } else {
        // Nobody's work to keep: the download's rows go in as they came.
        plans.append({&radioTable(), TablePlan{{}, {}, theirs.radio.rows}});
        plans.append({&addressTable(), TablePlan{{}, {}, theirs.address.rows}});
        plans.append({&timeTable(), TablePlan{{}, {}, theirs.time.rows}});
    }

    if (!copyFile(theirsPath, outputPath, &why)) return failed(why);
    const bool written = writeMerged(outputPath, minePath, plans, userTables, &why);
    // Whatever SQLite left beside the copy is ours, the connection is closed.
    QString notRemoved;
    if (!removeSideFiles(outputPath, &notRemoved)) qCWarning(lcMerge).noquote() << notRemoved;
    if (!written) return failed(why);

    QList<Expected> expected;
    expected.append({&radioTable(), affinities.radio, plans.at(0).second.expected});
    expected.append({&addressTable(), affinities.address, plans.at(1).second.expected});
    expected.append({&timeTable(), affinities.time, plans.at(2).second.expected});
    expected.append({&verTable(), affinities.ver, theirs.ver.rows});
    if (!verify(outputPath, expected, userTables, &why)) return failed(why);

    result.ok = true;
    qCInfo(lcMerge).noquote() << "merged" << minePath << "into" << theirsPath << "keeping"
                              << result.kept.stations << "stations," << result.kept.lists
                              << "lists," << result.kept.items << "items and"
                              << result.kept.otherRows << "rows of the user's own tables";
    return result;
}

MergeResult installCatalogue(const QString& folder, const QString& downloadPath) {
    const QString installedName = databaseItem().installedName;
    const QString installed = folder + QLatin1Char('/') + installedName;
    // What a merge writes at most: the download and the user's rows.
    const qint64 needed = QFileInfo(downloadPath).size() + QFileInfo(installed).size();
    const auto withProblem = [&](MergeResult result) {
        if (!result.ok && !result.downloadAtFault && result.problem == UpdateProblem::None)
            result.problem = spaceProblem(folder, needed);
        return result;
    };
    const SettleResult settled = settleCatalogue(installed);
    if (!settled.ok) return failed(settled.why, false, settled.problem);
    // A download in WAL mode is read through read-only connections, which leave its WAL and
    // index beside it: it goes to rollback-journal mode first, as the next base copy.
    const SettleResult download = settleCatalogue(downloadPath);
    if (!download.ok) return failed(download.why, false, download.problem);

    // The same naming and lock as a download in progress: a crash leaves nothing a later start
    // does not sweep, and a start meanwhile leaves this file alone. The file stays open (and
    // locked) until it is renamed into place; SQLite writes it through a descriptor of its own.
    QTemporaryFile merged(zuno::partialFileTemplate(folder, installedName));
    if (!merged.open())
        return withProblem(
            failed(QStringLiteral("cannot write in %1: %2").arg(folder, merged.errorString())));
    if (!zuno::lockPartialFile(merged.handle()))
        qCWarning(lcMerge) << "cannot lock the merged catalogue";
    const QString mergedPath = merged.fileName();

    MergeResult result = mergeCatalogue(folder + QLatin1Char('/') + vendorCatalogueName(),
                                        installed, downloadPath, mergedPath);
    if (!result.ok) return withProblem(result);
    if (QFile::exists(installed)) QFile::setPermissions(mergedPath, QFile::permissions(installed));

    // Nothing may lie beside the installed name when the merged file takes it: a program that
    // opened the old file meanwhile left its WAL there, so settle again.
    if (anySideFile(installed)) {
        const SettleResult again = settleCatalogue(installed);
        if (!again.ok) return failed(again.why, false, again.problem);
    }
    const UpdateFolder updateFolder(folder);
    QString why;
    if (!updateFolder.install(mergedPath, installedName, false, &why))
        return withProblem(failed(why));
    merged.setAutoRemove(false);
    // The download is now the vendor catalogue as last installed: the next merge's base. Should
    // that fail, the old base stays and the next merge keeps a little more as the user's.
    if (!updateFolder.install(downloadPath, vendorCatalogueName(), false, &why)) {
        qCWarning(lcMerge).noquote() << "the base copy was not refreshed:" << why;
        QFile::remove(downloadPath);
    }
    return result;
}

}  // namespace updater
