// The schedule window in-process, over a real station database in a temporary program folder
// and the real player components: the one-off listening, the daily items, their list, and the
// start at log-on. The clock is driven by the test and the tick is called directly; stations
// point at a local address nothing serves, so firing is seen on the components' addresses.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "fullfilesystem.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmrecord.h"
#include "schedule/frmtime.h"
#include "schedule/gentlestart.h"
#include "schedule/recordingschedule.h"
#include "schedule/regedit.h"
#include "xpbutton/xpbutton.h"

namespace {
const QString kWmp = medianames::windowsMedia();
const QString kReal = medianames::realplay();
const QString kUrlA = QStringLiteral("http://127.0.0.1:9/a");
const QString kUrlB = QStringLiteral("http://127.0.0.1:9/b");
const QString kUrlD = QStringLiteral("http://127.0.0.1:9/d");

QStringList itemsOf(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// How often the Windows Media Player component was handed an address.
int startsOf(const QSignalSpy& openStates) {
    return int(std::count_if(openStates.cbegin(), openStates.cend(), [](const auto& args) {
        return args.at(0).toInt() == WindowsMediaPlayer::kPlaylistChanging;
    }));
}

bool armed(const frmtime& w) {
    return !w.XPButton1->Enabled();
}

void selectStation(QComboBox* box, const QString& name) {
    box->setCurrentIndex(box->findText(name));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestFrmtime : public QObject {
    Q_OBJECT
private:
    QTemporaryDir root_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;  // the program folder: Chinese characters and blanks in its name
    fixtures::ProgramSeams seams_;
    QTime now_;

    QString db() const { return folder_ + QStringLiteral("/radio.mdb"); }
    QString config() const { return dir_->filePath(QStringLiteral("config")); }
    QString entry() const { return config() + QStringLiteral("/autostart/zunoradio.desktop"); }
    QString programPath() const { return folder_ + QStringLiteral("/zunoradio"); }

    // The main window with the schedule window loaded as the start-up loads it. The window's own
    // timer is stopped: the tests tick it themselves.
    // The program as main.cpp builds it, used through its main window.
    struct Player {
        std::unique_ptr<ProgramParts> parts = std::make_unique<ProgramParts>();
        frmmain* get() const { return &parts->main(); }
        frmmain* operator->() const { return get(); }
        frmmain& operator*() const { return *get(); }
    };

    Player openPlayer() {
        Player main;
        main->dataconnect(db());
        main->timeWindow().Timer1.stop();
        return main;
    }

    void addItems(const QStringList& items) {
        const StationStore store(db());
        int n = 0;
        for (const QString& item : items) {
            const QStringList parts = item.split(QLatin1Char('='));
            QVERIFY(store.insertTimeItem(
                {parts.at(0), parts.at(1), QStringLiteral("项目%1").arg(++n)}));
        }
    }

    void tickAt(frmtime& w, const QString& time) {
        now_ = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
        QVERIFY(now_.isValid());
        w.Timer1_Timer();
    }

private Q_SLOTS:
    void initTestCase() {
        seams_.install(root_.path(), fixtures::Look::Program);  // see what the user sees
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>(root_.filePath(QStringLiteral("t-XXXXXX")));
        QVERIFY(dir_->isValid());
        folder_ = dir_->filePath(QStringLiteral("我的 收音机"));
        QVERIFY(QDir().mkpath(folder_));
        seams_.setProgramFolder(folder_);
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        QVERIFY(fixtures::makeCatalogue(db(),
                                        {{QStringLiteral("甲台"), kUrlA, kWmp, {}},
                                         {QStringLiteral("乙台"), kUrlB, kReal, {}},
                                         {QStringLiteral("丙台"), kUrlD, QStringLiteral("mp3"), {}},
                                         {QStringLiteral("丁台"), kUrlD, kWmp, {}}}));
        now_ = QTime(7, 0);
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
        seams_.clear();
        seams_.onMessage = nullptr;
    }

    // ---- the tick ------------------------------------------------------------------------------

    void firing_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("daily");   // "starttm=station", in table order
        QTest::addColumn<QString>("armAt");       // null: the one-off is not armed
        QTest::addColumn<QString>("oneOff");      // the one-off's station text
        QTest::addColumn<QString>("dailyPick");   // the daily station picker's selection
        QTest::addColumn<bool>("playingBefore");  // 甲台 started by the play button first
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<int>("wmpStarts");
        QTest::addColumn<QString>("wmpUrl");
        QTest::addColumn<QString>("raSource");
        QTest::addColumn<int>("isplaying");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("armedAfter");

        const QString fmt = QStringLiteral("HH:mm:ss");
        const QStringList none;
        const QString notArmed;
        QTest::newRow("one-off fires once at its second and disarms")
            << fmt << none << "08:00:00"
            << "甲台"
            << "" << false << QStringList{"07:59:59", "08:00:00", "08:00:00"} << 1 << kUrlA << ""
            << 1 << none << false;
        QTest::newRow("one-off on the RealAudio component")
            << fmt << none << "08:00:00"
            << "乙台"
            << "" << false << QStringList{"08:00:00"} << 0 << "" << kUrlB << 1 << none << false;
        QTest::newRow("one-off not yet due stays armed")
            << fmt << none << "08:00:00"
            << "甲台"
            << "" << false << QStringList{"07:59:58", "07:59:59"} << 0 << ""
            << "" << 0 << none << true;
        QTest::newRow("one-off stop while playing")
            << fmt << none << "08:00:00" << medianames::stopItem() << "" << true
            << QStringList{"08:00:00"} << 0 << kUrlA << "" << 0 << none << false;
        QTest::newRow("one-off stop while nothing plays")
            << fmt << none << "08:00:00" << medianames::stopItem() << "" << false
            << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << none << false;
        QTest::newRow("one-off and daily item in the same second: the daily item plays")
            << fmt << QStringList{"08:00:00=丁台"} << "08:00:00"
            << "甲台"
            << "" << false << QStringList{"08:00:00"} << 2 << kUrlD << "" << 1 << none << false;
        QTest::newRow("daily item disarms a pending one-off")
            << fmt << QStringList{"08:00:00=甲台"} << "09:00:00"
            << "乙台"
            << "" << false << QStringList{"08:00:00", "09:00:00"} << 1 << kUrlA << "" << 1 << none
            << false;
        QTest::newRow("two items at one time: the first in table order plays")
            << fmt << QStringList{"08:00:00=甲台", "08:00:00=丁台"} << notArmed << ""
            << "" << false << QStringList{"08:00:00"} << 1 << kUrlA << "" << 1 << none << false;
        QTest::newRow("daily item whose station was removed")
            << fmt << QStringList{"08:00:00=已删除的台"} << notArmed << ""
            << "甲台" << false << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << QStringList{"错误播放器类型"} << false;
        QTest::newRow("daily item of a media type no component plays")
            << fmt << QStringList{"08:00:00=丙台"} << notArmed << ""
            << "" << false << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << QStringList{"错误播放器类型"} << false;
        QTest::newRow("start time typed in another shape never fires")
            << fmt << QStringList{"8:00:00=甲台"} << notArmed << ""
            << "" << false << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << none << false;
        QTest::newRow("typed one-off station, no daily station shown")
            << fmt << none << "08:00:00"
            << "没有这个台"
            << "" << false << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << QStringList{"请先选择/添加电台"} << false;
        QTest::newRow("typed one-off station, a daily station shown")
            << fmt << none << "08:00:00"
            << "没有这个台"
            << "甲台" << false << QStringList{"08:00:00"} << 0 << ""
            << "" << 0 << QStringList{"错误播放器类型"} << false;
        QTest::newRow("armed with an empty time: never fires, stays armed")
            << fmt << none << ""
            << "甲台"
            << "" << false << QStringList{"00:00:00", "08:00:00", "23:59:59"} << 0 << ""
            << "" << 0 << none << true;
        QTest::newRow("format without seconds: one-off once, daily item every tick")
            << QStringLiteral("HH:mm") << QStringList{"08:00=丁台"} << "08:00"
            << "甲台"
            << "" << false << QStringList{"08:00:00", "08:00:01", "08:00:59", "08:01:00"} << 4
            << kUrlD << "" << 1 << none << false;
    }
    void firing() {
        QFETCH(QString, format);
        QFETCH(QStringList, daily);
        QFETCH(QString, armAt);
        QFETCH(QString, oneOff);
        QFETCH(QString, dailyPick);
        QFETCH(bool, playingBefore);
        QFETCH(QStringList, ticks);
        QFETCH(int, wmpStarts);

        platform::setClockForTesting([this] { return now_; }, format);
        addItems(daily);
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        Frmplayer& player = main->player();
        if (playingBefore) {
            main->Combo1->setEditText(QStringLiteral("甲台"));
            main->radioplay();
            QCOMPARE(main->isplaying, short(1));
        }
        const bool pickersBefore = main->Combo1->isEnabled();
        main->Label3->setText(QStringLiteral("状态"));
        QSignalSpy opened(&player.WindowsMediaPlayer1(), &WindowsMediaPlayer::OpenStateChange);
        selectStation(w.Combo1, dailyPick);
        if (!armAt.isNull()) {
            w.crtime->setText(armAt);
            w.Combo2->setEditText(oneOff);
            w.XPButton1_Click();
            QVERIFY(armed(w));
            QVERIFY(!w.crtime->isEnabled());
            QVERIFY(!w.Combo2->isEnabled());
        }

        for (const QString& t : ticks) tickAt(w, t);

        const int starts = startsOf(opened);
        QCOMPARE(starts, wmpStarts);
        QTEST(player.WindowsMediaPlayer1().URL(), "wmpUrl");
        QTEST(player.RealAudio1().source(), "raSource");
        QTEST(int(main->isplaying), "isplaying");
        QTEST(seams_.messages, "messages");
        QTEST(armed(w), "armedAfter");
        QCOMPARE(w.crtime->isEnabled(), !armed(w));
        QCOMPARE(w.Combo2->isEnabled(), !armed(w));
        // Firing never touches the main window's pickers; a stop writes the status line.
        QCOMPARE(main->Combo1->isEnabled(), pickersBefore);
        if (oneOff == medianames::stopItem()) {
            QCOMPARE(main->Label3->text(), medianames::stopped());
            if (playingBefore)  // the playing component was closed
                QVERIFY(std::any_of(opened.cbegin(), opened.cend(), [](const auto& args) {
                    return args.at(0).toInt() == WindowsMediaPlayer::kClosed;
                }));
        }
    }

    // Every item fires, not only the first twenty.
    void everyItemFiresBeyondTwenty() {
        QStringList daily;
        for (int i = 1; i <= 25; ++i)
            daily << QStringLiteral("08:00:%1=%2")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .arg(i % 2 ? QStringLiteral("甲台") : QStringLiteral("丁台"));
        addItems(daily);
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QCOMPARE(w.dailySchedule().daycount(), 25);
        QCOMPARE(w.List1->count(), 25);
        QSignalSpy opened(&main->player().WindowsMediaPlayer1(),
                          &WindowsMediaPlayer::OpenStateChange);
        for (int i = 1; i <= 25; ++i) {
            tickAt(w, QStringLiteral("08:00:%1").arg(i, 2, 10, QLatin1Char('0')));
            QCOMPARE(main->player().WindowsMediaPlayer1().URL(), i % 2 ? kUrlA : kUrlD);
        }
        const int starts = startsOf(opened);
        QCOMPARE(starts, 25);
        QVERIFY(seams_.messages.isEmpty());
    }

    // A message box runs its own event loop, in which the timer goes on ticking: a tick inside
    // it must not fire the same listening again.
    void noTickFiresWhileAFiringsMessageIsOpen() {
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm"));
        addItems({QStringLiteral("08:00=已删除的台")});
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        seams_.onMessage = [&](const platform::MessageRequest&) {
            tickAt(w, QStringLiteral("08:00:01"));
        };
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(seams_.messages, QStringList{"错误播放器类型"});
    }

    void armingAndDisarming_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("armedAfter");
        QTest::newRow("a station") << "甲台" << QStringList() << true;
        QTest::newRow("the stop item") << medianames::stopItem() << QStringList() << true;
        QTest::newRow("no station") << "" << QStringList{"请先选择要定时收听的电台"} << false;
    }
    void armingAndDisarming() {
        QFETCH(QString, station);
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.XPButton2_Click();  // disarming when nothing is armed changes nothing
        QVERIFY(!armed(w));
        w.Combo2->setEditText(station);
        w.XPButton1_Click();
        QTEST(seams_.messages, "messages");
        QTEST(armed(w), "armedAfter");
        QCOMPARE(w.crtime->isEnabled(), !armed(w));
        QCOMPARE(w.Combo2->isEnabled(), !armed(w));
        w.XPButton2_Click();
        QVERIFY(!armed(w));
        QVERIFY(w.crtime->isEnabled() && w.Combo2->isEnabled());
    }

    // The load: time boxes from the clock, the item list; the main window's toggle refreshes the
    // one-off's time only while it is not armed.
    void loadAndToggle() {
        addItems({QStringLiteral("06:30:00=甲台")});
        now_ = QTime(6, 5, 4);
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.crtime->text(), QStringLiteral("06:05:04"));
        QCOMPARE(w.Text1->text(), QStringLiteral("06:05:04"));
        QCOMPARE(itemsOf(w.List1), QStringList{"项目1"});
        QCOMPARE(w.width(), main->width());

        now_ = QTime(6, 10, 0);
        main->timebutton_Click();
        QVERIFY(w.isVisible());
        QCOMPARE(w.crtime->text(), QStringLiteral("06:10:00"));
        w.close();  // the close box only hides
        QVERIFY(!w.isVisible());
        QCOMPARE(main->timeopen, short(0));
        QCOMPARE(&main->timeWindow(), &w);

        w.crtime->setText(QStringLiteral("07:00:00"));
        w.Combo2->setEditText(QStringLiteral("甲台"));
        w.XPButton1_Click();
        now_ = QTime(6, 20, 0);
        main->timebutton_Click();
        QCOMPARE(w.crtime->text(), QStringLiteral("07:00:00"));
        // Hidden or shown, the tick fires.
        main->timebutton_Click();
        QVERIFY(!w.isVisible());
        tickAt(w, QStringLiteral("07:00:00"));
        QCOMPARE(main->player().WindowsMediaPlayer1().URL(), kUrlA);
    }

