#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "scopedconnection.h"

// A catalogue's tables as the merge reads them: rows exactly as SQLite holds them, the names
// that match rows across files, and the user's own tables beside the four. All on the calling
// thread.
namespace updater::merge {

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

struct TableSpec {
    QString name;
    QStringList columns;
    int key;  // the column that names a row
};

QString quotedName(const QString& name);

// The four tables as the one schema declares them; rows are named by their first column, a
// daily item by its name.
const TableSpec& radioTable();
const TableSpec& addressTable();
const TableSpec& timeTable();
const TableSpec& verTable();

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

// The user's own tables beside the four of the catalogue (the player's schedule keeps its
// recordings and its gentle starts there): carried over whole, definition and rows, since no
// vendor row belongs in them.
struct UserTable {
    QString name;
    QString createSql;
    QStringList columns;
    RowList rows;
};

// Reads a table's rows by rowid, each value as `asText` tells (see Affinities); fails when the
// table or one of its columns is missing.
bool readTable(const QSqlDatabase& db, const TableSpec& spec, const QList<bool>& asText, Rows* out,
               QString* why);

// The user's file and the base need no table ver: the new one comes from the download. Values
// are read as the new catalogue's tables will hold them; the download's own `affinities` are
// found on the way when asked for.
bool readCatalogue(const QString& path, bool withVersion, Affinities* affinities, Catalogue* out,
                   QString* why);

// Reads the rows of one of the user's own tables (its name set) with every column it has.
bool readUserTableRows(const QSqlDatabase& db, UserTable* table, QString* why);

// Lists the tables of the file at `path` beside the four, with their definitions and rows.
bool readUserTables(const QString& path, QList<UserTable>* out, QString* why);

}  // namespace updater::merge
