#include "catalogrows.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVarLengthArray>
#include <charconv>
#include <cstring>

#include <sqlite3.h>

#include "catalogueschema.h"

namespace updater::merge {
namespace {

// One value of a row being read: its storage class and its bytes (an integer in decimal, a real's
// 8 bytes, text as stored, a BLOB's bytes).
struct Value {
    char type = 'n';  // n NULL, i integer, r real, t text, b BLOB
    const char* bytes = nullptr;
    qint32 size = 0;
    char number[24];  // an integer's digits or a real's bytes
};

constexpr qsizetype kValueHead = 1 + sizeof(qint32);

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

// The four tables as the one schema declares them.
TableSpec specOf(const QString& table, int key) {
    return TableSpec{table, zuno::schema::columns(table), key};
}

}  // namespace

QString quotedName(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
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

}  // namespace updater::merge