    // Every caption fits its box in the program's font. ZUNO_SCREENSHOT_DIR, when set, receives
    // a picture of the window to look at.
    void layoutShowsEveryCaptionWhole() {
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        // The designed 338 x 210 pixels and one row below the frames, which stay in place.
        QCOMPARE(w.size(), QSize(338, 238));
        QCOMPARE(w.Frame3->geometry(), QRect(8, 8, 326, 73));
        QCOMPARE(w.Frame1->geometry(), QRect(8, 88, 326, 118));
        for (const QWidget* added :
             std::initializer_list<const QWidget*>{w.gentleStart, w.gentleSeconds, w.recordButton})
            QVERIFY(added->geometry().top() >= w.Frame1->geometry().bottom() &&
                    added->geometry().bottom() < w.height());
        QVERIFY(w.gentleStart->sizeHint().width() <= w.gentleStart->width());
        const QString shots = qEnvironmentVariable("ZUNO_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            w.List1->addItem(QStringLiteral("早间新闻"));
            QVERIFY(w.grab().save(shots + QStringLiteral("/frmtime.png")));
        }
        for (const QLabel* label : w.findChildren<QLabel*>()) {
            const QSize need = label->wordWrap()
                                   ? QSize(label->width(), label->heightForWidth(label->width()))
                                   : label->sizeHint();
            QVERIFY2(
                need.width() <= label->width() && need.height() <= label->height(),
                qPrintable(label->text() +
                           QStringLiteral(" needs %1x%2").arg(need.width()).arg(need.height())));
        }
    }

