// The window "检查电台" driven as a user drives it, against the local mix of stations and a real
// station database: the progress bar, the results, the offer to move the dead stations (answered
// through the message seam) and cancel. Also its entry in the main window's right-click menu.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "checkserver.h"
#include "mainwindow/frmmain.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "stationcheck/frmcheck.h"
#include "xpbutton/xpbutton.h"

namespace {

// Returns the texts of one column from top to bottom, and needs an item in every cell of that
// column.
QStringList column(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
}

// The click goes through real mouse press and release events at the button's centre, so the
// button's own handling runs, not just the slot behind it.
void click(XPButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace

class FrmcheckTest : public QObject {
    Q_OBJECT
private:
    // dir_ is shared by the whole test case, so db() is the same path every time and each test
    // builds its own catalogue there. server_ stays null without the services, and the tests that
    // need it skip.
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    std::unique_ptr<CheckServer> server_;

    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }
    // Every station uses the Windows Media player component. The name and the list come as UTF-8
    // literals because they are Chinese.
    fixtures::StationRow row(const char* name, const QString& url, const char* list) const {
        return {QString::fromUtf8(name), url, medianames::windowsMedia(), QString::fromUtf8(list)};
    }
    // Saves what the window shows when ZUNO_TEST_SHOTS names a folder (for a look by eye).
    static void shoot(QWidget& w, const char* name) {
        // Screenshots are taken only when ZUNO_TEST_SHOTS is set.
        const QString folder = qEnvironmentVariable("ZUNO_TEST_SHOTS");
        if (!folder.isEmpty())
            w.grab().save(QStringLiteral("%1/%2.png").arg(folder, QLatin1String(name)));
    }

private Q_SLOTS:
    void initTestCase() {
        // The seams are installed before the early return, so nothingToCheckIsSaid and
        // openedFromTheMainWindowsMenu still run without the services.
        seams_.install(dir_.path(), fixtures::Look::Program);
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) return;
        server_ = std::make_unique<CheckServer>();
        QVERIFY(server_->start());
    }
    void init() {
        // Each test starts with no recorded messages and with Ok as the default answer.
        seams_.clear();
        seams_.answer = platform::MessageAnswer::Ok;
    }

