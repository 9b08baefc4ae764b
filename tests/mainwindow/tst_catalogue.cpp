// Catalogue loading into the pickers of the main window and the other windows, against small
// SQLite fixtures, with the main window running in-process.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "lockholder.h"
#include "mainwindow/frmmain.h"
#include "platform/messages.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"

namespace {
// The media type given to every fixture station.
const QString kWmp = medianames::windowsMedia();

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets each event, the paint included, still reach the widget, so counting
        // changes nothing it draws.
        return false;
    }
};

// Gives the item texts in box order; an empty box gives an empty list. The current text is not
// included unless it is one of the items.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}
}  // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;

    // Every test uses this same file name in the one temporary directory.
    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

private Q_SLOTS:
    void initTestCase() {
        seams_.install(dir_.path());
        // Any question a message box asks during the run is answered No.
        seams_.answer = platform::MessageAnswer::No;
    }
    void init() {
        seams_.clear();
        // A callback set by one test captures that test's locals by reference, so it is dropped
        // before the next test runs.
        seams_.onMessage = nullptr;
    }

    void fillsEveryPickerInOrder() {
        // The third station's name has an apostrophe and double quotes, and its list name has
        // double quotes, so quoting in the catalogue queries is tested. The version table holds
        // the one row "3.1".
        QVERIFY(fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("甲台"), QStringLiteral("http://a"), kWmp, QStringLiteral("新闻")},
             {QStringLiteral("乙台"), QStringLiteral("http://b"), kWmp, QString()},
             {QStringLiteral("O'Hare \"FM\""), QStringLiteral("http://c"), kWmp,
              QStringLiteral("Say \"hi\"")}},
            {QStringLiteral("新闻"), QStringLiteral("Say \"hi\"")}, {QStringLiteral("3.1")}));
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        const QStringList stations{"甲台", "乙台", "O'Hare \"FM\""};
        // Stations appear in the fixture's row order. The second station has no list, yet it is
        // still listed.
        QCOMPARE(itemsOf(w.Combo1), stations);
        // The prompt is the box's current text without being one of its items.
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("请选择电台"));
        QCOMPARE(itemsOf(w.addordelWindow().Combo2), stations);
        QCOMPARE(itemsOf(w.timeWindow().Combo1), stations);
        // The stop entry's design text, written out: the one place a test pins it.
        QCOMPARE(itemsOf(w.timeWindow().Combo2), QStringList{"停止播放"} + stations);
        // The main window's list picker starts with "全部" ahead of the lists in fixture order. With
        // index -1, nothing is chosen and the placeholder shows.
        QCOMPARE(itemsOf(w.Combo2), (QStringList{"全部", "新闻", "Say \"hi\""}));
        QCOMPARE(w.Combo2->currentIndex(), -1);
        QCOMPARE(w.Combo2->placeholderText(), QStringLiteral("选择列表"));
        // The list pickers of the other windows hold only the real lists, without "全部".
        QCOMPARE(itemsOf(w.addressWindow().Combo1), (QStringList{"新闻", "Say \"hi\""}));
        QCOMPARE(itemsOf(w.addordelWindow().Combo3), (QStringList{"新闻", "Say \"hi\""}));
        QVERIFY(seams_.messages.isEmpty());
    }

    // Choosing a list refilters the main window's station picker only.
    void choosingAListFiltersTheStationPicker_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("stations");
        QTest::addColumn<QString>("text");
        // Worked cases: "全部" gives all three stations and an empty current text. "新闻" gives only
        // 甲台 with the prompt. "空表" exists as a list but no station names it, so the picker is
        // empty, though the prompt still shows.
        QTest::newRow("all") << "全部" << QStringList{"甲台", "乙台", "丙台"} << QString();
        QTest::newRow("named list") << "新闻" << QStringList{"甲台"} << "请选择电台";
        QTest::newRow("list no station names") << "空表" << QStringList{} << "请选择电台";
        QTest::newRow("name with a double quote")
            << "Say \"hi\"" << QStringList{"丙台"} << "请选择电台";
    }
    void choosingAListFiltersTheStationPicker() {
        QFETCH(QString, list);
        QFETCH(QStringList, stations);
        QFETCH(QString, text);
        QVERIFY(fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("甲台"), QStringLiteral("http://a"), kWmp, QStringLiteral("新闻")},
             {QStringLiteral("乙台"), QStringLiteral("http://b"), kWmp, QString()},
             {QStringLiteral("丙台"), QStringLiteral("http://c"), kWmp,
              QStringLiteral("Say \"hi\"")}},
            {QStringLiteral("新闻"), QStringLiteral("空表"), QStringLiteral("Say \"hi\"")}));
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        // The test sets the index and then calls the click handler itself; it does not rely on a
        // signal to run the handler.
        w.Combo2->setCurrentIndex(w.Combo2->findText(list));
        w.Combo2_Click();
        QCOMPARE(itemsOf(w.Combo1), stations);
        QCOMPARE(w.Combo1->currentText(), text);
        // Filtering touches only the main window's picker; the schedule window keeps all three
        // stations.
        QCOMPARE(itemsOf(w.timeWindow().Combo1).size(), 3);  // others keep every station
    }

    // Another program changes the file after the load: choosing a list shows that list's
    // stations as the file holds them now, and "全部" every station.
    void choosingAListReadsTheFileAgain() {
        QVERIFY(fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("甲台"), QStringLiteral("http://a"), kWmp, QStringLiteral("新闻")},
             {QStringLiteral("乙台"), QStringLiteral("http://b"), kWmp, QStringLiteral("新闻")}},
            {QStringLiteral("新闻")}));
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        // The file is changed behind the loaded window: 丁台 is added to 新闻 and 甲台 is deleted, so
        // choosing 新闻 must give 乙台 and 丁台 rather than the loaded 甲台 and 乙台.
        QVERIFY(fixtures::execute(
            db(), QStringLiteral("insert into radio values('丁台', 'http://d', '%1', '新闻')")
                      .arg(kWmp)));
        QVERIFY(fixtures::execute(db(), QStringLiteral("delete from radio where name = '甲台'")));
        w.Combo2->setCurrentIndex(w.Combo2->findText(QStringLiteral("新闻")));
        w.Combo2_Click();
        QCOMPARE(itemsOf(w.Combo1), (QStringList{QStringLiteral("乙台"), QStringLiteral("丁台")}));
        // Renaming 乙台 to 戊台 and then choosing "全部" must show the new name. This proves that "全部"
        // also rereads the file rather than reusing the first load.
        QVERIFY(fixtures::execute(db(), QStringLiteral("update radio set name = '戊台' "
                                                       "where name = '乙台'")));
        w.Combo2->setCurrentIndex(w.Combo2->findText(QStringLiteral("全部")));
        w.Combo2_Click();
        QCOMPARE(itemsOf(w.Combo1), (QStringList{QStringLiteral("戊台"), QStringLiteral("丁台")}));
    }

    void emptyCatalogueStillOffersAllAndStop() {
        // A catalogue with no stations and no lists still yields the "全部" entry and the stop
        // entry.
        QVERIFY(fixtures::makeCatalogue(db(), {}));
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        QCOMPARE(itemsOf(w.Combo2), QStringList{"全部"});
        // The stop entry is taken here from medianames; the earlier test pins its literal text.
        QCOMPARE(itemsOf(w.timeWindow().Combo2), QStringList{medianames::stopItem()});
        QCOMPARE(w.Combo1->count(), 0);
    }

    void isdataexistsCountsPlainFilesOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain file") << "plain.mdb" << 1;
        QTest::newRow("hidden file") << ".hidden.mdb" << 0;
        QTest::newRow("folder") << "folder.mdb" << 0;
        QTest::newRow("missing") << "missing.mdb" << 0;
    }
    void isdataexistsCountsPlainFilesOnly() {
        QFETCH(QString, name);
        QFETCH(int, expected);
        // The folder and both files are made for every row, so each row names a plain file, a
        // hidden file, a folder, or a name with nothing behind it.
        QDir(dir_.path()).mkpath(QStringLiteral("folder.mdb"));
        for (const char* f : {"plain.mdb", ".hidden.mdb"}) {
            QFile file(dir_.filePath(QString::fromLatin1(f)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ProgramParts program;
        frmmain& w = program.main();
        QCOMPARE(w.isdataexists(dir_.filePath(name)), expected);
    }

    void chkmdbverCopiesTheLastVersion_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("expected");
        // The version written is the last row read, not the largest: rows 1, 3, 2 give "2". With
        // no row, the key is written with an empty value.
        QTest::newRow("no row") << QStringList{} << QString();
        QTest::newRow("several rows") << QStringList{"1", "3", "2"} << "2";
    }
    void chkmdbverCopiesTheLastVersion() {
        QFETCH(QStringList, rows);
        QFETCH(QString, expected);
        QVERIFY(fixtures::makeCatalogue(db(), {}, {}, rows));
        QFile ini(dir_.filePath(QStringLiteral("ver.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The key is expected to be added at the end of [Main], after exever, with the [Keep]
        // section left byte for byte as it was.
        ini.write("[Main]\nexever=6.04\n[Keep]\nx=1\n");
        ini.close();
        ProgramParts program;
        frmmain& w = program.main();
        w.chkmdbver(db());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(ini.readAll()),
                 QStringLiteral("[Main]\nexever=6.04\nmdbver=%1\n[Keep]\nx=1\n").arg(expected));
    }

    // A file that is there but is no station database: one notice naming it, empty pickers,
    // the file untouched, the program running on.
    void unreadableDatabaseGivesOneNotice() {
        {
            // The scope closes the file before the program opens it. Three thousand 'x' bytes are
            // a file that exists but is not a database.
            QFile f(db());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(3000, 'x'));
        }
        ProgramParts program;
        frmmain& w = program.main();
        // Load returns at once, and loading goes on until isLoaded turns true, which is polled for
        // up to 20 seconds.
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        QCOMPARE(seams_.messages.size(), 1);
        QVERIFY(seams_.messages.first().contains(db()));
        // An ended count of 0 shows the program kept running after the notice.
        QCOMPARE(seams_.ended, 0);
        QCOMPARE(w.Combo1->count(), 0);
        QCOMPARE(itemsOf(w.Combo2), QStringList{"全部"});
        QFile f(db());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(3000, 'x'));
    }

    // The four tables of another program's columns: the notice of a damaged file, not a silent
    // empty catalogue.
    void otherColumnsGiveTheDamagedNotice() {
        // Starting with no file lets the statements below build only these four tables.
        QFile::remove(db());
        // The table names match a station catalogue, but the column names do not, so the load must
        // report damage instead of showing an empty catalogue.
        for (const char* sql :
             {"create table radio(id, title, stream)", "create table address(id, label)",
              "create table time(at, what)", "create table ver(version)"})
            QVERIFY(fixtures::execute(db(), QLatin1String(sql)));
        QVERIFY(fixtures::execute(db(), QStringLiteral("insert into radio values(1, 'x', 'y')")));
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        QCOMPARE(seams_.messages.size(), 1);
        QVERIFY(seams_.messages.first().contains(QStringLiteral("文件可能已损坏")));
        QVERIFY(seams_.messages.first().contains(db()));
        QCOMPARE(w.Combo1->count(), 0);
        QCOMPARE(seams_.ended, 0);
    }

    // Another program holds the database locked: the window has painted before the one notice,
    // which comes after one busy time-out, not one per query (about 19 s before).
    void lockedDatabaseGivesOneNoticeAfterOneTimeout() {
        QVERIFY(fixtures::makeCatalogue(
            db(), {{QStringLiteral("甲台"), QStringLiteral("http://a"), kWmp, QString()}},
            {QStringLiteral("新闻")}, {QStringLiteral("3.1")}));
        // The lock is taken before the program exists, so its first load meets it. isHolding
        // confirms the lock really was taken.
        fixtures::LockHolder holder(db());
        QVERIFY(holder.isHolding());
        ProgramParts program;
        frmmain& w = program.main();
        PaintCounter counter;
        // The filter is installed before Load, so paints are counted from the start.
        w.installEventFilter(&counter);
        QList<int> paintsAtNotice;
        // Records how many paints had happened when the notice was raised. Only the first entry is
        // checked, and the count of one notice is checked separately.
        seams_.onMessage = [&](const platform::MessageRequest&) {
            paintsAtNotice << counter.paints;
        };
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        const qint64 loadMs = elapsed.elapsed();
        QCOMPARE(seams_.messages.size(), 1);
        QVERIFY(seams_.messages.first().contains(QStringLiteral("正被其他程序占用")));
        QVERIFY(seams_.messages.first().contains(db()));
        QVERIFY2(paintsAtNotice.value(0) > 0, "the window had not painted when the notice came");
        // Six seconds is the bound for the whole start-up under the lock, so one busy time-out
        // fits but many per-query waits would not.
        QVERIFY2(loadMs < 6000, qPrintable(QStringLiteral("start-up took %1 ms").arg(loadMs)));
        QCOMPARE(w.Combo1->count(), 0);
        QCOMPARE(itemsOf(w.Combo2), QStringList{"全部"});
        QCOMPARE(seams_.ended, 0);

        // Once the other program lets go, the catalogue loads as usual.
        holder.release();
        // After release, a direct reload fills the picker, so the failed attempt left nothing that
        // blocks a later load.
        w.dataconnect(db());
        QCOMPARE(itemsOf(w.Combo1), QStringList{"甲台"});
    }
};

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
