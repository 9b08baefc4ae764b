// The three-way merge of a new vendor catalogue with the user's own on real SQLite files: what
// stays, what goes and who wins, and that a merge or install that fails anywhere leaves the
// installed catalogue byte for byte as it was.
#include <sys/mount.h>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "catalogmerge.h"
#include "catalogsettle.h"
#include "updatetestkit.h"

namespace {
// Rows are written "a|b|c"; a cell "<null>" is SQL NULL.
const QString kNull = QStringLiteral("<null>");
const QString kZgzs = QStringLiteral("中国之声|http://127.0.0.1/zgzs|Windows Media Play|中文电台");
const QString kRadio1 = QStringLiteral("BBC Radio 1|http://127.0.0.1/r1|Windows Media Play|音乐");
const QString kJazz = QStringLiteral("Jazz24|http://127.0.0.1/jazz|Windows Media Play|爵士");
const QStringList kVendorStations{kZgzs, kRadio1, kJazz};
const QStringList kVendorLists{QStringLiteral("中文电台"), QStringLiteral("音乐"),
                               QStringLiteral("爵士")};
const QString kMine = QStringLiteral("我的电台|http://127.0.0.1/mine|Windows Media Play|我的列表");

QStringList with(QStringList rows, const QString& replaced, const QString& by) {
    const qsizetype at = rows.indexOf(replaced);
    if (at >= 0) {
        if (by.isEmpty())
            rows.removeAt(at);
        else
            rows[at] = by;
    }
    return rows;
}

QStringList without(const QStringList& rows, const QString& row) {
    return with(rows, row, QString());
}

// Runs `body` on a connection of its own to `path`.
template <typename Body>
bool onDatabase(const QString& path, Body body) {
    static int serial = 0;
    const QString name = QStringLiteral("merge-test-%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && body(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool insertRows(QSqlDatabase& db, const QString& table, const QStringList& columns,
                const QStringList& rows) {
    QSqlQuery insert(db);
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, columns.join(u','), marks.join(u','))))
        return false;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'|');
        if (cells.size() != columns.size()) return false;
        for (qsizetype i = 0; i < cells.size(); ++i)
            insert.bindValue(int(i), cells.at(i) == kNull ? QVariant() : QVariant(cells.at(i)));
        if (!insert.exec()) {
            qWarning() << insert.lastError().text();
            return false;
        }
    }
    return true;
}

const QStringList kRadioColumns{QStringLiteral("name"), QStringLiteral("url"),
                                QStringLiteral("media"), QStringLiteral("address")};
const QStringList kTimeColumns{QStringLiteral("starttm"), QStringLiteral("radioname"),
                               QStringLiteral("name")};

// A catalogue made from the shipped schema, with the given rows; `extraSql` runs last.
bool makeCatalogue(const QString& path, const QStringList& stations, const QStringList& lists,
                   const QStringList& items, const QString& version,
                   const QString& extraSql = QString()) {
    if (!kit::makeStationDatabase(path, version)) return false;
    return onDatabase(path, [&](QSqlDatabase& db) {
        if (!insertRows(db, QStringLiteral("radio"), kRadioColumns, stations) ||
            !insertRows(db, QStringLiteral("address"), {QStringLiteral("address")}, lists) ||
            !insertRows(db, QStringLiteral("time"), kTimeColumns, items))
            return false;
        return extraSql.isEmpty() || QSqlQuery(db).exec(extraSql);
    });
}

QStringList readRows(const QString& path, const QString& table, const QStringList& columns) {
    QStringList rows;
    onDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), table)))
            return false;
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < columns.size(); ++i)
                cells << (query.isNull(i) ? kNull : query.value(i).toString());
            rows << cells.join(u'|');
        }
        return true;
    });
    return rows;
}

QStringList stationsOf(const QString& path) {
    return readRows(path, QStringLiteral("radio"), kRadioColumns);
}
QStringList listsOf(const QString& path) {
    return readRows(path, QStringLiteral("address"), {QStringLiteral("address")});
}
QStringList itemsOf(const QString& path) {
    return readRows(path, QStringLiteral("time"), kTimeColumns);
}
const QStringList kRecordColumns{QStringLiteral("radioname"), QStringLiteral("starttm"),
                                 QStringLiteral("startdate"), QStringLiteral("minutes"),
                                 QStringLiteral("sound")};