    // One list checked: the bar moves station by station, each row gets its result, and the
    // stations without an answer are offered for "失效电台". Yes moves exactly those rows of
    // that list (the same station in another list stays); No changes nothing.
    void checkAListAndOfferTheDead_data() {
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::newRow("move") << platform::MessageAnswer::Yes;
        QTest::newRow("keep") << platform::MessageAnswer::No;
    }
    void checkAListAndOfferTheDead() {
        if (!server_) QSKIP("needs the real services of scripts/test-services.sh");
        QFETCH(platform::MessageAnswer, answer);
        // 新闻 holds one live station, one refused address, one HTML page and one held request. 音乐
        // holds the same dead address again plus a 404, so the test can show that only 新闻's rows
        // move.
        QVERIFY(fixtures::makeCatalogue(db(),
                                        {row("活台", CheckServer::liveMp3(), "新闻"),
                                         row("死台", CheckServer::deadAddress(), "新闻"),
                                         row("网页台", server_->http("/html"), "新闻"),
                                         row("慢台", server_->http("/hold"), "新闻"),
                                         row("死台", CheckServer::deadAddress(), "音乐"),
                                         row("错台", server_->http("/404"), "音乐")},
                                        {QStringLiteral("新闻"), QStringLiteral("音乐")},
                                        {QStringLiteral("1.0")}));
        // The schedule row names 死台, and it is expected to stay unchanged after the move.
        QVERIFY(fixtures::execute(db(), QStringLiteral("insert into time values('08:00:00', "
                                                       "'死台', '早间')")));
        const QStringList before = fixtures::rowsOf(db());

        frmcheck w(db());
        // A 1.5 s timeout makes the held /hold request end as 超时, well inside the 15 s wait below.
        w.checker().setTimeoutMs(1500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy changed(&w, &frmcheck::catalogueChanged);
        // The spy records every step of the bar. The expected 0,1,2,3,4 is a reset followed by one
        // step for each of 新闻's four stations.
        QSignalSpy bar(w.progressBar, &QProgressBar::valueChanged);
        QCOMPARE(w.listPicker->itemText(0), QStringLiteral("全部"));
        w.listPicker->setCurrentIndex(w.listPicker->findText(QStringLiteral("新闻")));
        // The answer is set before the click because the question is only asked once the check has
        // finished.
        seams_.answer = answer;
        click(w.startButton);

        // These hold right after the click: the buttons swap state, the picker locks and the table
        // already lists the four stations in catalogue order.
        QVERIFY(!w.startButton->Enabled());
        QVERIFY(w.cancelButton->Enabled());
        QVERIFY(!w.listPicker->isEnabled());
        QCOMPARE(column(w.resultTable, 0), (QStringList{"活台", "死台", "网页台", "慢台"}));
        QTRY_VERIFY_WITH_TIMEOUT(w.startButton->Enabled(), 15000);
        QVERIFY(!w.cancelButton->Enabled());
        QList<int> values;
        for (const auto& v : std::as_const(bar)) values << v.first().toInt();
        QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(column(w.resultTable, 2), (QStringList{"有响应", "无响应（连接被拒绝）",
                                                        "不是音频（网页）", "无响应（超时）"}));
        QCOMPARE(column(w.resultTable, 3), (QStringList{"MP3", "", "", ""}));
        QCOMPARE(w.summaryLabel->text(),
                 QStringLiteral("检查完成：有响应 1 个，无响应 2 个，不是音频 1 个"));
        shoot(w, "frmcheck-done");

        // Only the refused and timed-out stations, 死台 and 慢台, count as dead; the HTML page is
        // counted as "not audio".
        QCOMPARE(
            seams_.messages.value(0),
            QStringLiteral("有 2 个电台无响应。要把它们移到列表“失效电台”吗？\n电台不会被删除。"));
        QCOMPARE(seams_.requests.value(0).buttons, platform::MessageButtons::YesNo);
        if (answer == platform::MessageAnswer::No) {
            QCOMPARE(seams_.messages.size(), 1);
            QCOMPARE(changed.size(), 0);
            QCOMPARE(fixtures::rowsOf(db()), before);
            return;
        }
        QCOMPARE(seams_.messages.value(1), QStringLiteral("已把 2 个电台移到列表“失效电台”。"));
        QCOMPARE(changed.size(), 1);
        QStringList expected = before;
        const QString wmp = medianames::windowsMedia();
        // Rows 1 and 3 are 新闻's 死台 and 慢台, now in 失效电台. 音乐's 死台 and the schedule row stay as they
        // were. The new list appears at position 8 in rowsOf's order.
        expected[1] =
            QStringLiteral("radio: 死台 | %1 | %2 | 失效电台").arg(CheckServer::deadAddress(), wmp);
        expected[3] =
            QStringLiteral("radio: 慢台 | %1 | %2 | 失效电台").arg(server_->http("/hold"), wmp);
        expected.insert(8, QStringLiteral("address: 失效电台"));
        QCOMPARE(fixtures::rowsOf(db()), expected);
        // Index 0 is 全部, so a result above 0 means the picker now shows the new list.
        QVERIFY(w.listPicker->findText(QStringLiteral("失效电台")) > 0);
    }

    // "取消" in the middle of the whole catalogue: the window is free again at once, the
    // stations not reached say so, nothing is asked and nothing changes. Closing the window
    // in the middle stops the check the same way.
    void cancelStopsTheCheck_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("取消") << false;
        QTest::newRow("close box") << true;
    }
    void cancelStopsTheCheck() {
        if (!server_) QSKIP("needs the real services of scripts/test-services.sh");
        QFETCH(bool, closeWindow);
        QList<fixtures::StationRow> rows;
        // All six stations hold their request, so none of them answers before the cancel.
        for (const char* name : {"一台", "二台", "三台", "四台", "五台", "六台"})
            rows << row(name, server_->http("/hold"), "");
        QVERIFY(fixtures::makeCatalogue(db(), rows));
        const QStringList before = fixtures::rowsOf(db());
        // The counts are reset so that "total" covers only this test's requests.
        server_->reset();

        // The window lives on the heap behind a QPointer, because the close-box row waits for the
        // window to be destroyed.
        QPointer<frmcheck> w = new frmcheck(db());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        click(w->startButton);
        // The test waits until four requests are open at once, matching the four rows marked
        // 正在检查….
        QTRY_COMPARE_WITH_TIMEOUT(server_->stats().value(QStringLiteral("open")).toInt(), 4, 10000);
        QCOMPARE(column(w->resultTable, 2).count(QStringLiteral("正在检查…")), 4);
        shoot(*w, "frmcheck-running");
        if (closeWindow) {
            QVERIFY(w->close());
            QTRY_VERIFY_WITH_TIMEOUT(!w, 10000);
        } else {
            click(w->cancelButton);
            QVERIFY(w->startButton->Enabled());
            QVERIFY(!w->cancelButton->Enabled());
            QVERIFY(w->listPicker->isEnabled());
            // After the cancel, every row reads 未检查, including the four that were in progress.
            QCOMPARE(column(w->resultTable, 2), QStringList(6, QStringLiteral("未检查")));
            QCOMPARE(w->progressBar->value(), 0);
            QVERIFY(w->summaryLabel->text().startsWith(QStringLiteral("已取消")));
            delete w;
        }
        // The server must see the held connections closed. A total of 4 proves no further station
        // was started after the cancel.
        QTRY_COMPARE_WITH_TIMEOUT(server_->stats().value(QStringLiteral("open")).toInt(), 0, 10000);
        QCOMPARE(server_->stats().value(QStringLiteral("total")).toInt(), 4);
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(fixtures::rowsOf(db()), before);
    }

