// The schedule window built alone on a fixture database, with a player window of its own and no
// main window: what its listenings start and stop is reported by started and stopped, after the
// player was driven; closing reports closed and only hides it.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include "catalogue.h"
#include "library/stationstore.h"
#include "platform/messages.h"
#include "platform/plaintext.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programseams.h"
#include "schedule/frmrecord.h"
#include "schedule/frmtime.h"
#include "schedule/recordingschedule.h"

namespace {
// kWmp is the player type given to 甲台; 丙台 gets "mp3" instead, so the 09:00 daily item on 丙台 is the
// one that ends in the wrong-player message.
const QString kWmp = medianames::windowsMedia();
// The tests only compare this address as text against what the player component holds, so nothing
// here needs it to answer.
const QString kUrlA = QStringLiteral("http://127.0.0.1:9/a");
}  // namespace

// The test functions share one temporary directory with the fixture catalogue, the seams installed
// there, and a clock that reads now_, which tickAt moves.
class TestFrmtimeWindow : public QObject {
    Q_OBJECT
private:
    // dir_ lives as long as the test object, so the catalogue made in initTestCase stays in place
    // for every test function that uses db().
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    // now_ is read by the clock installed in initTestCase; it starts at 07:00, before the 08:00
    // and 09:00 times the first test ticks through.
    QTime now_;

    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

    // The tests stop Timer1, so this call is the only way a tick happens, and frmtime sees exactly
    // the given time; a string not in "HH:mm:ss" form gives an invalid QTime.
    void tickAt(frmtime& w, const QString& time) {
        now_ = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
        w.Timer1_Timer();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        seams_.install(dir_.path());
        // Pointing XDG_CONFIG_HOME into the temporary directory keeps any settings written during
        // the tests out of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        now_ = QTime(7, 0);
        // The lambda captures this rather than a copy of now_, so each later change made by tickAt
        // is seen without installing the clock again.
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
        // Both stations share kUrlA and differ only in player type, so the outcome of a tick
        // depends on the type alone.
        QVERIFY(fixtures::makeCatalogue(
            db(), {{QStringLiteral("甲台"), kUrlA, kWmp, {}},
                   {QStringLiteral("丙台"), kUrlA, QStringLiteral("mp3"), {}}}));
        // A daily item at 09:00 on 丙台, the mp3 station; listeningsReportThroughSignals expects it
        // to start nothing.
        QVERIFY(StationStore(db()).insertTimeItem(
            {QStringLiteral("09:00:00"), QStringLiteral("丙台"), QStringLiteral("早间")}));
    }
    void cleanup() { QCOMPARE(seams_.ended, 0); }  // the program never ends

    void listeningsReportThroughSignals() {
        QWidget owner;
        // frmtime is expected to take its width from this owner, so the owner gets a definite size
        // before construction.
        owner.resize(338, 126);
        QLabel status;
        Frmplayer player(&status);
        // Counts the calls made through the factory, so the test can tell whether loading asked
        // for the player window.
        int playerUses = 0;
        // player is declared before frmtime, so it is destroyed after it and the reference the
        // factory returns stays valid for as long as frmtime can use it.
        frmtime w(
            db(),
            [&]() -> Frmplayer& {
                ++playerUses;
                return player;
            },
            &owner);
        w.Load();
        w.Timer1.stop();  // ticked by hand
        QCOMPARE(w.width(), owner.width());
        QCOMPARE(playerUses, 0);  // loading leaves the player window unloaded

        QSignalSpy started(&w, &frmtime::started);
        QSignalSpy stopped(&w, &frmtime::stopped);
        QString urlAtStart;
        // The URL is read at the moment started is emitted, which shows that the component already
        // holds the address by then, not just at some later point.
        connect(&w, &frmtime::started, this,
                [&] { urlAtStart = player.WindowsMediaPlayer1().URL(); });

        // The one-off listening of a station: started once the component holds its address.
        w.Combo2->addItems({medianames::stopItem(), QStringLiteral("甲台")});
        // Index 1 is 甲台, the kWmp station; index 0 is the stop item added just before it.
        w.Combo2->setCurrentIndex(1);
        w.crtime->setText(QStringLiteral("08:00:00"));
        // Registers the one-off listening for 08:00:00; the tick at exactly that time then
        // triggers it.
        w.XPButton1_Click();
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(urlAtStart, kUrlA);
        QCOMPARE(stopped.count(), 0);

        // The one-off stop entry: stopped.
        w.Combo2->setCurrentIndex(0);
        // The same time with the stop item replaces the one-off, and the same tick now reports
        // stopped while started stays at 1.
        w.XPButton1_Click();
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 1);