// A catalogue made before the player's schedule had tables of its own.
bool dropScheduleTables(const QString& path) {
    return onDatabase(path, [](QSqlDatabase& db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("DROP TABLE recordtime")) &&
               query.exec(QStringLiteral("DROP TABLE fadein"));
    });
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every value of `select` as its storage class and its exact bytes (a real by all its digits).
QStringList typedValues(const QString& path, const QString& select) {
    QStringList values;
    onDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT typeof(v), v, hex(v) FROM (%1)").arg(select)))
            return false;
        while (query.next()) {
            const QString type = query.value(0).toString();
            values << type + QLatin1Char(':') +
                          (type == QLatin1String("real")
                               ? QString::number(query.value(1).toDouble(), 'g', 17)
                               : query.value(2).toString());
        }
        return true;
    });
    return values;
}

// Byte 18 of the header: 1 in rollback-journal mode, 2 in WAL mode.
int headerVersion(const QString& path) {
    const QByteArray header = kit::readFile(path).left(20);
    return header.size() == 20 ? header.at(18) : 0;
}

const QStringList kSideFiles{QStringLiteral("radio.mdb-wal"), QStringLiteral("radio.mdb-shm"),
                             QStringLiteral("radio.mdb-journal")};
}  // namespace

class CatalogueMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void merge_data();
    void merge();
    void installKeepsUserWork();
    void failureLeavesCatalogueUntouched_data();
    void failureLeavesCatalogueUntouched();
    void fullDiskLeavesCatalogueUntouched_data();
    void fullDiskLeavesCatalogueUntouched();
    void userTablesAreKept_data();
    void userTablesAreKept();
    void valuesKeepTypeAndBytes();
    void leftoversBesideInstalled_data();
    void leftoversBesideInstalled();
};

