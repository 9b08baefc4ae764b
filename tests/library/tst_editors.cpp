// The station editor and the list editor driven in-process against real SQLite files: every
// add and delete with its checks and messages, the reload of every picker afterwards, a
// database that refuses the change, and the windows' life through the main window's buttons.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "mainwindow/frmmain.h"
#include "platform/messages.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

namespace {

// The two player type names the catalogues are built with. They are taken from medianames so that
// no test but one spells them out.
const QString kWmp = medianames::windowsMedia();
const QString kReal = medianames::realplay();
// startMain puts this item into the main station picker. A reload refills that picker and drops
// it, so its absence shows that a reload happened.
const QString kSentinel = QStringLiteral("(not reloaded)");

// Returns the picker's texts in display order, duplicates included. An empty picker gives an empty
// list.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The rows of a table as "a|b|c", a missing value as "∅"; null when the file can't be read.
QStringList rowsOf(const QString& path, const QString& table) {
    QStringList rows;
    {
        // The connection lives inside this block. The handle is then destroyed before
        // removeDatabase, which Qt requires for the connection to be removed cleanly.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(path);
        // Opened read-only, so reading the catalogue can't alter the bytes that
        // refusedChangeKeepsTheCatalogue compares.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A missing or unopenable file gives an empty list rather than an error.
        if (QFileInfo(path).isFile() && db.open()) {
            // The brackets quote the table name for SQLite.
            QSqlQuery q(QStringLiteral("select * from [%1]").arg(table), db);
            while (q.next()) {
                QStringList values;
                for (int c = 0; c < q.record().count(); ++c)
                    values << (q.isNull(c) ? QStringLiteral("∅") : q.value(c).toString());
                rows << values.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

// Takes field `index` of each joined row. value() gives an empty string for a row with fewer
// fields. Index 0 of the radio rows gives the station names in table order.
QStringList column(const QStringList& rows, int index) {
    QStringList values;
    for (const QString& row : rows) values << row.split(QLatin1Char('|')).value(index);
    return values;
}

// An unopenable or missing file reads as an empty array, so the "missing" case compares empty to
// empty.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What every picker of the program must hold after a reload of the catalogue in `path`; an
// empty answer when they all do.
QString pickersMismatch(frmmain& w, const QString& path) {
    // The names stay in table order with duplicates, so the two "甲台" rows must both appear in
    // every station picker.
    const QStringList stations = column(rowsOf(path, QStringLiteral("radio")), 0);
    // Each address row is used whole as a list name, which takes the address table to hold one
    // column.
    const QStringList lists = rowsOf(path, QStringLiteral("address"));
    // Each picker paired with the items it must hold. The one-off picker has the stop item first,
    // and the main list picker has "全部" first.
    const QList<std::pair<const char*, std::pair<QComboBox*, QStringList>>> expected{
        {"main stations", {w.Combo1, stations}},
        {"editor stations", {w.addordelWindow().Combo2, stations}},
        {"daily stations", {w.timeWindow().Combo1, stations}},
        {"one-off stations",
         {w.timeWindow().Combo2, QStringList{medianames::stopItem()} + stations}},
        {"main lists", {w.Combo2, QStringList{"全部"} + lists}},
        {"list editor lists", {w.addressWindow().Combo1, lists}},
        {"editor lists", {w.addordelWindow().Combo3, lists}},
    };
    // Stops at the first picker that differs and reports both item lists, comma-joined.
    for (const auto& [name, picker] : expected) {
        if (itemsOf(picker.first) != picker.second)
            return QStringLiteral("%1: %2 instead of %3")
                .arg(QLatin1String(name), itemsOf(picker.first).join(QLatin1Char(',')),
                     picker.second.join(QLatin1Char(',')));
    }
    // After a reload the main station picker shows its prompt, not a station.
    if (w.Combo1->currentText() != QStringLiteral("请选择电台"))
        return QStringLiteral("main station prompt: ") + w.Combo1->currentText();
    // The station editor's pickers have no text and the list editor has no choice, so a reload
    // never leaves an earlier selection standing.
    if (!w.addordelWindow().Combo2->currentText().isEmpty() ||
        !w.addordelWindow().Combo3->currentText().isEmpty() ||
        w.addressWindow().Combo1->currentIndex() != -1)
        return QStringLiteral("an editor picker keeps a choice after the reload");
    // An empty string means every picker matched.
    return {};
}

}  // namespace

// Drives the two editors through frmmain. Each data row gets a fresh catalogue from init() and a
// fresh ProgramParts, so no row sees another's changes.
class TestEditors : public QObject {
    Q_OBJECT
private:
    // Holds radio.mdb for the whole run. init() rewrites the catalogue before every test function
    // and data row.
    QTemporaryDir dir_;
    // Collects the program's messages in `messages` and its ends in `ended`. Tests compare
    // `messages` exactly after clearing it.
    fixtures::ProgramSeams seams_;

    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

    // Two lists, a list name with both quote characters, stations in and out of lists.
    bool makeBaseCatalogue() {
        // Station rows are name, address, player type and list, followed by the lists. "甲台"
        // appears twice with different addresses, so a delete by name must remove both.
        return fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("甲台"), QStringLiteral("http://a/live"), kWmp,
              QStringLiteral("新闻")},
             {QStringLiteral("乙台"), QStringLiteral("http://b/live"), kReal, QString()},
             {QStringLiteral("甲台"), QStringLiteral("http://a/backup"), kWmp, QString()},
             {QStringLiteral("O'Hare \"FM\""), QStringLiteral("http://c/?q='1'"), kWmp,
              QStringLiteral("It's \"news\"")},
             {QStringLiteral(" "), QStringLiteral("http://space/"), kReal, QString()}},
            {QStringLiteral("新闻"), QStringLiteral("Music"), QStringLiteral("It's \"news\"")});
    }

    // The main window with every picker filled, as after start-up, and a mark in its station
    // picker that only a reload removes.
    void startMain(frmmain& w) {
        // Fills every picker from the catalogue, as start-up does.
        w.dataconnect(db());
        w.Combo1->addItem(kSentinel);
        // Drops messages from the set-up, so each test sees only those of its own action.
        seams_.clear();
    }
    static bool reloaded(const frmmain& w) { return w.Combo1->findText(kSentinel) < 0; }

private Q_SLOTS:
    // Runs once before all tests.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Installed once; init() leaves the seams in place, and only their messages are cleared.
        seams_.install(dir_.path(), fixtures::Look::Program);
        // Any message that is not a plain notice with the program's title, an Ok button and no
        // icon adds a marker. That makes every exact comparison of messages fail.
        seams_.onMessage = [this](const platform::MessageRequest& r) {
            if (r.title != QStringLiteral("Zuno收音机") ||
                r.buttons != platform::MessageButtons::Ok || r.icon != platform::MessageIcon::None)
                seams_.messages << QStringLiteral("(not a plain notice)");
        };
    }
    void cleanup() { QCOMPARE(seams_.ended, 0); }  // the program never ends
    // A fresh base catalogue before every function and every data row.
    void init() { QVERIFY(makeBaseCatalogue()); }

