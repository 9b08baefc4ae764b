// The station database on a real SQLite file: lookups, changes, quotes inside values, letter
// case, a missing file and a file that is not a station database.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "catalogue.h"
#include "library/stationstore.h"
#include "lockholder.h"
#include "playback/medianames.h"

// Declared before the first use below, or a release build sees the type used before declared.
Q_DECLARE_METATYPE(StationStore::Health)

namespace {
const QString kWmp = medianames::windowsMedia();

QByteArray digestOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
}  // namespace

class TestStationStore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

private Q_SLOTS:
    void init() {
        QVERIFY(fixtures::makeCatalogue(
            path(),
            {{QStringLiteral("Alpha"), QStringLiteral("http://a/1"), kWmp, QStringLiteral("新闻")},
             {QStringLiteral("贝塔"), QStringLiteral("http://b/2"), medianames::realplay(),
              QString()}},
            {QStringLiteral("新闻"), QStringLiteral("音乐")}, {QStringLiteral("1.0")}));
    }

    void queriesReturnRowsInStoredOrder() {
        const StationStore store(path());
        QCOMPARE(store.check(), StationStore::Health::Readable);
        QCOMPARE(store.stationNames().value(), (QStringList{"Alpha", "贝塔"}));
        QCOMPARE(store.listNames().value(), (QStringList{"新闻", "音乐"}));
        QCOMPARE(store.stationNamesInList(QStringLiteral("新闻")).value(), QStringList{"Alpha"});
        QCOMPARE(store.stationNamesInList(QStringLiteral("音乐")).value(), QStringList{});
        const auto beta = store.findStation(QStringLiteral("贝塔"));
        QVERIFY(beta);
        QCOMPARE(beta->media, medianames::realplay());
        QVERIFY(beta->address.isEmpty());
    }

    // Quotes used to end the statement early; now they are characters like any other.
    void valuesWithQuotesAreStoredAndFound_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("apostrophe") << QStringLiteral("Rock'n'Roll FM");
        QTest::newRow("double quote") << QStringLiteral("The \"Best\" Radio");
        QTest::newRow("both and a semicolon") << QStringLiteral("a'\"; drop table radio; --");
        QTest::newRow("spaces only") << QStringLiteral("   ");
    }
    void valuesWithQuotesAreStoredAndFound() {
        QFETCH(QString, name);
        const StationStore store(path());
        const QString url = QStringLiteral("http://q/") + name;
        QVERIFY(store.insertStation({name, url, kWmp, name}));
        QVERIFY(store.insertList(name));
        QVERIFY(store.hasStationWithUrl(url));
        QVERIFY(store.hasList(name));
        QCOMPARE(store.findStation(name)->url, url);
        QCOMPARE(store.stationNamesInList(name).value(), QStringList{name});
        QVERIFY(store.insertTimeItem({QStringLiteral("08:00:00"), name, name}));
        QCOMPARE(store.findTimeItem(name)->radioname, name);
        QVERIFY(store.deleteStations(name));
        QVERIFY(store.deleteList(name));
        QVERIFY(store.deleteTimeItems(name));
        QVERIFY(!store.findStation(name));
        QCOMPARE(store.stationNames()->size(), 2);  // nothing else was touched
    }

    // Names compare without regard to case, as the catalogue always has.
    void namesCompareWithoutCase() {
        const StationStore store(path());
        QVERIFY(store.hasList(QStringLiteral("新闻")));
        QVERIFY(store.findStation(QStringLiteral("ALPHA")));
        QVERIFY(store.hasStationWithUrl(QStringLiteral("HTTP://A/1")));
        QVERIFY(
            store.insertStation({QStringLiteral("alpha"), QStringLiteral("http://a/3"), kWmp, {}}));
        QVERIFY(store.deleteStations(QStringLiteral("ALPHA")));  // removes both of that name
        QCOMPARE(store.stationNames().value(), QStringList{"贝塔"});
    }

    // Moving stations to a list changes the list of exactly the rows given, by name, address and
    // list as read (letter case counts); the list is added once; nothing else changes.
    void moveChangesOnlyTheGivenRows_data() {
        QTest::addColumn<bool>("listExists");
        QTest::newRow("list added") << false;
        QTest::newRow("list already there") << true;
    }
    void moveChangesOnlyTheGivenRows() {
        QFETCH(bool, listExists);
        const QString dead = QStringLiteral("失效电台");
        const auto row = [](const char* name, const char* url, const char* list) {
            return fixtures::StationRow{QString::fromUtf8(name), QString::fromUtf8(url), kWmp,
                                        QString::fromUtf8(list)};
        };
        QStringList lists{"新闻", "音乐"};
        if (listExists) lists << dead;
        QVERIFY(fixtures::makeCatalogue(
            path(),
            {row("死台", "http://dead/1", "新闻"), row("死台", "http://dead/1", "音乐"),
             row("死台", "http://live/2", "新闻"), row("无列表", "http://x/3", ""),
             row("无列表", "HTTP://X/3", ""), row("活台", "http://live/4", "新闻")},
            lists, {QStringLiteral("1.0")}));
        QVERIFY(fixtures::execute(path(), QStringLiteral("update radio set address = null where "
                                                         "url = 'http://x/3'")));
        QVERIFY(fixtures::execute(path(), QStringLiteral("insert into time values('08:00:00', "
                                                         "'死台', '早间')")));
        const StationStore store(path());
        const QList<Station> inNews = store.stationsInList(QStringLiteral("新闻")).value();
        QCOMPARE(inNews.size(), 3);
        QCOMPARE(store.stations()->size(), 6);
        const Station noList = store.stations()->at(3);
        QVERIFY(noList.address.isEmpty());  // null in the file
        QStringList expected = fixtures::rowsOf(path());

        QCOMPARE(store.moveStationsToList({inNews.at(0), noList}, dead).value_or(-1), 2);
        expected[0] = QStringLiteral("radio: 死台 | http://dead/1 | %1 | 失效电台").arg(kWmp);
        expected[3] = QStringLiteral("radio: 无列表 | http://x/3 | %1 | 失效电台").arg(kWmp);
        if (!listExists) expected.insert(8, QStringLiteral("address: 失效电台"));
        QCOMPARE(fixtures::rowsOf(path()), expected);
    }

    // The window thread keeps one connection per file for the program's life: stores of one
    // path share it, and a catalogue renamed over the path (as the updater installs one) or a
    // file removed is noticed at the next operation.
    void keptConnectionFollowsTheFile() {
        const auto storeConnections = [] {
            QStringList names = QSqlDatabase::connectionNames();
            names.removeIf([](const QString& n) { return !n.startsWith("zunoradio-kept-store"); });
            return names.size();
        };
        StationStore::closeConnections();
        QCOMPARE(storeConnections(), 0);
        for (int i = 0; i < 3; ++i) QVERIFY(StationStore(path()).findStation("Alpha"));
        QVERIFY(StationStore(path()).insertList(QStringLiteral("戏曲")));
        QCOMPARE(storeConnections(), 1);

        const QString other = dir_.filePath(QStringLiteral("other.mdb"));
        QVERIFY(fixtures::makeCatalogue(other, {{"Gamma", "http://g/3", kWmp, QString()}}));
        QCOMPARE(StationStore(other).stationNames().value(), QStringList{"Gamma"});
        QCOMPARE(storeConnections(), 2);
        // Over the open file in one step, as rename(2) does for the updater.
        QCOMPARE(std::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path()).constData()),
                 0);
        const StationStore store(path());
        QCOMPARE(store.stationNames().value(), QStringList{"Gamma"});
        QVERIFY(!store.findStation(QStringLiteral("Alpha")));

        QVERIFY(QFile::remove(path()));
        QVERIFY(!store.stationNames());
        QVERIFY(!store.insertList(QStringLiteral("新闻")));
        QVERIFY(!QFile::exists(path()));
        StationStore::closeConnections();
        QCOMPARE(storeConnections(), 0);
    }

    void versionIsTheLastRowWithAValue_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no rows") << QStringList{} << QString();
        QTest::newRow("several") << QStringList{"1.0", "2.0", "1.5"} << QStringLiteral("1.5");
        QTest::newRow("a row without value")
            << QStringList{"2.0", QString()} << QStringLiteral("2.0");
    }
    void versionIsTheLastRowWithAValue() {
        QFETCH(QStringList, rows);
        QFETCH(QString, expected);
        QVERIFY(fixtures::makeCatalogue(path(), {}, {}, rows));
        QCOMPARE(StationStore(path()).version().value(), expected);
    }

    void missingFileIsNeverCreated() {
        const QString missing = dir_.filePath(QStringLiteral("none.mdb"));
        const StationStore store(missing);
        QCOMPARE(store.check(), StationStore::Health::Missing);
        QVERIFY(!store.stationNames());
        QVERIFY(!store.insertStation({QStringLiteral("x"), QStringLiteral("y"), kWmp, {}}));
        QVERIFY(!store.insertList(QStringLiteral("x")));
        QVERIFY(!QFile::exists(missing));
    }

    // A damaged file, or a file of another format, answers nothing and is left as it was.
    void unreadableFileAnswersNothingAndStaysUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray(4096, '\x5a');
        QTest::newRow("an Access file header")
            << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 19) + QByteArray(2000, '\0');
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableFileAnswersNothingAndStaysUntouched() {
        QFETCH(QByteArray, content);
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        const QByteArray before = digestOf(path());
        const StationStore store(path());
        QCOMPARE(store.check(), StationStore::Health::Unreadable);
        QVERIFY(!store.stationNames());
        QVERIFY(!store.version());
        QVERIFY(!store.findStation(QStringLiteral("Alpha")));
        QCOMPARE(digestOf(path()), before);
    }

    // The four table names are not enough: a column the program reads that is missing makes
    // the file unreadable; more columns than the program reads are fine.
    void columnsOfTheProgramAreChecked_data() {
        QTest::addColumn<QStringList>("schema");
        QTest::addColumn<StationStore::Health>("health");
        const QString radio = QStringLiteral("create table radio(name, url, media, address)");
        const QString address = QStringLiteral("create table address(address)");
        const QString time = QStringLiteral("create table time(starttm, radioname, name)");
        const QString ver = QStringLiteral("create table ver(ver)");
        QTest::newRow("the program's own")
            << QStringList{radio, address, time, ver} << StationStore::Health::Readable;
        QTest::newRow("one column more")
            << QStringList{QStringLiteral("create table radio(id, name, url, media, address)"),
                           address, time, ver}
            << StationStore::Health::Readable;
        QTest::newRow("radio of another program")
            << QStringList{QStringLiteral("create table radio(id, title, stream)"), address, time,
                           ver}
            << StationStore::Health::Unreadable;
        QTest::newRow("address without its column")
            << QStringList{radio, QStringLiteral("create table address(list)"), time, ver}
            << StationStore::Health::Unreadable;
        QTest::newRow("time missing one column")
            << QStringList{radio, address, QStringLiteral("create table time(starttm, name)"), ver}
            << StationStore::Health::Unreadable;
        QTest::newRow("ver without ver")
            << QStringList{radio, address, time, QStringLiteral("create table ver(version)")}
            << StationStore::Health::Unreadable;
        QTest::newRow("a view missing media")
            << QStringList{QStringLiteral("create table r(name, url, address)"),
                           QStringLiteral("create view radio as select * from r"), address, time,
                           ver}
            << StationStore::Health::Unreadable;
    }
    void columnsOfTheProgramAreChecked() {
        QFETCH(QStringList, schema);
        QFETCH(StationStore::Health, health);
        const QString file = dir_.filePath(QStringLiteral("other.mdb"));
        QFile::remove(file);
        for (const QString& sql : schema) QVERIFY(fixtures::execute(file, sql));
        const QByteArray before = digestOf(file);
        QCOMPARE(StationStore(file).check(), health);
        QCOMPARE(digestOf(file), before);
    }

    // A file another program holds locked: the check says so after one busy time-out, and the
    // queries after it fail at once instead of each waiting its own (about 19 s at a start-up);
    // once the lock is gone everything answers again.
    void lockedFileIsBusyAndWaitedForOnce() {
        fixtures::LockHolder holder(path());
        QVERIFY(holder.isHolding());
        const StationStore store(path());
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(store.check(), StationStore::Health::Busy);
        QVERIFY(!store.stationNames());
        QVERIFY(!store.listNames());
        QVERIFY(!store.timeItems());
        QVERIFY(!store.version());
        QVERIFY(!store.insertList(QStringLiteral("新列表")));
        QVERIFY2(elapsed.elapsed() < 6000, qPrintable(QString::number(elapsed.elapsed())));

        holder.release();
        QCOMPARE(store.check(), StationStore::Health::Readable);
        QCOMPARE(store.stationNames().value(), (QStringList{"Alpha", "贝塔"}));
        QVERIFY(store.insertList(QStringLiteral("新列表")));
    }
};

QTEST_GUILESS_MAIN(TestStationStore)
#include "tst_stationstore.moc"
