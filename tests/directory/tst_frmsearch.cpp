// "搜索电台" driven end to end inside the main window, against the local directory stand-in:
// type-ahead with only the newest answer shown, plain text, keeping by the station editor's
// rules (the pickers show the station at once), and listening through the play button's steps
// with the click counted and sound at the null sink's monitor; an answer far over the limit
// shown cut, and a directory address without HTTPS refused in the window.
#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "directory/directoryclient.h"
#include "directory/directoryresultsmodel.h"
#include "directory/directorysettings.h"
#include "directory/frmsearch.h"
#include "directoryserver.h"
#include "library/frmaddordel.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mprisservice.h"
#include "monitorrecorder.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

namespace {
const QString kWmp = medianames::windowsMedia();
const QString kJazz = QStringLiteral("测试 Jazz &amp; Blues");
const QString kNews = QStringLiteral("测试新闻 <b>News</b>");
const QString kTone = QStringLiteral("测试之声 Test Tone");
const QString kToneUuid = QStringLiteral("9a1b7e3c-0001-4f00-9000-000000000001");

// The text of the shown result's cell, as the table draws it.
QString cellText(const frmsearch& s, int row, int column) {
    return s.results->model()->index(row, column).data().toString();
}
int rowCount(const frmsearch& s) {
    return s.results->model()->rowCount();
}

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}
}  // namespace