    // Nothing to check: a notice, and the window stays ready for the next try.
    void nothingToCheckIsSaid_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("notice");
        QTest::newRow("empty catalogue") << true << QStringLiteral("没有要检查的电台。");
        QTest::newRow("no database")
            << false << QStringLiteral("无法读取电台数据库，没有检查任何电台。");
    }
    void nothingToCheckIsSaid() {
        QFETCH(bool, fileThere);
        QFETCH(QString, notice);
        // The file is removed first. The final check then shows that the window does not create a
        // database when none exists.
        QFile::remove(db());
        if (fileThere) QVERIFY(fixtures::makeCatalogue(db(), {}));
        frmcheck w(db());
        w.show();
        click(w.startButton);
        QCOMPARE(seams_.messages, QStringList{notice});
        QVERIFY(w.startButton->Enabled());
        QCOMPARE(w.resultTable->rowCount(), 0);
        QVERIFY(!w.checker().isRunning());
        QCOMPARE(QFile::exists(db()), fileThere);
    }

    // The right-click menu opens the window (one at a time), and a move it reports reloads the
    // main window's pickers.
    void openedFromTheMainWindowsMenu() {
        QVERIFY(fixtures::makeCatalogue(db(), {row("甲台", QStringLiteral("http://a"), "")},
                                        {QStringLiteral("新闻")}));
        ProgramParts program;
        frmmain& main = program.main();
        main.dataconnect(db());
        QAction* entry = nullptr;
        // The menu entry is found by its text.
        for (QAction* a : main.contextMenu()->actions())
            if (a->text() == QStringLiteral("检查电台")) entry = a;
        QVERIFY(entry);
        entry->trigger();
        QPointer<frmcheck> w = main.stationCheckWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("检查电台"));
        // A second trigger must reuse the open window rather than create another one.
        entry->trigger();
        QCOMPARE(main.stationCheckWindow(), w.data());

        // The list is added directly and the signal is emitted by hand, so the main window's
        // reload is tested without running a check.
        QVERIFY(fixtures::execute(db(), QStringLiteral("insert into address values('失效电台')")));
        Q_EMIT w->catalogueChanged();
        QCOMPARE(main.Combo2->findText(QStringLiteral("失效电台")), 2);
        // Closing destroys the window, and the main window's pointer to it then reads null.
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, 10000);
        QVERIFY(!main.stationCheckWindow());
    }
};

// QTEST_MAIN gives the test a full application, which the widgets need.
QTEST_MAIN(FrmcheckTest)
#include "tst_frmcheck.moc"
