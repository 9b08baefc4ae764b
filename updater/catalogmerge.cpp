#include "catalogmerge.h"

#include <QAtomicInt>
#include <QFile>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <optional>

#include "partialdownload.h"
#include "updatefolder.h"
#include "updatepaths.h"

Q_LOGGING_CATEGORY(lcMerge, "zunoradio.updater.catalogmerge")

namespace updater {
namespace {

using Cell = std::optional<QString>;  // an SQL NULL stays NULL, an empty text stays empty
using Row = QList<Cell>;

struct TableSpec {
    QString name;
    QStringList columns;
    int key;  // the column that names a row
};

const TableSpec& radioTable() {
    static const TableSpec spec{QStringLiteral("radio"),
                                {QStringLiteral("name"), QStringLiteral("url"),
                                 QStringLiteral("media"), QStringLiteral("address")},
                                0};
    return spec;
}

const TableSpec& addressTable() {
    static const TableSpec spec{QStringLiteral("address"), {QStringLiteral("address")}, 0};
    return spec;
}

const TableSpec& timeTable() {
    static const TableSpec spec{
        QStringLiteral("time"),
        {QStringLiteral("starttm"), QStringLiteral("radioname"), QStringLiteral("name")},
        2};
    return spec;
}

const TableSpec& verTable() {
    static const TableSpec spec{QStringLiteral("ver"), {QStringLiteral("ver")}, 0};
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

// One SQLite connection of its own, closed and removed when it goes out of scope. Every query
// on it must be gone by then.
class Connection {
public:
    Connection(const QString& path, bool readOnly) {
        static QAtomicInt serial;
        name_ = QStringLiteral("updater-merge-%1").arg(serial.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(readOnly
                                 ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000")
                                 : QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        if (!db.open())
            error_ = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
    }
    ~Connection() {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    const QString& error() const { return error_; }

private:
    QString name_;
    QString error_;
};

// Letter case of ASCII letters only, as SQLite's NOCASE compares the names in the player.
QString keyOf(const Cell& cell) {
    QString key = cell.value_or(QString());
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

bool readTable(const QSqlDatabase& db, const TableSpec& spec, Rows* out, QString* why) {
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
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                        .arg(spec.columns.join(QStringLiteral(", ")), spec.name))) {
        *why = QStringLiteral("cannot read table %1: %2").arg(spec.name, query.lastError().text());
        return false;
    }
    while (query.next()) {
        Row row;
        for (int i = 1; i <= spec.columns.size(); ++i) {
            if (query.isNull(i)) {
                row.append(std::nullopt);
            } else {
                const QString text = query.value(i).toString();
                row.append(text.isNull() ? QStringLiteral("") : text);
            }
        }
        out->ids.append(query.value(0).toLongLong());
        out->rows.append(row);
    }
    if (query.lastError().isValid()) {
        *why = QStringLiteral("cannot read table %1: %2").arg(spec.name, query.lastError().text());
        return false;
    }
    return true;
}

// The user's file and the base need no table ver: the new one comes from the download.
bool readCatalogue(const QString& path, bool withVersion, Catalogue* out, QString* why) {
    const Connection connection(path, true);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    const QSqlDatabase db = connection.db();
    QString reason;
    if (!readTable(db, radioTable(), &out->radio, &reason) ||
        !readTable(db, addressTable(), &out->address, &reason) ||
        !readTable(db, timeTable(), &out->time, &reason) ||
        (withVersion && !readTable(db, verTable(), &out->ver, &reason))) {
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
    QList<Row> append;
    QList<Row> expected;

    bool changes() const { return !deleteIds.isEmpty() || !append.isEmpty(); }
};

QHash<QString, QList<Row>> groupByKey(const Rows& rows, int key) {
    QHash<QString, QList<Row>> groups;
    for (const Row& row : rows.rows) groups[keyOf(row.at(key))].append(row);
    for (QList<Row>& group : groups) std::sort(group.begin(), group.end());
    return groups;
}

TablePlan planByName(const TableSpec& spec, const Rows& base, const Rows& mine,
                     const Rows& theirs) {
    const QHash<QString, QList<Row>> baseGroups = groupByKey(base, spec.key);
    const QHash<QString, QList<Row>> mineGroups = groupByKey(mine, spec.key);
    const QHash<QString, QList<Row>> theirGroups = groupByKey(theirs, spec.key);
    // The user's rows of a name win when the user changed them since the base and the vendor
    // did not arrive at the same rows; a deletion is a change to no rows.
    QSet<QString> userNames;
    const auto consider = [&](const QString& name) {
        const QList<Row> userRows = mineGroups.value(name);
        if (userRows != theirGroups.value(name) && userRows != baseGroups.value(name))
            userNames.insert(name);
    };
    for (auto it = mineGroups.keyBegin(); it != mineGroups.keyEnd(); ++it) consider(*it);
    for (auto it = baseGroups.keyBegin(); it != baseGroups.keyEnd(); ++it) consider(*it);

    TablePlan plan;
    for (qsizetype i = 0; i < theirs.rows.size(); ++i) {
        if (userNames.contains(keyOf(theirs.rows.at(i).at(spec.key))))
            plan.deleteIds.append(theirs.ids.at(i));
        else
            plan.expected.append(theirs.rows.at(i));
    }
    for (const Row& row : mine.rows)
        if (userNames.contains(keyOf(row.at(spec.key)))) plan.append.append(row);
    plan.expected += plan.append;
    return plan;
}

// The daily items are the user's alone: the table becomes the user's, row for row.
TablePlan planWhole(const Rows& mine, const Rows& theirs) {
    TablePlan plan;
    plan.expected = mine.rows;
    if (mine.rows == theirs.rows) return plan;
    plan.deleteIds = theirs.ids;
    plan.append = mine.rows;
    return plan;
}

bool apply(QSqlDatabase& db, const TableSpec& spec, const TablePlan& plan, QString* why) {
    if (!plan.deleteIds.isEmpty()) {
        QSqlQuery remove(db);
        if (!remove.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(spec.name))) {
            *why = remove.lastError().text();
            return false;
        }
        for (const qint64 id : plan.deleteIds) {
            remove.bindValue(0, id);
            if (!remove.exec()) {
                *why = QStringLiteral("cannot delete from %1: %2")
                           .arg(spec.name, remove.lastError().text());
                return false;
            }
        }
    }
    if (!plan.append.isEmpty()) {
        QStringList marks;
        for (qsizetype i = 0; i < spec.columns.size(); ++i) marks.append(QStringLiteral("?"));
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(spec.name, spec.columns.join(QStringLiteral(", ")),
                                     marks.join(QStringLiteral(", "))))) {
            *why = insert.lastError().text();
            return false;
        }
        for (const Row& row : plan.append) {
            for (qsizetype i = 0; i < row.size(); ++i)
                insert.bindValue(static_cast<int>(i),
                                 row.at(i) ? QVariant(*row.at(i)) : QVariant());
            if (!insert.exec()) {
                *why = QStringLiteral("cannot insert into %1: %2")
                           .arg(spec.name, insert.lastError().text());
                return false;
            }
        }
    }
    return true;
}

// Opens a transaction with no rollback journal: a failed merge throws the whole file away, and
// a journal would be one more file to leave behind after a crash.
bool beginWithoutJournal(QSqlDatabase& db, const QString& path, QString* why) {
    QSqlQuery pragma(db);
    const bool noJournal = pragma.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
    pragma.finish();  // it answers with a row, and a statement in progress blocks the commit
    if (!noJournal || !db.transaction()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, db.lastError().text());
        return false;
    }
    return true;
}

bool applyAll(const QString& path, const QList<std::pair<const TableSpec*, TablePlan>>& plans,
              QString* why) {
    const Connection connection(path, false);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    QSqlDatabase db = connection.db();
    if (!beginWithoutJournal(db, path, why)) return false;
    for (const auto& [spec, plan] : plans) {
        if (!apply(db, *spec, plan, why)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, db.lastError().text());
        return false;
    }
    return true;
}

bool verify(const QString& path, const QList<std::pair<const TableSpec*, QList<Row>>>& expected,
            QString* why) {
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
    for (const auto& [spec, rows] : expected) {
        Rows found;
        QString reason;
        if (!readTable(db, *spec, &found, &reason)) {
            *why = QStringLiteral("the merged catalogue: %1").arg(reason);
            return false;
        }
        if (found.rows != rows) {
            *why = QStringLiteral(
                       "table %1 of the merged catalogue holds %2 rows, not the %3 "
                       "planned")
                       .arg(spec->name)
                       .arg(found.rows.size())
                       .arg(rows.size());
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

// The user's own tables beside the four of the catalogue (the player's schedule keeps its
// recordings and its gentle starts there): carried over whole, definition and rows, since no
// vendor row belongs in them.
struct UserTable {
    QString name;
    QString createSql;
    QList<QVariantList> rows;
};

QString quotedName(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

bool readUserTableRows(const QSqlDatabase& db, const QString& name, QList<QVariantList>* rows,
                       QString* why) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quotedName(name)))) {
        *why = QStringLiteral("cannot read table %1: %2").arg(name, query.lastError().text());
        return false;
    }
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i) row.append(query.value(i));
        rows->append(row);
    }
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
    if (!tables.exec(QStringLiteral(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "AND lower(name) NOT IN ('radio', 'address', 'time', 'ver') ORDER BY rowid"))) {
        *why =
            QStringLiteral("cannot list the tables of %1: %2").arg(path, tables.lastError().text());
        return false;
    }
    while (tables.next()) out->append({tables.value(0).toString(), tables.value(1).toString(), {}});
    tables.finish();
    for (UserTable& table : *out)
        if (!readUserTableRows(db, table.name, &table.rows, why)) return false;
    return true;
}