class TestFrmsearch : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QTemporaryDir certs_;
    DirectoryServer server_;
    fixtures::ProgramSeams seams_;
    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

    // Opens the window from the main window's right-click menu.
    static frmsearch* open(frmmain& w) {
        const QList<QAction*> actions = w.contextMenu()->actions();
        for (QAction* a : actions)
            if (a->text() == QStringLiteral("搜索电台")) a->trigger();
        return w.existingSearchWindow();
    }
    // Searches `name` and waits for the shown answer.
    static bool search(frmsearch& s, const QString& name) {
        s.nameEdit->setText(name);
        s.searchNow();
        const QDeadlineTimer deadline(20000);
        while (s.status->text() == QStringLiteral("正在搜索...") && !deadline.hasExpired())
            QTest::qWait(20);
        return s.status->text().startsWith(QStringLiteral("找到"));
    }
    static int rowOf(const frmsearch& s, const QString& name) {
        const auto shown = s.shownStations();
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name) return i;
        return -1;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(DirectoryServer::makeCertificate(certs_.path()));
        qputenv("ZUNORADIO_TEST_CA_FILE", certs_.filePath(QStringLiteral("cert.pem")).toUtf8());
        QVERIFY(server_.start(certs_.path()));
        qputenv("ZUNORADIO_DIRECTORY", server_.address().toUtf8());
        seams_.install(dir_.path());
        QVERIFY(fixtures::makeCatalogue(
            db(),
            {{QStringLiteral("本地台"), QStringLiteral("http://127.0.0.1:9/local"), kWmp,
              QStringLiteral("新闻")},
             // Another address under the name of a directory station.
             {kJazz, QStringLiteral("http://127.0.0.1:9/other-jazz"), kWmp, {}},
             // The resolved address of a directory station, under another name.
             {QStringLiteral("旧新闻台"), QStringLiteral("http://127.0.0.1:9/news"), kWmp, {}}},
            {QStringLiteral("新闻")}));
    }
    void init() { seams_.clear(); }

    // Typing searches once the user pauses: one request for the whole word. The results are
    // sorted by votes and shown as plain text; an older answer arriving late is not shown.
    void typingSearchesAndOnlyTheNewestAnswerShows() {
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        frmsearch* s = open(w);
        QVERIFY(s && s->isVisible());
        QCOMPARE(s->windowTitle(), QStringLiteral("搜索电台"));
        const int before = server_.requestCount(QStringLiteral("/json/stations/search"));
        for (const QChar c : QStringLiteral("测试"))  // typed, as an input method hands it over
            QTest::sendKeyEvent(QTest::Click, s->nameEdit, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(*s), 3, 10000);
        QCOMPARE(server_.requestCount(QStringLiteral("/json/stations/search")), before + 1);
        QCOMPARE(server_.requests().last()[QLatin1String("query")][QLatin1String("name")],
                 QJsonArray{QStringLiteral("测试")});
        QStringList names, votes;
        for (int row = 0; row < 3; ++row) {
            names << cellText(*s, row, 0);
            votes << cellText(*s, row, 4);
        }
        QCOMPARE(names, (QStringList{kNews, kTone, kJazz}));
        QCOMPARE(votes,
                 (QStringList{QStringLiteral("900"), QStringLiteral("50"), QStringLiteral("10")}));
        QCOMPARE(cellText(*s, 0, 2), QStringLiteral("AAC"));
        QCOMPARE(cellText(*s, 0, 3), QStringLiteral("64"));
        QCOMPARE(s->status->text(), QStringLiteral("找到 3 个电台"));
        QCOMPARE(s->status->textFormat(), Qt::PlainText);

        w.directoryClient().setDeadlineForTesting(800);
        QSignalSpy failed(&w.directoryClient(), &DirectoryClient::searchFailed);
        s->nameEdit->setText(QStringLiteral("stall"));
        s->searchNow();
        QVERIFY(search(*s, QStringLiteral("Tone")));
        // The stalled search's failure arrives after the newer answer and is not shown.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QVERIFY2(failed.at(0).at(1).toString().contains(QStringLiteral("秒内没有答完")),
                 qPrintable(failed.at(0).at(1).toString()));
        QCoreApplication::processEvents();
        QCOMPARE(s->status->text(), QStringLiteral("找到 1 个电台"));
        QCOMPARE(rowCount(*s), 1);

        // A bad answer: the message, nothing shown.
        QVERIFY(!search(*s, QStringLiteral("html")));
        QVERIFY2(s->status->text().contains(QStringLiteral("网页")), qPrintable(s->status->text()));
        QCOMPARE(rowCount(*s), 0);
    }

    // A server that ignores the limit: the window shows the most voted results up to its cap,
    // says it cut them, and a second such answer replaces the first.
    void aHugeAnswerIsShownCut() {
        DirectoryClient client(directory::directoryAddresses(), QStringLiteral("Zunoradio/test"));
        frmsearch s(db(), client);
        s.show();
        QVERIFY(search(s, QStringLiteral("many5000a")));
        const int cap = DirectoryResultsModel::kMaxShown;
        QCOMPARE(s.status->text(), QStringLiteral("找到 5000 个电台，只显示前 %1 个结果").arg(cap));
        QCOMPARE(rowCount(s), cap);
        QCOMPARE(cellText(s, 0, 0), QStringLiteral("a 电台 00000 Radio"));
        QCOMPARE(cellText(s, cap - 1, 4), QString::number(100000 - cap + 1));
        QVERIFY(search(s, QStringLiteral("many5000b")));
        QCOMPARE(cellText(s, 0, 0), QStringLiteral("b 电台 00000 Radio"));
        s.selectResult(1);
        QCOMPARE(s.keepNameEdit->text(), QStringLiteral("b 电台 00001 Radio"));
        if (!qEnvironmentVariableIsEmpty("ZUNO_TEST_SHOTS"))  // a picture to look at
            s.grab().save(qEnvironmentVariable("ZUNO_TEST_SHOTS") +
                          QStringLiteral("/frmsearch-many.png"));
        QVERIFY(search(s, QStringLiteral("many100c")));
        QCOMPARE(s.status->text(), QStringLiteral("找到 100 个电台"));
        QCOMPARE(rowCount(s), 100);
    }

    // Searches must not go out in plain text: an http:// directory is refused, and the window
    // says so when it opens and at every search.
    void aPlainHttpDirectoryIsRefused() {
        DirectoryClient client({QStringLiteral("http://127.0.0.1:9")},
                               QStringLiteral("Zunoradio/test"));
        frmsearch s(db(), client);
        const QString refused =
            QStringLiteral("电台目录地址“http://127.0.0.1:9”不是 https:// 开头的安全地址，未连接");
        QCOMPARE(s.status->text(), refused);
        QVERIFY(!search(s, QStringLiteral("Tone")));
        QCOMPARE(s.status->text(), refused);
        QCOMPARE(rowCount(s), 0);
    }

    // The station editor's rules, into an existing list and a new one; every picker shows the
    // kept station at once.
    void keepingFollowsTheEditorsRules() {
        ProgramParts program;
        frmmain& w = program.main();
        w.dataconnect(db());
        // The station editor's own button opens the window too.
        Q_EMIT w.addordelWindow().searchButton->Click();
        frmsearch* s = w.existingSearchWindow();
        QVERIFY(s && s->isVisible());
        QVERIFY(search(*s, QStringLiteral("测试")));

        // The resolved address is stored already, under another name.
        s->selectResult(rowOf(*s, kNews));
        s->listCombo->setEditText(QStringLiteral("新闻"));
        s->keep();
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("已经有这个电台了")});
        QCOMPARE(StationStore(db()).stationNames()->size(), 3);

        // A taken name: an edited one is offered, stored only when the user confirms it.
        seams_.clear();
        s->selectResult(rowOf(*s, kJazz));
        QCOMPARE(s->keepNameEdit->text(), kJazz);
        s->keep();
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(s->keepNameEdit->text(), kJazz + QStringLiteral(" (2)"));
        QCOMPARE(StationStore(db()).stationNames()->size(), 3);
        s->keep();
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("添加成功")});
        const auto kept = StationStore(db()).findStation(kJazz + QStringLiteral(" (2)"));
        QVERIFY(kept);
        QCOMPARE(kept->url, QStringLiteral("http://127.0.0.1:9/jazz"));
        QCOMPARE(kept->media, kWmp);
        QCOMPARE(kept->address, QStringLiteral("新闻"));
        QVERIFY(items(w.addordelWindow().Combo2).contains(kJazz + QStringLiteral(" (2)")));
        QVERIFY(items(w.timeWindow().Combo1).contains(kJazz + QStringLiteral(" (2)")));

        // A new list.
        seams_.clear();
        s->selectResult(rowOf(*s, kTone));
        s->listCombo->setEditText(QStringLiteral("收藏"));
        s->keep();
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("添加成功")});
        QVERIFY(items(w.Combo2).contains(QStringLiteral("收藏")));
        QVERIFY(items(w.addordelWindow().Combo3).contains(QStringLiteral("收藏")));
        QVERIFY(items(s->listCombo).contains(QStringLiteral("收藏")));
        w.Combo2->setCurrentIndex(w.Combo2->findText(QStringLiteral("收藏")));
        w.Combo2_Click();
        QCOMPARE(items(w.Combo1), QStringList{kTone});

        // The same station again is a duplicate now.
        seams_.clear();
        s->keep();
        QCOMPARE(seams_.messages, QStringList{QStringLiteral("已经有这个电台了")});
        QVERIFY(
            fixtures::execute(db(), QStringLiteral("delete from address where address='收藏'")));
        QVERIFY(fixtures::execute(
            db(), QStringLiteral("delete from radio where address='收藏' or name like '%(2)'")));
    }

    // 试听 plays through the play button's steps: the flag, the pickers, the status line, the
    // desktop's name for it; the directory hears of the click; sound reaches the monitor.
    void listeningPlaysAndCountsTheClick() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
        MonitorRecorder recorder;
        QVERIFY(recorder.start());
        // The catalogue holds the station's address under a name of its own.
        QVERIFY(StationStore(db()).insertStation(
            {QStringLiteral("目录台的别名"),
             qEnvironmentVariable("ZUNO_TEST_ICECAST") + QStringLiteral("/tone.mp3"),
             kWmp,
             {}}));
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());  // the start-up sequence, the desktop's player service with it
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        frmsearch* s = open(w);
        QVERIFY(search(*s, QStringLiteral("Tone")));
        if (!qEnvironmentVariableIsEmpty("ZUNO_TEST_SHOTS")) {  // pictures to look at
            const QString shots = qEnvironmentVariable("ZUNO_TEST_SHOTS");
            s->grab().save(shots + QStringLiteral("/frmsearch.png"));
            w.addordelWindow().grab().save(shots + QStringLiteral("/frmaddordel.png"));
        }
        s->selectResult(0);
        s->listen();
        QVERIFY(recorder.waitForSound(15000));
        QCOMPARE(w.isplaying, short(1));
        QVERIFY(!w.Combo1->isEnabled() && !w.Combo2->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("正在播放..."), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount(QStringLiteral("/json/url/") + kToneUuid), 1,
                                  10000);
        QCOMPARE(server_.requests().last()[QLatin1String("agent")].toString(),
                 QStringLiteral("Zunoradio/") + frmmain::programVersion());

        // The desktop's sound menu names a station the catalogue does not hold.
        const MprisService* mpris = &program.mpris();
        QVERIFY(mpris);
        QCOMPARE(mpris->playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(mpris->metadata().value(QStringLiteral("xesam:title")).toString(), kTone);
        QCOMPARE(mpris->metadata().value(QStringLiteral("xesam:album")).toString(), kTone);
        QCOMPARE(w.player().station().origin, Station::Origin::Directory);
        QVERIFY(w.Label3->toolTip().split(QLatin1Char('\n')).contains(kTone));

        w.play_Click();  // the play button stops it
        QVERIFY(recorder.waitForSilence(10000));
        QCOMPARE(w.Label3->text(), medianames::stopped());
        QVERIFY(w.Combo1->isEnabled() && w.Combo2->isEnabled());
        QVERIFY(StationStore(db()).deleteStations(QStringLiteral("目录台的别名")));
    }

    // 试听 of a result that does not answer: the search window, which covers the main window,
    // says so in its status line, as the main window's does. The station keeps the directory's
    // name although the catalogue holds its address as "旧新闻台".
    void deadListenIsToldInTheSearchWindow() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES")) QSKIP("needs ./test.sh services");
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        frmsearch* s = open(w);
        QVERIFY(search(*s, QStringLiteral("News")));
        const int row = rowOf(*s, kNews);
        QVERIFY(row >= 0);
        s->selectResult(row);
        s->listen();
        QCOMPARE(w.isplaying, short(1));
        QCOMPARE(w.player().station().name, kNews);
        QCOMPARE(w.player().station().url, QStringLiteral("http://127.0.0.1:9/news"));
        QTRY_COMPARE_WITH_TIMEOUT(w.Label3->text(), QStringLiteral("无法播放该电台"), 30000);
        QCOMPARE(s->status->text(), QStringLiteral("试听失败：无法播放“%1”").arg(kNews));
        QCOMPARE(s->status->textFormat(), Qt::PlainText);
        QVERIFY(w.Label3->toolTip().contains(kNews.toHtmlEscaped()));
        QVERIFY(seams_.messages.isEmpty());
        w.play_Click();
        QCOMPARE(w.isplaying, short(0));
    }
};

QTEST_MAIN(TestFrmsearch)
#include "tst_frmsearch.moc"