void CatalogueMerge::merge_data() {
    QTest::addColumn<bool>("withBase");
    QTest::addColumn<QStringList>("mineStations");
    QTest::addColumn<QStringList>("theirStations");
    QTest::addColumn<QStringList>("mergedStations");
    QTest::addColumn<QStringList>("mineLists");
    QTest::addColumn<QStringList>("theirLists");
    QTest::addColumn<QStringList>("mergedLists");
    QTest::addColumn<QStringList>("mineItems");
    QTest::addColumn<QStringList>("theirItems");
    QTest::addColumn<QList<int>>("kept");  // stations, lists, items

    const QStringList v = kVendorStations;
    const QStringList l = kVendorLists;
    const QString jazzMoved = QStringLiteral(
        "Jazz24|http://127.0.0.1/jazz-new|Windows Media "
        "Play|爵士");
    const QString jazzByUser = QStringLiteral("Jazz24|http://127.0.0.1/jazz-mine|Realplay|爵士");
    const QString vendorNew = QStringLiteral("新电台|http://127.0.0.1/new|Windows Media Play|音乐");

    QTest::newRow("nothing changed") << true << v << v << v << l << l << l << QStringList()
                                     << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("user added a station and its list")
        << true << (v + QStringList{kMine}) << v << (v + QStringList{kMine})
        << (l + QStringList{QStringLiteral("我的列表")}) << l
        << (l + QStringList{QStringLiteral("我的列表")}) << QStringList() << QStringList()
        << QList<int>{1, 1, 0};
    QTest::newRow("user added a station in no list, empty and NULL cells")
        << true << (v + QStringList{QStringLiteral("无列表电台|http://127.0.0.1/x|<null>|")}) << v
        << (v + QStringList{QStringLiteral("无列表电台|http://127.0.0.1/x|<null>|")}) << l << l << l
        << QStringList() << QStringList() << QList<int>{1, 0, 0};
    QTest::newRow("user deleted a vendor station")
        << true << without(v, kRadio1) << v << without(v, kRadio1) << l << l << l << QStringList()
        << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("user deleted a station the vendor changed")
        << true << without(v, kJazz) << with(v, kJazz, jazzMoved) << without(v, kJazz) << l << l
        << l << QStringList() << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("user changed a station")
        << true << with(v, kJazz, jazzByUser) << v << (without(v, kJazz) << jazzByUser) << l << l
        << l << QStringList() << QStringList() << QList<int>{1, 0, 0};
    QTest::newRow("vendor added a station")
        << true << v << (v + QStringList{vendorNew}) << (v + QStringList{vendorNew}) << l << l << l
        << QStringList() << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("vendor removed a station")
        << true << v << without(v, kRadio1) << without(v, kRadio1) << l << l << l << QStringList()
        << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("vendor changed a station the user left alone")
        << true << v << with(v, kJazz, jazzMoved) << with(v, kJazz, jazzMoved) << l << l << l
        << QStringList() << QStringList() << QList<int>{0, 0, 0};
    QTest::newRow("both changed the same station: the user's wins")
        << true << with(v, kJazz, jazzByUser) << with(v, kJazz, jazzMoved)
        << (without(v, kJazz) << jazzByUser) << l << l << l << QStringList() << QStringList()
        << QList<int>{1, 0, 0};
    QTest::newRow("both made the same change")
        << true << with(v, kJazz, jazzMoved) << with(v, kJazz, jazzMoved)
        << with(v, kJazz, jazzMoved) << l << l << l << QStringList() << QStringList()
        << QList<int>{0, 0, 0};
    QTest::newRow("user changed a station the vendor removed")
        << true << with(v, kJazz, jazzByUser) << without(v, kJazz)
        << (without(v, kJazz) << jazzByUser) << l << l << l << QStringList() << QStringList()
        << QList<int>{1, 0, 0};
    QTest::newRow("user renamed a vendor station")
        << true
        << with(v, kJazz, QStringLiteral("爵士24|http://127.0.0.1/jazz|Windows Media Play|爵士"))
        << v
        << (without(v, kJazz) << QStringLiteral(
                "爵士24|http://127.0.0.1/jazz|Windows Media Play|爵士"))
        << l << l << l << QStringList() << QStringList() << QList<int>{1, 0, 0};
    QTest::newRow("a rename in letter case stays one station")
        << true
        << with(v, kRadio1,
                QStringLiteral("bbc radio 1|http://127.0.0.1/r1|Windows Media Play|音乐"))
        << v
        << (without(v, kRadio1) << QStringLiteral(
                "bbc radio 1|http://127.0.0.1/r1|Windows Media Play|音乐"))
        << l << l << l << QStringList() << QStringList() << QList<int>{1, 0, 0};
    QTest::newRow("user added a second stream under a vendor name")
        << true << (v + QStringList{QStringLiteral("Jazz24|http://127.0.0.1/jazz-2|Realplay|爵士")})
        << with(v, kJazz, jazzMoved)
        << (without(v, kJazz) << kJazz
                              << QStringLiteral("Jazz24|http://127.0.0.1/jazz-2|Realplay|爵士"))
        << l << l << l << QStringList() << QStringList() << QList<int>{2, 0, 0};
    // The rows of one name compare as a set: the same two streams in another order are no
    // change of the user's.
    const QString jazz2 = QStringLiteral("Jazz24|http://127.0.0.1/jazz-2|Realplay|爵士");
    QTest::newRow("the same streams of a name in another order")
        << true << (v + QStringList{jazz2}) << (with(v, kJazz, jazz2) << kJazz)
        << (with(v, kJazz, jazz2) << kJazz) << l << l << l << QStringList() << QStringList()
        << QList<int>{0, 0, 0};
    QTest::newRow("lists: user added and deleted one, vendor added one")
        << true << v << v << v << (without(l, QStringLiteral("爵士")) << QStringLiteral("我的列表"))
        << (l + QStringList{QStringLiteral("新闻")})
        << QStringList{QStringLiteral("中文电台"), QStringLiteral("音乐"), QStringLiteral("新闻"),
                       QStringLiteral("我的列表")}
        << QStringList() << QStringList() << QList<int>{0, 1, 0};
    const QString quoted = QStringLiteral(
        "It's \"电台\" '之声'|http://127.0.0.1/q?a='1'|Windows Media Play|\"引号\"列表'");
    QTest::newRow("names with quotes and CJK")
        << true << (v + QStringList{quoted}) << v << (v + QStringList{quoted})
        << (l + QStringList{QStringLiteral("\"引号\"列表'")}) << l
        << (l + QStringList{QStringLiteral("\"引号\"列表'")})
        << QStringList{QStringLiteral("07:00:00|It's \"电台\" '之声'|'起床' \"闹钟\"")}
        << QStringList() << QList<int>{1, 1, 1};
    QTest::newRow("every schedule item kept, the vendor's not taken")
        << true << (v + QStringList{kMine}) << v << (v + QStringList{kMine}) << l << l << l
        << QStringList{QStringLiteral("07:00:00|我的电台|起床"),
                       QStringLiteral("22:30:00|BBC Radio 1|睡前"),
                       QStringLiteral("22:30:00|Jazz24|睡前")}
        << QStringList{QStringLiteral("08:00:00|中国之声|厂商的项目")} << QList<int>{1, 0, 3};
    QTest::newRow("schedule item of a station the vendor removed")
        << true << v << without(v, kJazz) << without(v, kJazz) << l << l << l
        << QStringList{QStringLiteral("21:00:00|Jazz24|爵士时间")} << QStringList()
        << QList<int>{0, 0, 1};
    // Without a base an edit cannot be told from the vendor's original, nor a deletion from a
    // vendor addition: every row of the user's is kept, and what the user lacks comes back.
    QTest::newRow("missing base keeps every user row")
        << false << (with(without(v, kRadio1), kJazz, jazzByUser) << kMine)
        << (with(with(v, kRadio1,
                      QStringLiteral("BBC Radio 1|http://127.0.0.1/r1-new|Windows "
                                     "Media Play|音乐")),
                 kJazz, jazzMoved)
            << vendorNew)
        << QStringList{kZgzs,
                       QStringLiteral(
                           "BBC Radio 1|http://127.0.0.1/r1-new|Windows Media Play|音乐"),
                       vendorNew, jazzByUser, kMine}
        << (l + QStringList{QStringLiteral("我的列表")}) << l
        << (l + QStringList{QStringLiteral("我的列表")})
        << QStringList{QStringLiteral("07:00:00|我的电台|起床")} << QStringList()
        << QList<int>{2, 1, 1};
}

