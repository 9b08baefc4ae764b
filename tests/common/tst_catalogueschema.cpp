// The station database's one schema and its migrations, on real SQLite files: an old file gets the
// player's tables once, a current one is not written, a newer one is left as it is.
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "catalogueschema.h"
#include "scopedconnection.h"

namespace {

// Runs one statement on its own query and reports only whether it succeeded. The driver's error
// text is dropped, so a failing setup statement shows up only as a failed QVERIFY.
bool exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql);
}

int userVersion(QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

// Names are lowercased and sorted, so the contains() checks hold whatever case a file's CREATE
// statements used.
QStringList tablesOf(QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table' ORDER BY 1"));
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
}

// SQLite's data_version, as read on one connection, changes only when another connection commits
// to the same file. The test reads it before and after a repeat migrate to prove that nothing was
// written.
int dataVersion(QSqlDatabase& db) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toInt() : -1;
}

}  // namespace

class TestCatalogueSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void schemaNamesTheStoredTables();
    void migratesOnlyWhenBehind_data();
    void migratesOnlyWhenBehind();
};

// Stored files stay compatible: the same tables and columns as every earlier release.
void TestCatalogueSchema::schemaNamesTheStoredTables() {
    // The old files in the other test are built from exactly these four tables. The player's
    // recordtime and fadein come only in tables().
    QCOMPARE(zuno::schema::catalogueTables(), QStringList({"radio", "address", "time", "ver"}));
    QCOMPARE(zuno::schema::tables(),
             QStringList({"radio", "address", "time", "ver", "recordtime", "fadein"}));
    QCOMPARE(zuno::schema::columns(QStringLiteral("radio")),
             QStringList({"name", "url", "media", "address"}));
    // The uppercase name shows that columns() finds a table regardless of case. An unknown name
    // yields an empty list rather than an error.
    QCOMPARE(zuno::schema::columns(QStringLiteral("TIME")),
             QStringList({"starttm", "radioname", "name"}));
    QCOMPARE(zuno::schema::columns(QStringLiteral("recordtime")),
             QStringList({"radioname", "starttm", "startdate", "minutes", "sound"}));
    QVERIFY(zuno::schema::columns(QStringLiteral("nosuch")).isEmpty());
    // The version stamp is required to be the final statement, so a file is marked current only
    // after every statement before it.
    QVERIFY(zuno::schema::statements().last().contains(
        QStringLiteral("user_version = %1").arg(zuno::schema::currentVersion())));
}

void TestCatalogueSchema::migratesOnlyWhenBehind_data() {
    // The setup text is split on ';' and each part is run, so no single statement may contain a
    // semicolon.
    QTest::addColumn<QString>("setup");  // statements after the four catalogue tables
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("versionAfter");  // -1: the program's current version
    QTest::addColumn<bool>("playerTables");
    const int migrated = int(zuno::schema::Outcome::Migrated);
    // An empty setup leaves a version-0 file holding only the catalogue tables. Migrating must add
    // both player tables and stamp the current version.
    QTest::newRow("old file without the player's tables") << QString() << migrated << -1 << true;
    // An older player created the tables on every connection without a version.
    QTest::newRow("old file that has them already")
        << QStringLiteral(
               "CREATE TABLE recordtime (radioname, starttm, startdate, minutes, "
               "sound);CREATE TABLE fadein (name, seconds)")
        << migrated << -1 << true;
    // With user_version at 99, above the program's own version, migrate reports Newer, leaves 99
    // in place and creates neither player table.
    QTest::newRow("newer file: never downgraded")
        << QStringLiteral("PRAGMA user_version = 99") << int(zuno::schema::Outcome::Newer) << 99
        << false;
}

void TestCatalogueSchema::migratesOnlyWhenBehind() {
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, versionAfter);
    QFETCH(bool, playerTables);
    // The -1 in the data is resolved here, so the rows need not spell out the current version.
    if (versionAfter < 0) versionAfter = zuno::schema::currentVersion();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("radio.mdb"));
    {
        // The driver creates the file only through a connection that is not ours.
        QSqlDatabase make = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "make");
        make.setDatabaseName(path);
        QVERIFY(make.open());
        // Each table gets untyped columns, for example "CREATE TABLE radio
        // (name,url,media,address)".
        for (const QString& t : zuno::schema::catalogueTables())
            QVERIFY(exec(make, QStringLiteral("CREATE TABLE %1 (%2)")
                                   .arg(t, zuno::schema::columns(t).join(QLatin1Char(',')))));
        // This is one user row, read back after migrating to show that existing data survives.
        QVERIFY(exec(make, QStringLiteral("INSERT INTO radio (name) VALUES ('mine')")));
        for (const QString& s : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            QVERIFY(exec(make, s));
        make.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));

    zuno::ScopedConnection connection(path, QString(), QStringLiteral("test"));
    QVERIFY2(connection.isOpen(), qPrintable(connection.error()));
    QSqlDatabase& db = connection.db();
    QString why;
    // In every row the reason string must stay empty, Newer included, so a newer file counts as an
    // outcome and not as an error.
    QCOMPARE(int(zuno::schema::migrate(db, &why)), outcome);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(userVersion(db), versionAfter);
    QCOMPARE(tablesOf(db).contains(QStringLiteral("recordtime")), playerTables);
    QCOMPARE(tablesOf(db).contains(QStringLiteral("fadein")), playerTables);
    QSqlQuery rows(db);
    QVERIFY(rows.exec(QStringLiteral("SELECT name FROM radio")) && rows.next());
    QCOMPARE(rows.value(0).toString(), QStringLiteral("mine"));
    // Releases the open SELECT before the other connections read the file.
    rows.finish();

    // Opened again, the file is not written: nothing changes it from another connection.
    zuno::ScopedConnection watcher(path, QString(), QStringLiteral("watcher"));
    QVERIFY(watcher.isOpen());
    // The baseline is taken after the watcher opens and before the second migrate, so only that
    // migrate can change it.
    const int before = dataVersion(watcher.db());
    zuno::ScopedConnection again(path, QString(), QStringLiteral("again"));
    QVERIFY(again.isOpen());
    const auto second = zuno::schema::migrate(again.db());
    // After the first run the file is either current or, in the 99 row, still newer. Either
    // outcome must leave the file unwritten.
    QVERIFY(second == zuno::schema::Outcome::Current || second == zuno::schema::Outcome::Newer);
    QCOMPARE(dataVersion(watcher.db()), before);
}

QTEST_GUILESS_MAIN(TestCatalogueSchema)
#include "tst_catalogueschema.moc"
