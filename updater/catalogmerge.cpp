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
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>

#include <sqlite3.h>

#include "catalogueschema.h"
#include "partialdownload.h"
#include "scopedconnection.h"
#include "updatefolder.h"
#include "updatepaths.h"

Q_LOGGING_CATEGORY(lcMerge, "zunoradio.updater.catalogmerge")

namespace updater {
namespace {

// Rows exactly as SQLite holds them, one after another in one buffer. A row is its values in
// turn, each its storage class, its length and its bytes, so that an integer never equals the
// text of its digits, nor an empty BLOB an empty text or NULL. Two rows compare by one memcmp,
// and a table of 100,000 rows costs a few allocations, not one per value.
class RowList {
public:
    qsizetype size() const { return ends_.size(); }
    bool isEmpty() const { return ends_.isEmpty(); }
    QByteArrayView at(qsizetype i) const {
        const qsizetype begin = i == 0 ? 0 : ends_.at(i - 1);
        return QByteArrayView(data_.constData() + begin, ends_.at(i) - begin);
    }
    void append(QByteArrayView row) {
        data_.append(row.data(), row.size());
        ends_.append(data_.size());
    }
    // Room for a row of `size` bytes at the end, to be written in place.
    char* appendRoom(qsizetype size) {
        const qsizetype begin = data_.size();
        data_.resize(begin + size);
        ends_.append(data_.size());
        return data_.data() + begin;
    }
    void reserve(qsizetype rows, qsizetype bytes) {
        ends_.reserve(rows);
        data_.reserve(bytes);
    }
    qsizetype bytes() const { return data_.size(); }