    // The window "定时录音": every caption whole, and a picture with ZUNO_SCREENSHOT_DIR.
    void recordingWindowShowsEveryCaptionWhole() {
        auto main = openPlayer();
        frmrecord& r = main->timeWindow().recordingWindow();
        r.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        RecordingItem item;
        item.radioname = QStringLiteral("甲台");
        item.start = QTime(7, 30);
        item.minutes = 60;
        item.sound = false;
        QVERIFY(RecordingStore(db()).insert(item));
        r.refresh();
        const QString shots = qEnvironmentVariable("ZUNO_SCREENSHOT_DIR");
        if (!shots.isEmpty()) QVERIFY(r.grab().save(shots + QStringLiteral("/frmrecord.png")));
        for (const QWidget* control : r.findChildren<QWidget*>()) {
            const bool caption = qobject_cast<const QLabel*>(control) ||
                                 qobject_cast<const QAbstractButton*>(control);
            if (!caption || qobject_cast<const XPButton*>(control)) continue;
            const QSize need = control->sizeHint();
            QVERIFY2(need.width() <= control->width() && need.height() <= control->height() + 4,
                     qPrintable(control->objectName() + QStringLiteral(" needs %1x%2 of %3x%4")
                                                            .arg(need.width())
                                                            .arg(need.height())
                                                            .arg(control->width())
                                                            .arg(control->height())));
        }
        QCOMPARE(r.itemList->item(0)->text(), QStringLiteral("每天 07:30 甲台 60分钟 静音"));
    }