bool writeUserTables(const QString& path, const QList<UserTable>& tables, QString* why) {
    const Connection connection(path, false);
    if (!connection.error().isEmpty()) {
        *why = connection.error();
        return false;
    }
    QSqlDatabase db = connection.db();
    if (!beginWithoutJournal(db, path, why)) return false;
    const auto fail = [&](const QSqlQuery& query) {
        *why = QStringLiteral("cannot carry over a table of the user: %1")
                   .arg(query.lastError().text());
        db.rollback();
        return false;
    };
    for (const UserTable& table : tables) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quotedName(table.name))) ||
            !query.exec(table.createSql))
            return fail(query);
        for (const QVariantList& row : table.rows) {
            QStringList marks;
            for (qsizetype i = 0; i < row.size(); ++i) marks.append(QStringLiteral("?"));
            if (!query.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)")
                                   .arg(quotedName(table.name), marks.join(QStringLiteral(", ")))))
                return fail(query);
            for (const QVariant& cell : row) query.addBindValue(cell);
            if (!query.exec()) return fail(query);
        }
    }
    if (!db.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, db.lastError().text());
        return false;
    }
    for (const UserTable& table : tables) {
        QList<QVariantList> written;
        if (!readUserTableRows(db, table.name, &written, why)) return false;
        if (written != table.rows) {
            *why =
                QStringLiteral("table %1 of the merged catalogue holds %2 rows, not the %3 planned")
                    .arg(table.name)
                    .arg(written.size())
                    .arg(table.rows.size());
            return false;
        }
    }
    return true;
}