        // A daily item on a station no component plays: neither, and the notice.
        tickAt(w, QStringLiteral("09:00:00"));
        // The counts stay as they were: an item on a player type no component plays emits neither
        // signal.
        QCOMPARE(started.count(), 1);
        QCOMPARE(stopped.count(), 1);
        // An exact one-element list, which holds because this test function runs first and no
        // earlier step in the test case added a message.
        QCOMPARE(seams_.messages, QStringList{"错误播放器类型"});
        player.WindowsMediaPlayer1().close();
    }

    void closingOnlyHides() {
        QLabel status;
        Frmplayer player(&status);
        // No owner is passed here, unlike in listeningsReportThroughSignals.
        frmtime w(db(), [&]() -> Frmplayer& { return player; });
        w.Timer1.stop();
        QSignalSpy closed(&w, &frmtime::closed);
        w.show();
        QVERIFY(!w.close());  // the close is refused: the window and its timer live on
        // closed is reported once even though the close was refused, and the window is hidden.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
    }
    // The window "定时录音" alone: what it refuses and why, in Chinese, with nothing stored;
    // what it accepts it lists as plain text and reports, and it deletes the selected item.
    void recordingWindowChecksInput_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("date");  // empty: daily
        QTest::addColumn<QString>("minutes");
        // An empty message marks a row whose input is expected to be stored.
        QTest::addColumn<QString>("message");  // empty: stored
        // A single-digit hour is accepted.
        QTest::newRow("daily") << "<b>甲台</b>"
                               << "6:05"
                               << ""
                               << "45"
                               << "";
        // Dated the day after the date the test pins, so it is still to come.
        QTest::newRow("one-off") << "<b>甲台</b>"
                                 << "06:05"
                                 << "2026-12-14"
                                 << "1"
                                 << "";
        // Dated the pinned day itself, and the expected result is the past-time message.
        QTest::newRow("one-off passed") << "<b>甲台</b>"
                                        << "06:05"
                                        << "2026-12-13"
                                        << "1"
                                        << "这个开始时间已经过去，请选择以后的时间";
        QTest::newRow("bad time") << "<b>甲台</b>"
                                  << "6点"
                                  << ""
                                  << "45"
                                  << "开始时间应写成 时:分（24小时制），例如 07:30";
        // Zero minutes is refused; the message gives the accepted range as 1 to 1440.
        QTest::newRow("bad length") << "<b>甲台</b>"
                                    << "6:05"
                                    << ""
                                    << "0"
                                    << "录音时长应为 1 到 1440 之间的整分钟数";
        // An empty station name makes the catalogue have no rows, so the station box stays empty.
        QTest::newRow("no station") << ""
                                    << "6:05"
                                    << ""
                                    << "45"
                                    << "请选择要录音的电台";
    }
    void recordingWindowChecksInput() {
        QFETCH(QString, station);
        QFETCH(QString, start);
        QFETCH(QString, date);
        QFETCH(QString, minutes);
        QFETCH(QString, message);
        // Each row gets its own database, so nothing stored by an earlier row can turn up here.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("radio.mdb"));
        QList<fixtures::StationRow> rows;
        if (!station.isEmpty()) rows.append({station, kUrlA, kWmp, {}});
        QVERIFY(fixtures::makeCatalogue(file, rows));
        // The date is pinned before frmrecord is built and before the click checks the input.
        platform::setDateForTesting([] { return QDate(2026, 12, 13); });
        // Clears the messages left by earlier functions, so each row compares against its own
        // messages only.
        seams_.clear();

        frmrecord r(file);
        QSignalSpy changed(&r, &frmrecord::itemsChanged);
        // refresh fills the station box from the catalogue; its current text equals the one
        // station, or is empty when there is none.
        r.refresh();
        QCOMPARE(r.stationBox->currentText(), station);
        r.startBox->setText(start);
        r.onceOption->setChecked(!date.isEmpty());
        if (!date.isEmpty()) r.dateBox->setDate(QDate::fromString(date, Qt::ISODate));
        r.minutesBox->setText(minutes);
        r.soundBox->setChecked(false);
        r.addButton_Click();
        // The pinned date is reset once the click has been handled, before the store is read back.
        platform::setDateForTesting({});

        const auto stored = RecordingStore(file).items();
        // The store could be read; an empty list is still success.
        QVERIFY(stored);
        if (!message.isEmpty()) {
            QCOMPARE(seams_.messages, QStringList{message});
            QVERIFY(stored->isEmpty());
            QCOMPARE(changed.count(), 0);
            return;
        }
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stored->size(), 1);
        QCOMPARE(r.itemList->count(), 1);
        // The list shows each item through RecordingItem::text, the same text the parse tests
        // compare against.
        QCOMPARE(r.itemList->item(0)->text(), stored->at(0).text());
        // The tags in the station name appear as literal characters in the list text.
        QVERIFY(r.itemList->item(0)->text().contains(QStringLiteral("<b>甲台</b>")));

        r.itemList->clearSelection();
        // With nothing selected, delete only gives its notice; this is the first message of the
        // row, since the accepted add gave none.
        r.deleteButton_Click();
        QCOMPARE(seams_.messages, QStringList{"请选择要删除的定时录音项目"});
        r.itemList->setCurrentRow(0);
        r.deleteButton_Click();
        // The item is gone from the file as well as from the list, and itemsChanged fires a second
        // time.
        QCOMPARE(RecordingStore(file).items().value().size(), 0);
        QCOMPARE(r.itemList->count(), 0);
        QCOMPARE(changed.count(), 2);
    }

    // The window "定时录音": the stations offered follow the list picked, as in the main window;
    // an item identical to one stored is refused with a notice; a long station name is
    // shortened in the list so that each entry's length and "静音" show, the whole text in its
    // tooltip. A picture of it with ZUNO_SCREENSHOT_DIR.
    void recordingWindowListsTwinsAndLongNames() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("radio.mdb"));
        // Long enough to need shortening in the list, and carrying tags to show they stay literal
        // text.
        const QString longName = QStringLiteral(
            "The United Kingdom Of Great Britain And Northern Ireland Radio <b>World</b>");
        // The fourth field of each row and the last argument give each station's list and the
        // lists themselves.
        QVERIFY(
            fixtures::makeCatalogue(file,
                                    {{QStringLiteral("甲台"), kUrlA, kWmp, QStringLiteral("新闻")},
                                     {QStringLiteral("乙台"), kUrlA, kWmp, QStringLiteral("音乐")},
                                     {longName, kUrlA, kWmp, QStringLiteral("新闻")}},
                                    {QStringLiteral("新闻"), QStringLiteral("音乐")}));
        platform::setDateForTesting([] { return QDate(2026, 12, 13); });
        // Resets the pinned date even when a failing check returns from the function early.
        const auto restore = qScopeGuard([] { platform::setDateForTesting({}); });
        seams_.clear();
        frmrecord r(file);
        QSignalSpy changed(&r, &frmrecord::itemsChanged);
        r.refresh();
        const auto entries = [](const QComboBox* box) {
            QStringList texts;
            for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
            return texts;
        };
        // The first entry is the one for all stations, followed by the lists in the order they
        // were given.
        QCOMPARE(entries(r.listBox), (QStringList{"全部", "新闻", "音乐"}));
        // With the first entry selected, all three stations are offered.
        QCOMPARE(r.stationBox->count(), 3);
        r.listBox->setCurrentIndex(1);
        QCOMPARE(entries(r.stationBox), (QStringList{"甲台", longName}));
        r.listBox->setCurrentIndex(2);
        QCOMPARE(entries(r.stationBox), QStringList{"乙台"});
        // Back to the first named list, which offers 甲台 and the long name, the two stations added
        // below.
        r.listBox->setCurrentIndex(1);

        // Every item added here is 90 minutes long, so the rows differ only in station, start and
        // sound.
        const auto add = [&](const QString& station, const QString& start, bool sound) {
            r.stationBox->setCurrentIndex(r.stationBox->findText(station));
            r.startBox->setText(start);
            r.minutesBox->setText(QStringLiteral("90"));
            r.soundBox->setChecked(sound);
            r.addButton_Click();
        };
        add(QStringLiteral("甲台"), QStringLiteral("7:30"), false);
        // "07:30" is the same start as "7:30" once read, with the same station and sound, so it is
        // a duplicate; changed stays at 1.
        add(QStringLiteral("甲台"), QStringLiteral("07:30"), false);
        QCOMPARE(seams_.messages, QStringList{"已经有相同的定时录音了"});
        QCOMPARE(changed.count(), 1);
        // A different sound setting makes this a distinct item, so it is stored.
        add(QStringLiteral("甲台"), QStringLiteral("7:30"), true);  // with sound: another item
        add(longName, QStringLiteral("23:45"), false);
        QCOMPARE(seams_.messages.size(), 1);
        // Three items are stored and one is refused, so there is one message and three changes.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(RecordingStore(file).items().value().size(), 3);
        QCOMPARE(r.listBox->currentText(), QStringLiteral("新闻"));  // kept across the refresh

        QCOMPARE(r.itemList->count(), 3);
        // Measured with the list's own font, so the check matches what the list actually draws.
        const QFontMetrics metrics(r.itemList->font());
        for (int i = 0; i < r.itemList->count(); ++i) {
            const QListWidgetItem* row = r.itemList->item(i);
            // Row i is matched with the stored item at i, so the list keeps the store's order.
            const RecordingItem item = RecordingStore(file).items().value().at(i);
            QVERIFY2(metrics.horizontalAdvance(row->text()) <= r.itemList->contentsRect().width(),
                     qPrintable(row->text()));
            // The length always stays visible at the end of the row, and 静音 appears only when
            // sound is off.
            QVERIFY(row->text().endsWith(item.sound ? QStringLiteral("90分钟")
                                                    : QStringLiteral("90分钟 静音")));
            QCOMPARE(row->toolTip(), platform::literalToolTip(item.text()));
        }
        // Row 2 is the long-name item: its start and the beginning of the name are kept.
        QVERIFY2(r.itemList->item(2)->text().startsWith(QStringLiteral("每天 23:45 The")),
                 qPrintable(r.itemList->item(2)->text()));
        QVERIFY(r.itemList->item(2)->text().contains(QChar(0x2026)));  // the middle left out
        // A short name is not shortened, so the row is the full item text.
        QCOMPARE(r.itemList->item(0)->text(), QStringLiteral("每天 07:30 甲台 90分钟 静音"));

        // The screenshot is taken only when the variable is set, so ordinary runs never show the
        // window.
        const QString shots = qEnvironmentVariable("ZUNO_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            r.show();
            QVERIFY(QTest::qWaitForWindowExposed(&r));
            QVERIFY(r.grab().save(shots + QStringLiteral("/frmrecord-lists.png")));
        }
    }
};

QTEST_MAIN(TestFrmtimeWindow)
#include "tst_frmtimewindow.moc"