void CatalogueMerge::merge() {
    QFETCH(bool, withBase);
    QFETCH(QStringList, mineStations);
    QFETCH(QStringList, theirStations);
    QFETCH(QStringList, mergedStations);
    QFETCH(QStringList, mineLists);
    QFETCH(QStringList, theirLists);
    QFETCH(QStringList, mergedLists);
    QFETCH(QStringList, mineItems);
    QFETCH(QStringList, theirItems);
    QFETCH(QList<int>, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("base.mdb"));
    const QString mine = dir.filePath(QStringLiteral("mine.mdb"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.mdb"));
    const QString merged = dir.filePath(QStringLiteral("merged.mdb"));
    if (withBase)
        QVERIFY(makeCatalogue(base, kVendorStations, kVendorLists, {}, QStringLiteral("6.04")));
    QVERIFY(makeCatalogue(mine, mineStations, mineLists, mineItems, QStringLiteral("6.04")));
    QVERIFY(makeCatalogue(theirs, theirStations, theirLists, theirItems, QStringLiteral("6.05")));
    const QByteArray mineBefore = kit::readFile(mine);
    const QByteArray baseBefore = kit::readFile(base);
    const QByteArray theirsBefore = kit::readFile(theirs);

    const updater::MergeResult result = updater::mergeCatalogue(base, mine, theirs, merged);
    QVERIFY2(result.ok, qPrintable(result.why));
    QCOMPARE(stationsOf(merged), mergedStations);
    QCOMPARE(listsOf(merged), mergedLists);
    QCOMPARE(itemsOf(merged), mineItems);
    QCOMPARE(kit::stationDatabaseVersion(merged), QStringLiteral("6.05"));
    QCOMPARE((QList<int>{result.kept.stations, result.kept.lists, result.kept.items}), kept);
    // Only the output is written.
    QCOMPARE(kit::readFile(mine), mineBefore);
    QCOMPARE(kit::readFile(base), baseBefore);
    QCOMPARE(kit::readFile(theirs), theirsBefore);
    QCOMPARE(filesIn(dir.path()).size(), withBase ? 4 : 3);
}

void CatalogueMerge::installKeepsUserWork() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString vendorCopy = dir.filePath(QStringLiteral("radio.vendor.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    QVERIFY(makeCatalogue(vendorCopy, kVendorStations, kVendorLists, {}, QStringLiteral("6.04")));
    QVERIFY(makeCatalogue(installed, kVendorStations + QStringList{kMine},
                          kVendorLists + QStringList{QStringLiteral("我的列表")},
                          {QStringLiteral("07:00:00|我的电台|起床")}, QStringLiteral("6.04")));
    QVERIFY(QFile::setPermissions(
        installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QFile::Permissions permissions = QFile::permissions(installed);
    const QString vendorNew = QStringLiteral("新电台|http://127.0.0.1/new|Windows Media Play|音乐");
    QVERIFY(makeCatalogue(download, kVendorStations + QStringList{vendorNew}, kVendorLists, {},
                          QStringLiteral("6.05")));
    const QByteArray downloaded = kit::readFile(download);

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY2(result.ok, qPrintable(result.why));
    QCOMPARE(stationsOf(installed), (kVendorStations + QStringList{vendorNew, kMine}));
    QCOMPARE(listsOf(installed), kVendorLists + QStringList{QStringLiteral("我的列表")});
    QCOMPARE(itemsOf(installed), QStringList{QStringLiteral("07:00:00|我的电台|起床")});
    QCOMPARE(kit::stationDatabaseVersion(installed), QStringLiteral("6.05"));
    QCOMPARE(QFile::permissions(installed), permissions);
    // The download is the next merge's base, and nothing else is left.
    QCOMPARE(kit::readFile(vendorCopy), downloaded);
    QCOMPARE(filesIn(dir.path()),
             (QStringList{QStringLiteral("radio.mdb"), QStringLiteral("radio.vendor.mdb")}));
}

void CatalogueMerge::failureLeavesCatalogueUntouched_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("downloadAtFault");
    QTest::newRow("download lacks a column") << "column" << true;
    QTest::newRow("download is not a database") << "garbage download" << true;
    QTest::newRow("installed file is not a database") << "garbage installed" << false;
    // A vendor file that refuses the user's rows: the merge fails after the copy was made.
    QTest::newRow("the user's rows are refused mid-way") << "abort" << false;
    // One that drops them silently: only the check of the merged file finds it.
    QTest::newRow("the user's rows vanish") << "ignore" << false;
    // One that keeps the bytes of the user's text but makes them a BLOB: only a check by type
    // finds it.
    QTest::newRow("the user's values change type") << "retype" << false;
}

void CatalogueMerge::failureLeavesCatalogueUntouched() {
    QFETCH(QString, fault);
    QFETCH(bool, downloadAtFault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString vendorCopy = dir.filePath(QStringLiteral("radio.vendor.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    QVERIFY(makeCatalogue(vendorCopy, kVendorStations, kVendorLists, {}, QStringLiteral("6.04")));
    if (fault == QLatin1String("garbage installed"))
        QVERIFY(kit::writeFile(installed, "my stations, not SQLite\n"));
    else
        QVERIFY(makeCatalogue(installed, kVendorStations + QStringList{kMine}, kVendorLists,
                              {QStringLiteral("07:00:00|我的电台|起床")}, QStringLiteral("6.04")));
    QString extra;
    if (fault == QLatin1String("column"))
        extra = QStringLiteral("ALTER TABLE radio DROP COLUMN media");
    else if (fault == QLatin1String("abort") || fault == QLatin1String("ignore"))
        extra = QStringLiteral(
                    "CREATE TRIGGER refuse BEFORE INSERT ON time BEGIN SELECT "
                    "RAISE(%1); END")
                    .arg(fault == QLatin1String("abort") ? QStringLiteral("ABORT, 'no'")
                                                         : QStringLiteral("IGNORE"));
    if (fault == QLatin1String("retype"))
        extra = QStringLiteral(
            "CREATE TRIGGER retype AFTER INSERT ON time BEGIN UPDATE time SET name = "
            "CAST(name AS BLOB) WHERE rowid = new.rowid; END");
    if (fault == QLatin1String("garbage download"))
        QVERIFY(kit::writeFile(download, QByteArray(8192, 'x')));
    else
        QVERIFY(makeCatalogue(download, kVendorStations, kVendorLists, {}, QStringLiteral("6.05"),
                              extra));
    const QByteArray installedBefore = kit::readFile(installed);
    const QByteArray vendorBefore = kit::readFile(vendorCopy);
    const QStringList filesBefore = filesIn(dir.path());

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY(!result.ok);
    QVERIFY(!result.why.isEmpty());
    QCOMPARE(result.downloadAtFault, downloadAtFault);
    QCOMPARE(kit::readFile(installed), installedBefore);
    QCOMPARE(kit::readFile(vendorCopy), vendorBefore);
    QCOMPARE(filesIn(dir.path()), filesBefore);  // the download stays its caller's to remove
}

void CatalogueMerge::fullDiskLeavesCatalogueUntouched_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("problem");
    QTest::newRow("no room for the bytes")
        << QByteArray("size=160k") << int(updater::UpdateProblem::DiskFull);
    // Room for the bytes, none for one more file.
    QTest::newRow("no inode for the merged file")
        << QByteArray("size=2m,nr_inodes=32") << int(updater::UpdateProblem::NoInodes);
}

void CatalogueMerge::fullDiskLeavesCatalogueUntouched() {
    QFETCH(QByteArray, options);
    QFETCH(int, problem);
    // A folder on a small file system with room for the catalogues but not for the merged copy.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray target = QFile::encodeName(dir.path());
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const auto unmount = qScopeGuard([&] { ::umount2(target.constData(), MNT_DETACH); });
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    QVERIFY(makeCatalogue(installed, QStringList{kMine}, {},
                          {QStringLiteral("07:00:00|我的电台|起床")}, QStringLiteral("6.04")));
    // A download as large as the room left allows, so its copy cannot fit.
    QStringList many;
    for (int i = 0; i < 1200; ++i)
        many << QStringLiteral("电台%1|http://127.0.0.1/%1|Windows Media Play|音乐").arg(i);
    QVERIFY(makeCatalogue(download, many, kVendorLists, {}, QStringLiteral("6.05")));
    const qint64 used = QFileInfo(installed).size() + QFileInfo(download).size();
    QVERIFY2(used < 160 * 1024 && 2 * QFileInfo(download).size() > 160 * 1024,
             qPrintable(QStringLiteral("sizes %1 / %2").arg(used).arg(QFileInfo(download).size())));
    if (problem == int(updater::UpdateProblem::NoInodes)) {
        // Every inode left goes to empty files in a folder of their own.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fill")));
        for (int i = 0;
             QFile(dir.filePath(QStringLiteral("fill/%1").arg(i))).open(QIODevice::WriteOnly); ++i)
            QVERIFY(i < 64);
    }
    const QByteArray installedBefore = kit::readFile(installed);

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY(!result.ok);
    QVERIFY(!result.downloadAtFault);
    QCOMPARE(int(result.problem), problem);
    QCOMPARE(kit::readFile(installed), installedBefore);
    QCOMPARE(filesIn(dir.path()),
             (QStringList{QStringLiteral(".radio.mdb.Ab12Cd.part"), QStringLiteral("radio.mdb")}));
}

// The player's own tables beside the four (scheduled recordings, gentle starts) come through an
// update whole, whether the download has them or not; an older install without them leaves the
// download's as they are.
void CatalogueMerge::userTablesAreKept_data() {
    QTest::addColumn<bool>("mineHasThem");
    QTest::addColumn<bool>("theirsHaveThem");
    QTest::addColumn<QStringList>("recordings");
    QTest::addColumn<QStringList>("fades");
    const QStringList mine{QStringLiteral("我的电台|07:30||60|0"),
                           QStringLiteral("中国之声|23:30|2026-12-31|90|1")};
    const QStringList fade{QStringLiteral("起床|30")};
    QTest::newRow("both have the tables") << true << true << mine << fade;
    QTest::newRow("a download without them") << true << false << mine << fade;
    QTest::newRow("an install without them") << false << true << QStringList() << QStringList();
}

void CatalogueMerge::userTablesAreKept() {
    QFETCH(bool, mineHasThem);
    QFETCH(bool, theirsHaveThem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    const QString item = QStringLiteral("07:00:00|我的电台|起床");
    QVERIFY(makeCatalogue(installed, kVendorStations + QStringList{kMine}, kVendorLists, {item},
                          QStringLiteral("6.04")));
    if (!mineHasThem) {
        QVERIFY(dropScheduleTables(installed));
    } else {
        QVERIFY(onDatabase(installed, [](QSqlDatabase& db) {
            return insertRows(db, QStringLiteral("recordtime"), kRecordColumns,
                              {QStringLiteral("我的电台|07:30||60|0"),
                               QStringLiteral("中国之声|23:30|2026-12-31|90|1")}) &&
                   insertRows(db, QStringLiteral("fadein"),
                              {QStringLiteral("name"), QStringLiteral("seconds")},
                              {QStringLiteral("起床|30")});
        }));
    }
    // A download made before the tables existed, or a vendor row that is not the user's.
    QVERIFY(makeCatalogue(download, kVendorStations, kVendorLists, {}, QStringLiteral("6.05")));
    if (!theirsHaveThem) QVERIFY(dropScheduleTables(download));
    if (theirsHaveThem && mineHasThem)
        QVERIFY(onDatabase(download, [](QSqlDatabase& db) {
            return insertRows(db, QStringLiteral("recordtime"), kRecordColumns,
                              {QStringLiteral("厂商|08:00||5|1")});
        }));

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY2(result.ok, qPrintable(result.why));
    QTEST(readRows(installed, QStringLiteral("recordtime"), kRecordColumns), "recordings");
    QTEST(readRows(installed, QStringLiteral("fadein"),
                   {QStringLiteral("name"), QStringLiteral("seconds")}),
          "fades");
    QCOMPARE(itemsOf(installed), QStringList{item});
    QCOMPARE(stationsOf(installed), kVendorStations + QStringList{kMine});
    QCOMPARE(kit::stationDatabaseVersion(installed), QStringLiteral("6.05"));
    QCOMPARE(filesIn(dir.path()),
             (QStringList{QStringLiteral("radio.mdb"), QStringLiteral("radio.vendor.mdb")}));
}

// Integers, reals, BLOBs (an empty one too), NULL and text that reads like a number come through
// an update as SQLite held them, in the catalogue's tables and in the user's own.
void CatalogueMerge::valuesKeepTypeAndBytes() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    const QString values = QStringLiteral(
        "(42), (-9223372036854775808), (0.1), (1e300), (-0.0), (x'00ff00'), (x''), (NULL), "
        "('007'), ('1.50'), (''), ('中文')");
    QVERIFY(makeCatalogue(installed, kVendorStations, kVendorLists, {}, QStringLiteral("6.04"),
                          QStringLiteral("CREATE TABLE own (v)")));
    QVERIFY(onDatabase(installed, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("INSERT INTO own VALUES ") + values) &&
               query.exec(
                   QStringLiteral("INSERT INTO radio VALUES ('二进制', x'00ff', 'Realplay', x''), "
                                  "('空', '', NULL, '0012')")) &&
               query.exec(QStringLiteral("INSERT INTO time VALUES ('07:00:00', '空', x'')"));
    }));
    QVERIFY(makeCatalogue(download, kVendorStations, kVendorLists, {}, QStringLiteral("6.05")));
    const QString ownValues = QStringLiteral("SELECT v FROM own ORDER BY rowid");
    const QString stationValues = QStringLiteral(
        "SELECT v FROM (SELECT rowid AS r, 1 AS c, url AS v FROM radio UNION ALL SELECT rowid, "
        "2, media FROM radio UNION ALL SELECT rowid, 3, address FROM radio UNION ALL SELECT "
        "rowid, 4, name FROM time) ORDER BY r, c");
    const QStringList ownBefore = typedValues(installed, ownValues);
    QCOMPARE(ownBefore.size(), 12);
    QVERIFY(ownBefore.contains(QStringLiteral("blob:")));
    QVERIFY(ownBefore.contains(QStringLiteral("null:")));
    QVERIFY(ownBefore.contains(QStringLiteral("integer:3432")));
    const QStringList stationsBefore = typedValues(installed, stationValues);

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY2(result.ok, qPrintable(result.why));
    QCOMPARE(result.kept.otherRows, 12);
    QCOMPARE(typedValues(installed, ownValues), ownBefore);
    QCOMPARE(typedValues(installed, stationValues), stationsBefore);
}

void CatalogueMerge::leftoversBesideInstalled_data() {
    QTest::addColumn<QString>("leftover");
    QTest::newRow("WAL of a writer that died") << "wal";
    QTest::newRow("hot rollback journal") << "journal";
    QTest::newRow("WAL left beside a file in rollback mode") << "stale wal";
    QTest::newRow("WAL-mode download and no installed file") << "wal download";
}

// Whatever a writer left beside radio.mdb, the update installs one consistent file in
// rollback-journal mode with nothing beside it, holding everything that was committed.
void CatalogueMerge::leftoversBesideInstalled() {
    QFETCH(QString, leftover);
    QTemporaryDir dir;
    QTemporaryDir work;
    QVERIFY(dir.isValid() && work.isValid());
    const QString installed = dir.filePath(QStringLiteral("radio.mdb"));
    const QString download = dir.filePath(QStringLiteral(".radio.mdb.Ab12Cd.part"));
    const QString scratch = work.filePath(QStringLiteral("radio.mdb"));
    const QString walRow = QStringLiteral("WAL里的电台|http://127.0.0.1/wal|Realplay|我的列表");
    QVERIFY(makeCatalogue(download, kVendorStations, kVendorLists, {}, QStringLiteral("6.05")));
    QStringList expected = kVendorStations;
    updater::SettleResult settled;
    if (leftover == QLatin1String("wal")) {
        QVERIFY(makeCatalogue(scratch, kVendorStations + QStringList{kMine}, kVendorLists, {},
                              QStringLiteral("6.04")));
        QVERIFY(kit::crashedWriter(
            scratch,
            {QStringLiteral("PRAGMA journal_mode = WAL"),
             QStringLiteral("PRAGMA wal_autocheckpoint = 0"),
             QStringLiteral("INSERT INTO radio VALUES ('WAL里的电台', 'http://127.0.0.1/wal', "
                            "'Realplay', '我的列表')")},
            installed));
        QVERIFY(QFileInfo(installed + QStringLiteral("-wal")).size() > 0);
        QCOMPARE(headerVersion(installed), 2);
        expected << kMine << walRow;
    } else if (leftover == QLatin1String("journal")) {
        QVERIFY(makeCatalogue(scratch, kVendorStations + QStringList{kMine}, kVendorLists, {},
                              QStringLiteral("6.04")));
        // A transaction larger than the page cache writes into the file before it commits.
        QVERIFY(kit::crashedWriter(
            scratch,
            {QStringLiteral("PRAGMA cache_size = 10"), QStringLiteral("BEGIN"),
             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 3000) INSERT INTO radio SELECT '未提交' || i, "
                            "hex(randomblob(200)), 'Realplay', '音乐' FROM n")},
            installed));
        QVERIFY(QFileInfo(installed + QStringLiteral("-journal")).size() > 0);
        expected << kMine;
    } else if (leftover == QLatin1String("stale wal")) {
        // What an older updater left: the old file's WAL beside the new file.
        QVERIFY(makeCatalogue(scratch, kVendorStations, kVendorLists, {}, QStringLiteral("6.03")));
        QVERIFY(kit::crashedWriter(
            scratch,
            {QStringLiteral("PRAGMA journal_mode = WAL"),
             QStringLiteral("PRAGMA wal_autocheckpoint = 0"), QStringLiteral("DELETE FROM radio"),
             QStringLiteral("DROP TABLE address")},
            work.filePath(QStringLiteral("old.mdb"))));
        QVERIFY(makeCatalogue(installed, kVendorStations + QStringList{kMine}, kVendorLists, {},
                              QStringLiteral("6.04")));
        QVERIFY(QFile::copy(work.filePath(QStringLiteral("old.mdb-wal")),
                            installed + QStringLiteral("-wal")));
        QCOMPARE(headerVersion(installed), 1);
        expected << kMine;
    } else {
        QVERIFY(onDatabase(download, [](QSqlDatabase& db) {
            return QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        }));
        QCOMPARE(headerVersion(download), 2);
    }

    const updater::MergeResult result = updater::installCatalogue(dir.path(), download);
    QVERIFY2(result.ok, qPrintable(result.why));
    QCOMPARE(filesIn(dir.path()),
             (QStringList{QStringLiteral("radio.mdb"), QStringLiteral("radio.vendor.mdb")}));
    QCOMPARE(headerVersion(installed), 1);
    QCOMPARE(stationsOf(installed), expected);
    QCOMPARE(listsOf(installed), kVendorLists);
    QCOMPARE(
        kit::runTool(QStringLiteral("sqlite3"),
                     {installed, QStringLiteral("PRAGMA integrity_check; PRAGMA journal_mode")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{QStringLiteral("ok"), QStringLiteral("delete")}));
    QCOMPARE(filesIn(dir.path()).size(), 2);  // the check above left nothing either
}

QTEST_GUILESS_MAIN(CatalogueMerge)
#include "tst_catalogue_merge.moc"