    void addStation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("media");  // index in the player type picker; -1 none
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("onlyUnderAll");  // stored, and listed under "全部" only
        const auto row = [](const char* tag, const char* name, const char* url, int media,
                            const char* list, const char* message, bool onlyUnderAll = false) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(url) << media
                               << QString::fromUtf8(list) << QString::fromUtf8(message)
                               << onlyUnderAll;
        };
        // The same notice is expected whichever of the three fields is missing.
        const char* fill = "请填写 电台名称/收听地址/播放控件";
        row("no name", "", "http://n/", 0, "新闻", fill);
        row("no address", "丙台", "", 1, "", fill);
        row("no player type", "丙台", "http://n/", -1, "", fill);
        row("address stored under another name", "丙台", "http://b/live", 0, "",
            "已经有这个电台了");
        // An existing name is allowed when the address is new.
        row("existing name, new address", "甲台", "http://a/third", 1, "新闻", "添加成功");
        row("no list", "丙台", "http://n/", 0, "", "添加成功", true);
        row("typed list the lists don't hold", "丙台", "http://n/", 1, "自选", "添加成功", true);
        // Name "  ", address " " and list "   " all count as filled in; they are stored as typed.
        row("texts of spaces, untrimmed", "  ", " ", 0, "   ", "添加成功", true);
        row("apostrophes and double quotes", "Rock 'n' \"Roll\"", "http://r/?a='1'&b=\"2\"", 1,
            "It's \"news\"", "添加成功");
    }
    // Fills the station editor, clicks its first button, then checks the single message, the radio
    // table, the reload and the pickers.
    void addStation() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(int, media);
        QFETCH(QString, list);
        QFETCH(QString, message);
        QFETCH(bool, onlyUnderAll);
        // Snapshots taken before the program opens the file, for exact comparison afterwards.
        const QStringList before = rowsOf(db(), QStringLiteral("radio"));
        const QStringList listsBefore = rowsOf(db(), QStringLiteral("address"));

        ProgramParts program;

        frmmain& w = program.main();
        startMain(w);
        w.addbutton_Click();
        frmaddordel& e = w.addordelWindow();
        QVERIFY(e.isVisible());
        e.Text1->setText(name);
        e.Text2->setText(url);
        // Index -1 clears the player type picker, which gives the "no player type" case.
        e.Combo1->setCurrentIndex(media);
        e.Combo3->setEditText(list);
        // A real mouse click, so the check covers the button's own click handling and not just its
        // slot.
        QTest::mouseClick(e.XPButton1, Qt::LeftButton);

        QCOMPARE(seams_.messages, QStringList{message});
        const bool stored = message == QStringLiteral("添加成功");
        const QString mediaText = media < 0 ? QString() : e.Combo1->itemText(media);
        QStringList after = before;
        // A stored station is expected as the last row, with its four fields exactly as typed.
        if (stored) after << QStringList{name, url, mediaText, list}.join(QLatin1Char('|'));
        QCOMPARE(rowsOf(db(), QStringLiteral("radio")), after);
        // A typed list the catalogue doesn't hold, such as "自选", is kept only on the station; the
        // address table stays as it was.
        QCOMPARE(rowsOf(db(), QStringLiteral("address")), listsBefore);
        // The catalogue is reloaded exactly when the station was stored.
        QCOMPARE(reloaded(w), stored);
        if (stored) {
            const QString mismatch = pickersMismatch(w, db());
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        // The window stays open with what the user typed.
        QVERIFY(e.isVisible());
        QCOMPARE(e.Text1->text(), name);
        QCOMPARE(e.Text2->text(), url);

        // A station without a list the lists hold shows in the main window under "全部" only.
        for (int i = 0; onlyUnderAll && i < w.Combo2->count(); ++i) {
            w.Combo2->setCurrentIndex(i);
            w.Combo2_Click();
            QCOMPARE(itemsOf(w.Combo1).contains(name), w.Combo2->currentText() == "全部");
        }
    }

    void deleteStation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("remaining");
        const auto row = [](const char* tag, const char* name, const char* message,
                            const QStringList& remaining) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(message)
                               << remaining;
        };
        // The station names in table order after makeBaseCatalogue.
        const QStringList all{"甲台", "乙台", "甲台", "O'Hare \"FM\"", " "};
        row("nothing chosen", "", "请选择要删除的电台", all);
        row("every station of the name", "甲台", "删除成功", {"乙台", "O'Hare \"FM\"", " "});
        // Deleting a name no station has still reports success and reloads.
        row("a name no station has", "丁台", "删除成功", all);
        row("apostrophe and double quotes", "O'Hare \"FM\"", "删除成功",
            {"甲台", "乙台", "甲台", " "});
        row("a name of a space", " ", "删除成功", {"甲台", "乙台", "甲台", "O'Hare \"FM\""});
    }
    void deleteStation() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QStringList, remaining);
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        w.addbutton_Click();
        frmaddordel& e = w.addordelWindow();
        e.Combo2->setEditText(name);  // typed; picking fills the same text
        // The second button of the station editor deletes every station with the typed name.
        QTest::mouseClick(e.XPButton2, Qt::LeftButton);

        QCOMPARE(seams_.messages, QStringList{message});
        // Compares the remaining names in order, so a wrong row deleted is caught even when the
        // count is right.
        QCOMPARE(column(rowsOf(db(), QStringLiteral("radio")), 0), remaining);
        QCOMPARE(reloaded(w), message == QStringLiteral("删除成功"));
        if (reloaded(w)) {
            const QString mismatch = pickersMismatch(w, db());
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        QVERIFY(e.isVisible());
    }

    void addList_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* tag, const char* name, const char* message) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(message);
        };
        row("no name", "", "请填写 列表名称");
        row("held already", "新闻", "已经有这个列表了");
        // "MUSIC" matches "Music", so the duplicate check ignores letter case.
        row("held in other letter case", "MUSIC", "已经有这个列表了");
        row("quoted name held", "It's \"news\"", "已经有这个列表了");
        row("new name", "体育", "添加成功");
        // A name of spaces is stored as typed.
        row("spaces only", "   ", "添加成功");
        row("apostrophes and double quotes", "Rock 'n' \"Roll\"", "添加成功");
    }
    void addList() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QStringList before = rowsOf(db(), QStringLiteral("address"));
        const QStringList stations = rowsOf(db(), QStringLiteral("radio"));
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        w.addressButton_Click();
        frmaddress& e = w.addressWindow();
        QVERIFY(e.isVisible());
        e.Text1->setText(name);
        QTest::mouseClick(e.XPButton2, Qt::LeftButton);

        QCOMPARE(seams_.messages, QStringList{message});
        const bool stored = message == QStringLiteral("添加成功");
        // A new list is expected as the last row of the address table.
        QCOMPARE(rowsOf(db(), QStringLiteral("address")),
                 stored ? before + QStringList{name} : before);
        // Adding a list never touches the stations.
        QCOMPARE(rowsOf(db(), QStringLiteral("radio")), stations);
        QCOMPARE(reloaded(w), stored);
        if (stored) {
            const QString mismatch = pickersMismatch(w, db());
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        // The typed name stays in the box after the attempt.
        QCOMPARE(e.Text1->text(), name);
    }

    void deleteList_data() {
        QTest::addColumn<QString>("name");  // the list chosen; empty: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("remaining");
        const auto row = [](const char* tag, const char* name, const char* message,
                            const QStringList& remaining) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(message)
                               << remaining;
        };
        // An empty name makes findText return -1, so the picker has no choice and the first button
        // has nothing to delete.
        row("nothing chosen", "", "请选择要删除的列表", {"新闻", "Music", "It's \"news\""});
        row("a list", "新闻", "删除成功", {"Music", "It's \"news\""});
        row("apostrophe and double quotes", "It's \"news\"", "删除成功", {"新闻", "Music"});
    }
    void deleteList() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QStringList, remaining);
        const QStringList stations = rowsOf(db(), QStringLiteral("radio"));
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        w.addressButton_Click();
        frmaddress& e = w.addressWindow();
        // Choosing by index, as a click would. The check below confirms the picker shows the
        // intended list.
        e.Combo1->setCurrentIndex(e.Combo1->findText(name));
        QCOMPARE(e.Combo1->currentText(), name);
        QTest::mouseClick(e.XPButton1, Qt::LeftButton);

        QCOMPARE(seams_.messages, QStringList{message});
        QCOMPARE(rowsOf(db(), QStringLiteral("address")), remaining);
        // Station rows still name a deleted list; only the address row goes.
        QCOMPARE(rowsOf(db(), QStringLiteral("radio")), stations);  // stations keep their list
        QCOMPARE(reloaded(w), message == QStringLiteral("删除成功"));
        if (reloaded(w)) {
            const QString mismatch = pickersMismatch(w, db());
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
    }

    // A deleted list's stations stay under "全部"; adding the list again gathers them; a station
    // with no list is found under "全部" only.
    void listDeletedAndAddedAgain() {
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        w.addressButton_Click();
        frmaddress& e = w.addressWindow();
        e.Combo1->setCurrentIndex(e.Combo1->findText(QStringLiteral("新闻")));
        // Deletes "新闻" by calling the slot directly, which reports "删除成功".
        e.XPButton1_Click();
        // The deleted list disappears from the main window's list picker at once.
        QCOMPARE(w.Combo2->findText(QStringLiteral("新闻")), -1);
        w.Combo2->setCurrentIndex(w.Combo2->findText(QStringLiteral("全部")));
        w.Combo2_Click();
        // "甲台" still carries the list name "新闻" and so stays reachable under "全部".
        QVERIFY(itemsOf(w.Combo1).contains(QStringLiteral("甲台")));

        e.Text1->setText(QStringLiteral("新闻"));
        e.XPButton2_Click();
        // Both actions' messages accumulate, because startMain cleared the list only once.
        QCOMPARE(seams_.messages, (QStringList{"删除成功", "添加成功"}));
        w.Combo2->setCurrentIndex(w.Combo2->findText(QStringLiteral("新闻")));
        w.Combo2_Click();
        // Only the first "甲台" row carries "新闻"; the backup row has no list, so one entry appears.
        QCOMPARE(itemsOf(w.Combo1), QStringList{"甲台"});
    }

    // The file refuses the change, is gone, is damaged, or is held by another program: the
    // failure is reported, the file keeps every byte and nothing is reloaded.
    void refusedChangeKeepsTheCatalogue_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("message");
        // Each action with the failure message it must report.
        const QList<std::pair<const char*, const char*>> actions{{"add station", "添加失败"},
                                                                 {"delete station", "删除失败"},
                                                                 {"add list", "添加失败"},
                                                                 {"delete list", "删除失败"}};
        // Three troubles for each of four actions, plus one locked row: thirteen rows, tagged like
        // "add station, refused".
        for (const char* trouble : {"refused", "missing", "damaged"})
            for (const auto& [action, message] : actions)
                QTest::addRow("%s, %s", action, trouble) << action << trouble << message;
        QTest::newRow("add station, locked") << "add station"
                                             << "locked"
                                             << "添加失败";
    }
    void refusedChangeKeepsTheCatalogue() {
        QFETCH(QString, action);
        QFETCH(QString, trouble);
        QFETCH(QString, message);
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        QSqlDatabase locker;
        if (trouble == QLatin1String("refused")) {
            // Four triggers abort every insert and delete on both tables. They are added before
            // the byte snapshot, so they are part of the expected file.
            for (const char* t : {"radio", "address"})
                for (const char* op : {"insert", "delete"})
                    QVERIFY(fixtures::execute(
                        db(), QStringLiteral("create trigger no_%1_%2 before %1 on %2 begin "
                                             "select raise(abort, 'refused'); end")
                                  .arg(QLatin1String(op), QLatin1String(t))));
        } else if (trouble == QLatin1String("missing")) {
            QVERIFY(QFile::remove(db()));
        } else if (trouble == QLatin1String("damaged")) {
            QFile f(db());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 4096 bytes of 'x' replace the catalogue, so the file is no longer a readable
            // database.
            f.write(QByteArray(4096, 'x'));
        } else {
            // A second connection takes a write lock with "begin immediate", so the program's
            // write can't go through while it is held.
            locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
            locker.setDatabaseName(db());
            QVERIFY(locker.open());
            QVERIFY(QSqlQuery(QStringLiteral("begin immediate"), locker).isActive());
        }
        // Taken after the trouble is set up, so only the program's action can change these bytes.
        const QByteArray before = bytesOf(db());

        if (action.endsWith(QLatin1String("station"))) {
            w.addbutton_Click();
            frmaddordel& e = w.addordelWindow();
            if (action.startsWith(QLatin1String("add"))) {
                e.Text1->setText(QStringLiteral("丙台"));
                e.Text2->setText(QStringLiteral("http://n/"));
                // Index 0 picks the first player type, so the add fails only because of the file.
                e.Combo1->setCurrentIndex(0);
                e.XPButton1_Click();
            } else {
                e.Combo2->setEditText(QStringLiteral("甲台"));
                e.XPButton2_Click();
            }
        } else {
            w.addressButton_Click();
            frmaddress& e = w.addressWindow();
            if (action.startsWith(QLatin1String("add"))) {
                e.Text1->setText(QStringLiteral("体育"));
                e.XPButton2_Click();
            } else {
                // Index 0 picks the first list in the list editor.
                e.Combo1->setCurrentIndex(0);
                e.XPButton1_Click();
            }
        }
        // The lock is released after the action and before the bytes are read. The handle is reset
        // before removeDatabase so that the connection can be removed.
        if (locker.isValid()) {
            QSqlQuery(QStringLiteral("rollback"), locker);
            locker.close();
            locker = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("lock"));
        }

        QCOMPARE(seams_.messages, QStringList{message});
        QCOMPARE(bytesOf(db()), before);
        QCOMPARE(QFileInfo::exists(db()), trouble != QLatin1String("missing"));
        // A failed change must not refill the pickers; the sentinel is still there.
        QVERIFY(!reloaded(w));
    }

    // The main window places the editors under itself and gives the station editor its width;
    // the user can resize the list editor but not the station editor. Closing an editor with
    // its close box destroys it and clears its flag; shown again it is empty until a change
    // anywhere reloads the catalogue.
    void closedEditorsComeBackEmpty() {
        ProgramParts program;
        frmmain& w = program.main();
        // A known position, so the editors' places below the main window can be checked.
        w.move(40, 30);
        w.show();
        startMain(w);
        w.addbutton_Click();
        QPointer<frmaddordel> stationEditor = &w.addordelWindow();
        // The editor's top edge sits one pixel below the main window's frame.
        QCOMPARE(stationEditor->y(), w.frameGeometry().bottom() + 1);
        // Once its frame is known the station editor is exactly as wide as the main window.
        w.addbutton_Click();
        w.addbutton_Click();
        QCOMPARE(stationEditor->frameGeometry().width(), w.frameGeometry().width());
        // Equal minimum and maximum sizes mean the user can't resize the station editor.
        QCOMPARE(stationEditor->minimumSize(), stationEditor->maximumSize());
        QVERIFY(stationEditor->windowFlags().testFlag(Qt::Tool));

        stationEditor->Text1->setText(QStringLiteral("丙台"));
        stationEditor->Text2->setText(QStringLiteral("http://n/"));
        stationEditor->Combo1->setCurrentIndex(1);
        stationEditor->Combo3->setEditText(QStringLiteral("新闻"));
        // Closing must be accepted. The flag drops to 0 at once, while the destruction may come
        // later, hence the wait below.
        QVERIFY(stationEditor->close());
        QCOMPARE(w.addopen, short(0));
        // A QPointer becomes null when its object is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(stationEditor.isNull(), 10000);

        // The flag goes back to 1 and a new window appears.
        w.addbutton_Click();
        QCOMPARE(w.addopen, short(1));
        frmaddordel& again = w.addordelWindow();
        QVERIFY(again.isVisible());
        QVERIFY(again.Text1->text().isEmpty());
        QVERIFY(again.Text2->text().isEmpty());
        // No player type is chosen, and none of the typed values from before the close survive.
        QCOMPARE(again.Combo1->currentIndex(), -1);
        QVERIFY(again.Combo1->currentText().isEmpty());
        // The design's media names, written out: the one place a test pins them.
        QCOMPARE(itemsOf(again.Combo1), (QStringList{"Windows Media Play", "Realplay"}));
        // The new editor's pickers stay empty until something reloads the catalogue.
        QCOMPARE(again.Combo2->count(), 0);
        QCOMPARE(again.Combo3->count(), 0);

        // The list editor, opened, hides the station editor; closed and reopened it is empty.
        w.addressButton_Click();
        // Opening the list editor hides the station editor and clears its flag.
        QVERIFY(!again.isVisible());
        QCOMPARE(w.addopen, short(0));
        QPointer<frmaddress> listEditor = &w.addressWindow();
        QCOMPARE(listEditor->y(), w.frameGeometry().bottom() + 1);
        // Unequal size limits leave the list editor resizable.
        QVERIFY(listEditor->minimumSize() != listEditor->maximumSize());
        QVERIFY(listEditor->windowFlags().testFlag(Qt::Tool));
        listEditor->Text1->setText(QStringLiteral("体育"));
        QVERIFY(listEditor->close());
        QCOMPARE(w.addressopen, short(0));
        QTRY_VERIFY_WITH_TIMEOUT(listEditor.isNull(), 10000);
        w.addressButton_Click();
        frmaddress& listAgain = w.addressWindow();
        QVERIFY(listAgain.Text1->text().isEmpty());
        QCOMPARE(listAgain.Combo1->count(), 0);

        // A change in the list editor refills the station editor's pickers too.
        listAgain.Text1->setText(QStringLiteral("体育"));
        // Storing a list reloads the catalogue, which refills the station editor's pickers too;
        // pickersMismatch checks them.
        listAgain.XPButton2_Click();
        QCOMPARE(seams_.messages, QStringList{"添加成功"});
        const QString mismatch = pickersMismatch(w, db());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // With the player's font every caption fits its box; the frames hold their controls. Set
    // ZUNO_EDITOR_SHOTS to a folder to get a picture of each window.
    void captionsFitTheirBoxes() {
        ProgramParts program;
        frmmain& w = program.main();
        startMain(w);
        // Both editors are checked as created, without being opened through the buttons.
        const QList<QWidget*> windows{&w.addordelWindow(), &w.addressWindow()};
        for (QWidget* window : windows) {
            for (const QLabel* l : window->findChildren<QLabel*>()) {
                const QFontMetrics m = l->fontMetrics();
                // Each label's text must fit its width and its font height must fit its height.
                QVERIFY2(m.horizontalAdvance(l->text()) <= l->width() && m.height() <= l->height(),
                         qPrintable(l->text()));
            }
            for (const QGroupBox* frame : window->findChildren<QGroupBox*>()) {
                QVERIFY(window->rect().contains(frame->geometry()));
                // A child's geometry is in its frame's coordinates, so it is compared with the
                // frame's own rect.
                for (const QWidget* c : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    QVERIFY2(frame->rect().contains(c->geometry()), qPrintable(frame->title()));
            }
            for (const XPButton* b : window->findChildren<XPButton*>())
                QVERIFY(b->fontMetrics().horizontalAdvance(b->Caption()) < b->width());
            const QString shots = qEnvironmentVariable("ZUNO_EDITOR_SHOTS");
            if (!shots.isEmpty())
                QVERIFY(window->grab().save(QDir(shots).filePath(window->metaObject()->className() +
                                                                 QStringLiteral(".png"))));
        }
    }
};

// Supplies main() and creates the application object that the widgets need.
QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