    // ---- the daily items -----------------------------------------------------------------------

    void addingItems_data() {
        QTest::addColumn<QStringList>("stored");  // "name|starttm|station"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listed");

        const QString ok = QStringLiteral("添加成功");
        const QString dup = QStringLiteral("你添加的每日定时收听项目和已存在的重复");
        const QString fill = QStringLiteral("请填写 项目名称/收听时间/收听电台");
        const QStringList news{"News|07:00:00|甲台"};
        QTest::newRow("new item") << QStringList() << "早间新闻"
                                  << "07:00:00"
                                  << "甲台" << ok << QStringList{"早间新闻"};
        QTest::newRow("the name box's first text is a name")
            << QStringList() << "你要给你新建的定时项目取一个名字"
            << "07:00:00"
            << "甲台" << ok << QStringList{"你要给你新建的定时项目取一个名字"};
        QTest::newRow("quotes in the name") << QStringList() << "O'Hare \"FM\" 节目"
                                            << "07:00:00"
                                            << "甲台" << ok << QStringList{"O'Hare \"FM\" 节目"};
        QTest::newRow("empty time") << QStringList() << "早间新闻"
                                    << ""
                                    << "甲台" << fill << QStringList();
        QTest::newRow("empty name") << QStringList() << ""
                                    << "07:00:00"
                                    << "甲台" << fill << QStringList();
        QTest::newRow("no station") << QStringList() << "早间新闻"
                                    << "07:00:00"
                                    << "" << fill << QStringList();
        QTest::newRow("same name") << news << "News"
                                   << "09:00:00"
                                   << "乙台" << dup << QStringList{"News"};
        QTest::newRow("same name, empty time: duplicate before empty")
            << news << "News"
            << ""
            << "" << dup << QStringList{"News"};
        QTest::newRow("name differing in case, other time")
            << news << "news"
            << "08:00:00"
            << "甲台" << ok << QStringList{"News", "news"};
        QTest::newRow("name differing in case, same time and station")
            << news << "NEWS"
            << "07:00:00"
            << "甲台" << dup << QStringList{"News"};
        QTest::newRow("other name, same time and station")
            << news << "Music"
            << "07:00:00"
            << "甲台" << ok << QStringList{"News", "Music"};
    }
    void addingItems() {
        QFETCH(QStringList, stored);
        QFETCH(QString, name);
        QFETCH(QString, time);
        QFETCH(QString, station);
        QFETCH(QStringList, listed);
        const StationStore store(db());
        for (const QString& s : stored) {
            const QStringList p = s.split(QLatin1Char('|'));
            QVERIFY(store.insertTimeItem({p.at(1), p.at(2), p.at(0)}));
        }
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.Text2->setText(name);
        w.Text1->setText(time);
        selectStation(w.Combo1, station);
        QCOMPARE(w.Combo1->currentText(), station);

        w.XPButton3_Click();
        QFETCH(QString, message);
        QCOMPARE(seams_.messages, QStringList{message});
        QCOMPARE(itemsOf(w.List1), listed);
        QCOMPARE(store.timeItems()->size(), listed.size());
        // A stored item is watched at once.
        QCOMPARE(qsizetype(w.dailySchedule().daycount()), listed.size());
        if (listed.size() > stored.size()) QVERIFY(w.dailySchedule().isDue(time));
    }