    friend bool operator==(const RowList& a, const RowList& b) {
        return a.ends_ == b.ends_ && a.data_ == b.data_;
    }
    friend bool operator!=(const RowList& a, const RowList& b) { return !(a == b); }

private:
    QByteArray data_;
    QList<qsizetype> ends_;  // where each row ends in data_
};

// One value of a row being read: its storage class and its bytes (an integer in decimal, a real's
// 8 bytes, text as stored, a BLOB's bytes).
struct Value {
    char type = 'n';  // n NULL, i integer, r real, t text, b BLOB
    const char* bytes = nullptr;
    qint32 size = 0;
    char number[24];  // an integer's digits or a real's bytes
};

constexpr qsizetype kValueHead = 1 + sizeof(qint32);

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
    RowList rows;
    RowList names;  // each row's name, letter case folded; for tables matched by name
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

// A row's name with the letter case of ASCII letters folded, as SQLite's NOCASE compares the
// names in the player.
void appendName(RowList* names, const char* bytes, qsizetype size) {
    char* name = names->appendRoom(size);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        name[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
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

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant driverHandle = db.driver()->handle();
    if (driverHandle.isValid() && qstrcmp(driverHandle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(driverHandle.data());
    return nullptr;
}

// Reads the rows of `sql` (the rowid, then the values) through SQLite's own interface: a
// catalogue holds 100,000 rows, and each value through QSqlQuery costs a QVariant and a copy.
// `asText` tells the columns whose numbers are read as the text a TEXT column makes of them;
// `key` is the column that names a row, or -1.
bool readRows(const QSqlDatabase& db, const QString& table, const QString& sql,
              const QList<bool>& asText, int key, Rows* out, QString* why) {
    sqlite3* handle = handleOf(db);
    if (!handle) {
        *why = QStringLiteral("cannot read table %1: no SQLite handle").arg(table);
        return false;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &statement, nullptr) !=
        SQLITE_OK) {
        *why = QStringLiteral("cannot read table %1: %2")
                   .arg(table, QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_finalize(statement);
        return false;
    }
    const int columns = sqlite3_column_count(statement) - 1;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        out->ids.append(sqlite3_column_int64(statement, 0));
        QVarLengthArray<Value, 8> values(columns);
        qsizetype size = 0;
        for (int i = 0; i < columns; ++i) {
            const int at = i + 1;
            Value& value = values[i];
            // The type first: asking for text or bytes converts a number in place.
            const int type = sqlite3_column_type(statement, at);
            // A number in a column of TEXT affinity is compared as the text SQLite makes of it.
            const bool asTextNumber = (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
                                      i < asText.size() && asText.at(i);
            if (type == SQLITE_NULL) {
                value.type = 'n';
            } else if (type == SQLITE_TEXT || asTextNumber) {
                value.type = 't';
                value.bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
                value.size = sqlite3_column_bytes(statement, at);
            } else if (type == SQLITE_INTEGER) {
                value.type = 'i';
                const auto digits = std::to_chars(value.number, value.number + sizeof value.number,
                                                  sqlite3_column_int64(statement, at));
                value.bytes = value.number;
                value.size = qint32(digits.ptr - value.number);
            } else if (type == SQLITE_FLOAT) {
                value.type = 'r';
                const double number = sqlite3_column_double(statement, at);
                std::memcpy(value.number, &number, sizeof number);
                value.bytes = value.number;
                value.size = sizeof number;
            } else {
                value.type = 'b';
                value.bytes = static_cast<const char*>(sqlite3_column_blob(statement, at));
                value.size = sqlite3_column_bytes(statement, at);
            }
            size += kValueHead + value.size;
        }
        char* write = out->rows.appendRoom(size);
        for (int i = 0; i < columns; ++i) {
            const Value& value = values.at(i);
            *write = value.type;
            std::memcpy(write + 1, &value.size, sizeof value.size);
            if (value.size > 0) std::memcpy(write + kValueHead, value.bytes, value.size);
            write += kValueHead + value.size;
        }
        if (key >= 0 && key < columns)
            appendName(&out->names, values.at(key).bytes, values.at(key).size);
    }
    const QString error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        *why = QStringLiteral("cannot read table %1: %2").arg(table, error);
        return false;
    }
    return true;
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
    // By rowid: the order the player lists the rows in, and the order a merge appends to.
    QStringList quoted;
    for (const QString& column : spec.columns) quoted << quotedName(column);
    return readRows(db, spec.name,
                    QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                        .arg(quoted.join(QStringLiteral(", ")), quotedName(spec.name)),
                    asText, spec.key, out, why);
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
    RowList expected;

    bool changes() const { return !deleteIds.isEmpty() || !appendIds.isEmpty(); }
};

// The rows of a table in name order, the rows of one name side by side and sorted among
// themselves, so that two names' groups compare as sets.
QList<qsizetype> byName(const Rows& rows) {
    QList<qsizetype> order(rows.rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int names = rows.names.at(a).compare(rows.names.at(b));
        return names != 0 ? names < 0 : rows.rows.at(a) < rows.rows.at(b);
    });
    return order;
}

// A cursor over the groups of one table in name order.
struct GroupWalk {
    const Rows& rows;
    QList<qsizetype> order;
    qsizetype begin = 0;
    qsizetype end = 0;  // the current group is order[begin, end)

    explicit GroupWalk(const Rows& table) : rows(table), order(byName(table)) {}
    bool atEnd() const { return begin >= order.size(); }
    QByteArrayView name() const { return rows.names.at(order.at(begin)); }
    // Takes the group named `name` (empty when there is none); next() moves past it.
    void take(QByteArrayView name) {
        end = begin;
        while (end < order.size() && rows.names.at(order.at(end)) == name) ++end;
    }
    void next() { begin = end; }
    bool sameRows(const GroupWalk& other) const {
        if (end - begin != other.end - other.begin) return false;
        for (qsizetype i = 0; i < end - begin; ++i)
            if (rows.rows.at(order.at(begin + i)) !=
                other.rows.rows.at(other.order.at(other.begin + i)))
                return false;
        return true;
    }
};

TablePlan planByName(const Rows& base, const Rows& mine, const Rows& theirs) {
    // The user's rows of a name win when the user changed them since the base and the vendor
    // did not arrive at the same rows; a deletion is a change to no rows.
    GroupWalk baseGroups(base);
    GroupWalk mineGroups(mine);
    GroupWalk theirGroups(theirs);
    QList<bool> keepMine(mine.rows.size(), false);
    QList<bool> dropTheirs(theirs.rows.size(), false);
    while (!baseGroups.atEnd() || !mineGroups.atEnd()) {
        // The next name the user's file or the base holds; the vendor's names before it are
        // the vendor's alone.
        const QByteArrayView name = baseGroups.atEnd() ? mineGroups.name()
                                    : mineGroups.atEnd()
                                        ? baseGroups.name()
                                        : std::min(baseGroups.name(), mineGroups.name());
        while (!theirGroups.atEnd() && theirGroups.name() < name) {
            theirGroups.take(theirGroups.name());
            theirGroups.next();
        }
        baseGroups.take(name);
        mineGroups.take(name);
        theirGroups.take(name);
        if (!mineGroups.sameRows(theirGroups) && !mineGroups.sameRows(baseGroups)) {
            for (qsizetype i = mineGroups.begin; i < mineGroups.end; ++i)
                keepMine[mineGroups.order.at(i)] = true;
            for (qsizetype i = theirGroups.begin; i < theirGroups.end; ++i)
                dropTheirs[theirGroups.order.at(i)] = true;
        }
        baseGroups.next();
        mineGroups.next();
        theirGroups.next();
    }

    TablePlan plan;
    plan.expected.reserve(theirs.rows.size() + mine.rows.size(),
                          theirs.rows.bytes() + mine.rows.bytes());
    for (qsizetype i = 0; i < theirs.rows.size(); ++i) {
        if (dropTheirs.at(i))
            plan.deleteIds.append(theirs.ids.at(i));
        else
            plan.expected.append(theirs.rows.at(i));
    }
    for (qsizetype i = 0; i < mine.rows.size(); ++i) {
        if (keepMine.at(i)) {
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
    RowList rows;
};

bool readUserTableRows(const QSqlDatabase& db, UserTable* table, QString* why) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quotedName(table->name)))) {
        *why = QStringLiteral("cannot read table %1: %2").arg(table->name, info.lastError().text());
        return false;
    }
    table->columns.clear();
    while (info.next()) table->columns.append(info.value(1).toString());
    QStringList quoted;
    for (const QString& column : table->columns) quoted << quotedName(column);
    Rows rows;
    if (!readRows(db, table->name,
                  QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                      .arg(quoted.join(QStringLiteral(", ")), quotedName(table->name)),
                  {}, -1, &rows, why))
        return false;
    table->rows = std::move(rows.rows);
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

struct Expected {
    const TableSpec* spec;
    QList<bool> asText;
    RowList rows;
};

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
        plans.append({&radioTable(), planByName(base.radio, mine.radio, theirs.radio)});
        plans.append({&addressTable(), planByName(base.address, mine.address, theirs.address)});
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