MergeResult failed(const QString& why, bool downloadAtFault = false) {
    qCWarning(lcMerge).noquote() << why;
    MergeResult result;
    result.downloadAtFault = downloadAtFault;
    result.why = why;
    return result;
}

}  // namespace

QString vendorCatalogueName() {
    return QStringLiteral("radio.vendor.mdb");
}

MergeResult mergeCatalogue(const QString& basePath, const QString& minePath,
                           const QString& theirsPath, const QString& outputPath) {
    QString why;
    Catalogue theirs;
    if (!readCatalogue(theirsPath, true, &theirs, &why)) return failed(why, true);

    QList<std::pair<const TableSpec*, TablePlan>> plans;
    QList<UserTable> userTables;
    MergeResult result;
    if (QFile::exists(minePath)) {
        Catalogue mine;
        if (!readCatalogue(minePath, false, &mine, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        Catalogue base;
        if (QFile::exists(basePath) && !readCatalogue(basePath, false, &base, &why)) {
            // Without a base every row of the user's that differs from the vendor's is kept.
            qCWarning(lcMerge).noquote() << "merging without a base:" << why;
            base = Catalogue();
        }
        plans.append(
            {&radioTable(), planByName(radioTable(), base.radio, mine.radio, theirs.radio)});
        plans.append({&addressTable(),
                      planByName(addressTable(), base.address, mine.address, theirs.address)});
        plans.append({&timeTable(), planWhole(mine.time, theirs.time)});
        result.kept.stations = static_cast<int>(plans.at(0).second.append.size());
        result.kept.lists = static_cast<int>(plans.at(1).second.append.size());
        result.kept.items = static_cast<int>(mine.time.rows.size());
        if (!readUserTables(minePath, &userTables, &why))
            return failed(QStringLiteral("the installed catalogue: ") + why);
        // Only what the download does not hold already: an update that changes nothing of the
        // user's leaves the download's file as it came.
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
        // Nobody's work to keep: the download goes in as it came.
        plans.append({&radioTable(), TablePlan{{}, {}, theirs.radio.rows}});
        plans.append({&addressTable(), TablePlan{{}, {}, theirs.address.rows}});
        plans.append({&timeTable(), TablePlan{{}, {}, theirs.time.rows}});
    }

    if (!copyFile(theirsPath, outputPath, &why)) return failed(why);
    const bool changes = std::any_of(plans.cbegin(), plans.cend(),
                                     [](const auto& plan) { return plan.second.changes(); });
    if (changes && !applyAll(outputPath, plans, &why)) return failed(why);
    if (!userTables.isEmpty() && !writeUserTables(outputPath, userTables, &why)) return failed(why);

    QList<std::pair<const TableSpec*, QList<Row>>> expected;
    for (const auto& [spec, plan] : plans) expected.append({spec, plan.expected});
    expected.append({&verTable(), theirs.ver.rows});
    if (!verify(outputPath, expected, &why)) return failed(why);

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
    // The same naming and lock as a download in progress: a crash leaves nothing a later start
    // does not sweep, and a start meanwhile leaves this file alone. The file stays open (and
    // locked) until it is renamed into place; SQLite writes it through a descriptor of its own.
    QTemporaryFile merged(zuno::partialFileTemplate(folder, installedName));
    if (!merged.open())
        return failed(QStringLiteral("cannot write in %1: %2").arg(folder, merged.errorString()));
    if (!zuno::lockPartialFile(merged.handle()))
        qCWarning(lcMerge) << "cannot lock the merged catalogue";
    const QString mergedPath = merged.fileName();

    MergeResult result = mergeCatalogue(folder + QLatin1Char('/') + vendorCatalogueName(),
                                        installed, downloadPath, mergedPath);
    if (!result.ok) return result;
    if (QFile::exists(installed)) QFile::setPermissions(mergedPath, QFile::permissions(installed));

    const UpdateFolder updateFolder(folder);
    QString why;
    if (!updateFolder.install(mergedPath, installedName, false, &why)) return failed(why);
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