    void deletingItems() {
        addItems({QStringLiteral("07:00:00=甲台"), QStringLiteral("08:00:00=丁台")});
        QVERIFY(StationStore(db()).insertTimeItem(
            {QStringLiteral("09:00:00"), QStringLiteral("甲台"), QStringLiteral("项目2")}));
        QVERIFY(StationStore(db()).insertTimeItem(
            {QStringLiteral("10:00:00"), QStringLiteral("甲台"), QStringLiteral("项目x")}));
        auto main = openPlayer();
        frmtime& w = main->timeWindow();

        w.XPButton4_Click();
        QCOMPARE(seams_.messages, QStringList{"请选择要删除的定时项目"});
        seams_.messages.clear();

        // Selecting shows the first item of that name; deleting removes every item of that name
        // and empties the fields.
        w.List1->setCurrentRow(1);
        QCOMPARE(w.Text2->text(), QStringLiteral("项目2"));
        QCOMPARE(w.Text1->text(), QStringLiteral("08:00:00"));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("丁台"));
        w.XPButton4_Click();
        QCOMPARE(seams_.messages, QStringList{"删除成功"});
        QCOMPARE(itemsOf(w.List1), (QStringList{"项目1", "项目x"}));
        QCOMPARE(w.Text1->text(), QString());
        QCOMPARE(w.Text2->text(), QString());
        QCOMPARE(w.Combo1->currentIndex(), -1);
        QCOMPARE(w.dailySchedule().daycount(), 2);
        tickAt(w, QStringLiteral("08:00:00"));
        tickAt(w, QStringLiteral("09:00:00"));
        QCOMPARE(main->player().WindowsMediaPlayer1().URL(), QString());
        tickAt(w, QStringLiteral("07:00:00"));
        QCOMPARE(main->player().WindowsMediaPlayer1().URL(), kUrlA);

        // The database is gone: the delete fails.
        seams_.messages.clear();
        w.List1->setCurrentRow(0);
        QVERIFY(QFile::remove(db()));
        w.XPButton4_Click();
        QCOMPARE(seams_.messages, QStringList{"删除失败"});
        QCOMPARE(itemsOf(w.List1), (QStringList{"项目1", "项目x"}));
    }

    // Names compare in the database without regard to case: both "News" and "news" go.
    void deletingRemovesNamesDifferingInCase() {
        const StationStore store(db());
        QVERIFY(store.insertTimeItem(
            {QStringLiteral("07:00:00"), QStringLiteral("甲台"), QStringLiteral("News")}));
        QVERIFY(store.insertTimeItem(
            {QStringLiteral("08:00:00"), QStringLiteral("甲台"), QStringLiteral("news")}));
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.List1->setCurrentRow(1);
        w.XPButton4_Click();
        QCOMPARE(seams_.messages, QStringList{"删除成功"});
        QCOMPARE(w.List1->count(), 0);
        QCOMPARE(w.dailySchedule().daycount(), 0);
    }

    // An item whose station was removed shows its time and name; the station picker keeps what
    // it showed.
    void showingAnItemOfARemovedStation() {
        addItems({QStringLiteral("07:00:00=已删除的台")});
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        selectStation(w.Combo1, QStringLiteral("乙台"));
        w.Text1->clear();
        w.Text2->clear();
        w.List1->setCurrentRow(0);
        QCOMPARE(w.Text1->text(), QStringLiteral("07:00:00"));
        QCOMPARE(w.Text2->text(), QStringLiteral("项目1"));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("乙台"));
    }

    // ---- start at log-on -----------------------------------------------------------------------

    void tickingWritesTheEntry() {
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QVERIFY(!w.Check1->isChecked());
        QVERIFY(!QFile::exists(entry()));

        w.Check1->click();
        QVERIFY(w.Check1->isChecked());
        QVERIFY(seams_.messages.isEmpty());
        QCOMPARE(regedit::getregvalue(regedit::kRunRoot, QStringLiteral("autostart"),
                                      QStringLiteral("zunoradio")),
                 programPath());
        QVERIFY(readFile(entry()).contains(programPath().toUtf8()));

        w.Check1->click();
        QVERIFY(!w.Check1->isChecked());
        QVERIFY(!QFile::exists(entry()));
    }

    void entryOfThisProgramShowsTickedAndIsWrittenAgain() {
        regedit::setregvalue(regedit::kRunRoot, QStringLiteral("autostart"),
                             QStringLiteral("zunoradio"), programPath());
        QFile f(entry());
        QVERIFY(f.open(QIODevice::Append));
        f.write("X-Written-By=test\n");
        f.close();
        auto main = openPlayer();
        QVERIFY(main->timeWindow().Check1->isChecked());
        const QByteArray text = readFile(entry());
        QVERIFY(!text.contains("X-Written-By"));  // written once more by the load
        QVERIFY(text.contains("Exec="));
        QVERIFY(seams_.messages.isEmpty());
    }

    void entryNamingAnotherPathIsLeftAlone_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("other folder") << QStringLiteral("/opt/old/zunoradio");
        QTest::newRow("other letter case") << QString();  // the program path in upper case
    }
    void entryNamingAnotherPathIsLeftAlone() {
        QFETCH(QString, stored);
        if (stored.isEmpty()) stored = programPath().toUpper();
        QVERIFY(stored != programPath());
        regedit::setregvalue(regedit::kRunRoot, QStringLiteral("autostart"),
                             QStringLiteral("zunoradio"), stored);
        const QByteArray before = readFile(entry());
        auto main = openPlayer();
        QVERIFY(!main->timeWindow().Check1->isChecked());
        QCOMPARE(readFile(entry()), before);
        QVERIFY(seams_.messages.isEmpty());
    }

    void unwritableFolderGivesTheMessageOnce() {
        // A regular file where the folder should be stops root as well as any user.
        QVERIFY(QDir().mkpath(config()));
        QFile blocker(config() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.Check1->click();
        QCOMPARE(seams_.messages, QStringList{"添加注册表自启动项失败"});
        QVERIFY(!w.Check1->isChecked());
        QVERIFY(QFileInfo(config() + QStringLiteral("/autostart")).isFile());
    }

    // Ticking on a full disk: no entry is left behind (not even an empty one), the user is told.
    void fullDiskGivesTheMessageAndLeavesNoEntry() {
        FullFilesystem disk;
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        QVERIFY(QDir().mkpath(disk.filePath(QStringLiteral("autostart"))));
        QVERIFY(disk.fill());
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.Check1->click();
        QCOMPARE(seams_.messages, QStringList{"添加注册表自启动项失败"});
        QVERIFY(!w.Check1->isChecked());
        QCOMPARE(QDir(disk.filePath(QStringLiteral("autostart")))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A read-only configuration folder (a read-only mount stops root too): whichever way the
    // box is clicked, the entry stays as it was, the user is told, and the box shows the truth.
    void readOnlyFolderKeepsTheBoxHonest_data() {
        QTest::addColumn<bool>("entryBefore");
        QTest::addColumn<QString>("message");
        QTest::newRow("unticking a kept entry") << true << QStringLiteral("删除注册表自启动项失败");
        QTest::newRow("ticking without an entry")
            << false << QStringLiteral("添加注册表自启动项失败");
    }
    void readOnlyFolderKeepsTheBoxHonest() {
        QFETCH(bool, entryBefore);
        QFETCH(QString, message);
        FullFilesystem disk;
        if (!disk.refusal().isEmpty()) QSKIP(qPrintable(disk.refusal()));
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        QVERIFY(QDir().mkpath(disk.filePath(QStringLiteral("autostart"))));
        const QString file = disk.filePath(QStringLiteral("autostart/zunoradio.desktop"));
        if (entryBefore) {
            regedit::setregvalue(regedit::kRunRoot, QStringLiteral("autostart"),
                                 QStringLiteral("zunoradio"), programPath());
            QCOMPARE(regedit::regstatus, regedit::kSuccess);
        }
        const QByteArray before = readFile(file);
        QVERIFY(disk.remountReadOnly());
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QCOMPARE(w.Check1->isChecked(), entryBefore);
        QVERIFY(seams_.messages.isEmpty());

        for (int click = 1; click <= 2; ++click) {
            w.Check1->click();
            QCOMPARE(seams_.messages, QStringList(click, message));
            QCOMPARE(w.Check1->isChecked(), entryBefore);
            QCOMPARE(QFile::exists(file), entryBefore);
            QCOMPARE(readFile(file), before);
        }
    }
    // ---- scheduled recordings and the gentle start ---------------------------------------------

    // A scheduled recording fires from the hidden window's tick: the station plays on the
    // player (its own stream silent without sound) and stops at the end of its length, unless
    // the user has put on another station meanwhile.
    void scheduledRecordingPlaysAndStops_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("userPlays");  // put on by the play button during the recording
        QTest::addColumn<double>("volume");      // the stream's own volume while it records
        QTest::addColumn<QString>("wmpUrlAfter");
        QTest::addColumn<int>("isplayingAfter");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        QTest::newRow("without sound") << "甲台" << false << "" << 0.0 << "" << 0 << none;
        QTest::newRow("with sound") << "甲台" << true << "" << 1.0 << "" << 0 << none;
        QTest::newRow("the user's station plays on")
            << "甲台" << false << "丁台" << 0.0 << kUrlD << 1 << none;
        QTest::newRow("a station no component plays")
            << "丙台" << true << "" << 1.0 << "" << 0
            << QStringList{"定时录音的电台“丙台”不在电台列表中或无法播放"};
    }
    void scheduledRecordingPlaysAndStops() {
        QFETCH(QString, station);
        QFETCH(bool, sound);
        QFETCH(QString, userPlays);
        QDate today(2026, 12, 13);
        platform::setDateForTesting([&] { return today; });
        const auto restore = qScopeGuard([] { platform::setDateForTesting({}); });
        RecordingItem item;
        item.radioname = station;
        item.start = QTime(23, 59);
        item.minutes = 2;
        item.sound = sound;
        QVERIFY(RecordingStore(db()).insert(item));

        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QVERIFY(!w.isVisible());
        QSignalSpy startRequests(&w, &frmtime::recordingStartRequested);
        QSignalSpy stopRequests(&w, &frmtime::recordingStopRequested);
        tickAt(w, QStringLiteral("23:58:59"));
        QCOMPARE(startRequests.count(), 0);
        tickAt(w, QStringLiteral("23:59:00"));
        QCOMPARE(startRequests.count(), 1);
        QCOMPARE(startRequests.at(0), (QVariantList{station, sound, 2}));
        Frmplayer& player = main->player();
        if (seams_.messages.isEmpty()) {
            QCOMPARE(player.WindowsMediaPlayer1().URL(), kUrlA);
            QCOMPARE(main->isplaying, short(1));
        }
        QTEST(player.streamVolume(), "volume");
        if (!userPlays.isEmpty()) {
            main->Combo1->setEditText(userPlays);
            main->radioplay();
            QCOMPARE(player.streamVolume(), 1.0);  // the user's station is heard
        }
        // Across midnight, to the end of its length and the seconds its last audio takes.
        today = today.addDays(1);
        tickAt(w, QStringLiteral("00:01:01"));
        QCOMPARE(stopRequests.count(), 0);
        tickAt(w, QStringLiteral("00:01:02"));
        QCOMPARE(stopRequests.count(), seams_.messages.isEmpty() ? 1 : 0);
        QTEST(player.WindowsMediaPlayer1().URL(), "wmpUrlAfter");
        QTEST(int(main->isplaying), "isplayingAfter");
        QTEST(seams_.messages, "messages");
        QCOMPARE(startRequests.count(), 1);
        player.WindowsMediaPlayer1().close();
    }

    // The window "定时录音" from the schedule window's button and from the main window's menu;
    // what is added there fires without the window being open.
    void recordingWindowFeedsTheTick() {
        QDate today(2026, 12, 13);
        platform::setDateForTesting([&] { return today; });
        const auto restore = qScopeGuard([] { platform::setDateForTesting({}); });
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        QAction* entry = nullptr;
        for (QAction* a : main->contextMenu()->actions())
            if (a->text() == QStringLiteral("定时录音")) entry = a;
        QVERIFY(entry);
        entry->trigger();
        frmrecord& r = w.recordingWindow();
        QVERIFY(r.isVisible());
        r.hide();
        QTest::mouseClick(w.recordButton, Qt::LeftButton);
        QVERIFY(r.isVisible());
        QCOMPARE(r.stationBox->findText(QStringLiteral("丁台")) >= 0, true);
        r.stationBox->setCurrentIndex(r.stationBox->findText(QStringLiteral("丁台")));
        r.startBox->setText(QStringLiteral("7:01"));
        r.minutesBox->setText(QStringLiteral("1"));
        r.addButton_Click();
        QCOMPARE(seams_.messages, QStringList());
        r.hide();

        QSignalSpy startRequests(&w, &frmtime::recordingStartRequested);
        tickAt(w, QStringLiteral("07:01:00"));
        QCOMPARE(startRequests.count(), 1);
        QCOMPARE(main->player().WindowsMediaPlayer1().URL(), kUrlD);
        main->player().WindowsMediaPlayer1().close();
    }

    // A daily item with a gentle start begins silent and fades; the user's play or stop during
    // the fade ends it at full level. The setting follows the item selected in the list.
    void gentleStartOfADailyItem() {
        addItems({QStringLiteral("08:00:00=甲台"), QStringLiteral("09:00:00=甲台")});
        auto main = openPlayer();
        frmtime& w = main->timeWindow();
        w.List1->setCurrentRow(0);
        QVERIFY(!w.gentleStart->isChecked());
        QCOMPARE(w.gentleSeconds->value(), gentlestart::kDefaultSeconds);
        w.gentleStart->click();
        QCOMPARE(gentlestart::seconds(db(), QStringLiteral("项目1")), 30);
        w.gentleSeconds->setValue(4);
        QCOMPARE(gentlestart::seconds(db(), QStringLiteral("项目1")), 4);
        w.List1->setCurrentRow(1);
        QVERIFY(!w.gentleStart->isChecked());
        w.List1->setCurrentRow(0);
        QVERIFY(w.gentleStart->isChecked());
        QCOMPARE(gentlestart::seconds(db(), QStringLiteral("项目2")), 0);

        Frmplayer& player = main->player();
        StreamPlayer& engine = player.WindowsMediaPlayer1().engine();
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(player.WindowsMediaPlayer1().URL(), kUrlA);
        QCOMPARE(player.streamVolume(), 0.0);
        QVERIFY(engine.fading());
        main->Combo1->setEditText(QStringLiteral("丁台"));
        main->radioplay();
        QCOMPARE(player.streamVolume(), 1.0);
        QVERIFY(!engine.fading());

        tickAt(w, QStringLiteral("09:00:00"));  // no gentle start: full level at once
        QCOMPARE(player.streamVolume(), 1.0);
        QVERIFY(!engine.fading());
        tickAt(w, QStringLiteral("08:00:00"));
        QVERIFY(engine.fading());
        main->radiostop();
        QVERIFY(!engine.fading());
        QCOMPARE(engine.streamVolume(), 1.0);

        // Deleting the item drops its setting; adding with the box ticked stores it.
        w.List1->setCurrentRow(0);
        w.XPButton4_Click();
        QCOMPARE(gentlestart::seconds(db(), QStringLiteral("项目1")), 0);
        w.Text2->setText(QStringLiteral("闹钟"));
        w.Text1->setText(QStringLiteral("06:30:00"));
        selectStation(w.Combo1, QStringLiteral("甲台"));
        w.gentleStart->setChecked(true);
        w.gentleSeconds->setValue(12);
        w.XPButton3_Click();
        QCOMPARE(gentlestart::seconds(db(), QStringLiteral("闹钟")), 12);
    }
};

QTEST_MAIN(TestFrmtime)
#include "tst_frmtime.moc"
