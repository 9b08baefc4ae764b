#include "mainwindow/frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTime>
#include <array>
#include <utility>

#include "cast/castcontroller.h"
#include "cast/castmenu.h"
#include "directory/directoryclient.h"
#include "directory/frmsearch.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationnamesmodel.h"
#include "library/stationstore.h"
#include "mainwindow/about.h"
#include "mainwindow/frmvol.h"
#include "mainwindow/recordingcontrol.h"
#include "mainwindow/sidewindows.h"
#include "mainwindow/toolwindows.h"
#include "mainwindow/traymenu.h"
#include "platform/designcontrols.h"
#include "platform/desktop.h"
#include "platform/inputhold.h"
#include "platform/messages.h"
#include "platform/startuptrace.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "playback/playerhost.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

#include "contract.h"
#include "instancechannel.h"
#include "profilefile.h"
#include "programfolder.h"
#include "twips.h"

Q_LOGGING_CATEGORY(lcMain, "zunoradio.mainwindow")

namespace {

const QString kProgramVersion = QStringLiteral("6.04");
// A second copy asks the first to come to the front.
constexpr int kRaiseMs = 3000;
const QString kAllLists = QStringLiteral("全部");
const QString kStationPrompt = QStringLiteral("请选择电台");
const QString kListPrompt = QStringLiteral("选择列表");

}  // namespace

static void loadProgramResources() {
    Q_INIT_RESOURCE(zunoradio);
}

frmmain::frmmain(const Parts& parts, QWidget* parent)
    : QWidget(parent),
      catalogue_(parts.catalogue),
      stationNames_(parts.stationNames),
      player_(parts.player),
      directory_(parts.directory) {
    loadProgramResources();  // the icon lives in the windows library, linked statically
    setWindowTitle(platform::applicationTitle());
    // The icon drawn at the sizes desktops ask for: PNG, which Qt reads itself, where the
    // drawing would load the SVG plugin and render each size during the start-up.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/zunoradio/zunoradio-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips::size(5070, 1890));
    buildControls();
    player_.setStatusLine(Label3);
    connect(&player_, &PlayerHost::created, this, &frmmain::playerCreated);
    if (Frmplayer* player = player_.existing()) playerCreated(*player);
    sideWindows_ = new SideWindows(*this, catalogue_, directory_);
    connect(sideWindows_, &SideWindows::catalogueChanged, this,
            [this] { dataconnect(databasePath()); });
    connect(sideWindows_, &SideWindows::listenRequested, this, &frmmain::listenToDirectoryStation);
    recording_ = new RecordingControl(player_, catalogue_, isplaying, *this, [this]() -> frmtime* {
        return tools_->existingTimeWindow();
    });
    connect(recording_, &RecordingControl::playingChanged, this, &frmmain::playingChanged);
    connect(recording_, &RecordingControl::stopRequested, this, &frmmain::radiostop);
    tools_ = new ToolWindows(*this, databasePath(), stationNames_,
                             [this]() -> Frmplayer& { return player(); },
                             {timeopen, addopen, addressopen, volopen});
    connect(tools_, &ToolWindows::catalogueChanged, this, [this] { dataconnect(databasePath()); });
    connect(tools_, &ToolWindows::searchRequested, sideWindows_, &SideWindows::openSearchWindow);
    connect(tools_, &ToolWindows::scheduleStarted, this, [this] { isplaying = 1; });
    connect(tools_, &ToolWindows::scheduleStopped, this, [this] {
        isplaying = 0;
        Label3->setText(medianames::stopped());
    });
    connect(tools_, &ToolWindows::recordingStartRequested, recording_,
            &RecordingControl::startScheduledRecording);
    connect(tools_, &ToolWindows::recordingStopRequested, recording_,
            &RecordingControl::stopScheduledRecording);
    trayMenu_ = new TrayMenu(*this);
    buildContextMenu();
}

frmmain::~frmmain() {
    // A window closed while the start-up's database check runs waits for it.
    if (databaseCheck_) databaseCheck_->wait();
    // Their pickers show the shared names, which may go before the children do.
    delete tools_->existingTimeWindow();
    delete tools_->existingAddordelWindow();
}

void frmmain::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("播放控制"), this);
    Frame1->setGeometry(twips::rect(120, 120, 2655, 1455));
    Label2 = designedLabel(Frame1, QStringLiteral("列表："), twips::rect(120, 300, 975, 255));
    Combo2 = new QComboBox(Frame1);
    Combo2->setGeometry(twips::rect(720, 240, 1815, 300));
    Combo2->setPlaceholderText(kListPrompt);
    Combo1 = designedEditableCombo(Frame1, twips::rect(120, 650, 2415, 300));
    mainStations_ = new StationNamesFilter(&stationNames_, Combo1);
    Combo1->setModel(mainStations_);
    showsManyEntries(Combo1);
    Combo1->setEditText(kStationPrompt);
    play = designedButton(Frame1, QStringLiteral("播放/停止"), twips::rect(120, 1080, 1095, 270));
    addbutton =
        designedButton(Frame1, QStringLiteral("添加/删除电台"), twips::rect(1320, 1080, 1215, 255));

    Frame2 = new QGroupBox(QStringLiteral("其他选项"), this);
    Frame2->setGeometry(twips::rect(2880, 120, 2055, 975));
    volButton = designedButton(Frame2, QStringLiteral("调整音量"), twips::rect(120, 240, 855, 270));
    timebutton =
        designedButton(Frame2, QStringLiteral("定时收听"), twips::rect(1080, 240, 855, 270));
    addressButton =
        designedButton(Frame2, QStringLiteral("列表管理"), twips::rect(120, 600, 855, 270));
    moreButton =
        designedButton(Frame2, QStringLiteral("在线更新"), twips::rect(1080, 600, 855, 270));

    Label5 = designedLabel(this, QStringLiteral("提示：点击播放后需要缓冲一段时间才能播放。"),
                           twips::rect(2880, 1200, 2055, 375));
    Label5->setWordWrap(true);
    // The hint's two lines need a little more than the box with the fallback font's line.
    Label5->resize(Label5->width(),
                   qMax(Label5->height(), Label5->heightForWidth(Label5->width())));
    Label6 = designedLabel(this, QStringLiteral("状态："), twips::rect(120, 1635, 615, 255));
    Label3 = designedLabel(this, medianames::stopped(), twips::rect(720, 1635, 1095, 255));
    Label7 = designedLabel(this, QStringLiteral("当前时间："), twips::rect(1920, 1635, 975, 255));
    Label4 = designedLabel(this, QStringLiteral("Label4"), twips::rect(2880, 1635, 1095, 255));
    Label1 = designedLabel(this, QStringLiteral("关于"), twips::rect(4560, 1635, 375, 255));
    // The program's font (宋体 9 pt and the families that stand in for it), underlined: a font
    // of its own would load a second CJK face only for these two characters.
    QFont linkFont = QApplication::font();
    linkFont.setUnderline(true);
    Label1->setFont(linkFont);
    Label1->setStyleSheet(QStringLiteral("color: black;"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);

    // Tab order as the layout numbers it.
    QWidget::setTabOrder(Combo1, play);
    QWidget::setTabOrder(play, addbutton);
    QWidget::setTabOrder(addbutton, volButton);
    QWidget::setTabOrder(volButton, moreButton);
    QWidget::setTabOrder(moreButton, addressButton);
    QWidget::setTabOrder(addressButton, timebutton);
    QWidget::setTabOrder(timebutton, Combo2);

    connect(play, &XPButton::Click, this, &frmmain::play_Click);
    connect(addbutton, &XPButton::Click, this, &frmmain::addbutton_Click);
    connect(timebutton, &XPButton::Click, this, &frmmain::timebutton_Click);
    connect(volButton, &XPButton::Click, this, &frmmain::volButton_Click);
    connect(addressButton, &XPButton::Click, this, &frmmain::addressButton_Click);
    connect(moreButton, &XPButton::Click, this, &frmmain::moreButton_Click);
    connect(Combo2, &QComboBox::activated, this, &frmmain::Combo2_Click);

    // Each tick is set just past the next full second, as the schedule window's are: the
    // clock's second changes with the desktop's, and both timers wake the program once a
    // second instead of twice.
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &frmmain::Timer1_Timer);
}

QString frmmain::databasePath() const {
    return catalogue_.path();
}

bool frmmain::Load() {
    // 1. One copy per user: a second start asks the first to come to the front and ends.
    instance_ = std::make_unique<zuno::InstanceChannel>(zuno::kPlayerProgram);
    if (!instance_->claim()) {
        platform::notice(this, QStringLiteral("你已经打开了一个Zuno收音机"));
        // The end comes from the event loop, once the running copy answered or the request's
        // bound passed; nothing of this copy shows meanwhile.
        auto* raise = zuno::InstanceChannel::askToRaise(zuno::kPlayerProgram, kRaiseMs, this);
        connect(raise, &zuno::ChannelRequest::finished, this, [] { platform::endProgramNow(); });
        return false;
    }
    connect(instance_.get(), &zuno::InstanceChannel::raiseRequested, this, [this] {
        // A window hidden in the notification area stays hidden.
        if (!isVisible()) return;
        raise();
        activateWindow();
    });
    connect(instance_.get(), &zuno::InstanceChannel::closeRequested, this,
            &frmmain::closeRequestedBy);
    // Media keys and the desktop's sound menu: only the copy that serves the session.
    Q_EMIT instanceClaimed();
    platform::startupMark("claimed");

    // 2. Visible, centred, while the rest of loading runs.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    platform::markFirstPaint(this);
    show();
    platform::startupMark("shown");
    // The database is checked on a worker thread while the window paints: a file another
    // program holds locked answers only after a whole busy time-out. The rest of the start-up
    // goes on once it has answered, and the user's input waits for it.
    auto* hold = new platform::InputHold(this);
    auto health = std::make_shared<StationStore::Health>(StationStore::Health::Missing);
    databaseCheck_.reset(
        QThread::create([health, path = databasePath()] { *health = StationStore(path).check(); }));
    connect(databaseCheck_.get(), &QThread::finished, this, [this, hold, health] {
        databaseCheck_->wait();
        databaseCheck_.reset();
        platform::startupMark("checked");
        databaseHealth_ = *health;
        delete hold;
        finishLoad();
    });
    databaseCheck_->start();
    return true;
}

void frmmain::finishLoad() {
    // The keyboard starts at the first tab stop, the station picker: Qt would give it to the
    // first focusable child made, the list picker.
    Combo1->setFocus();

    // 3. The program version, on every start.
    zuno::writeProfileString(zuno::programFile(zuno::kVersionFile), zuno::kVersionSection,
                             zuno::kProgramVersionKey, kProgramVersion);

    // 4.-5. Flags and clock.
    volopen = addopen = timeopen = isplaying = addressopen = 0;
    Timer1_Timer();  // shows the time and sets the first tick

    // 6. Touching the schedule window's time boxes loads it, hidden; its timer runs from now on.
    timeWindow().crtime->setText(platform::currentTimeText());
    timeWindow().Text1->setText(platform::currentTimeText());

    // 7.-8. The catalogue and its version.
    chkmdb();
    if (isdataexists(databasePath()) != 1) {
        Q_EMIT loaded(false);
        return;
    }
    chkmdbver(databasePath());
    loaded_ = true;
    platform::startupMark("loaded");
    Q_EMIT loaded(true);
}

void frmmain::Timer1_Timer() {
    Label4->setText(platform::currentTimeText());
    constexpr int kPastTheSecondMs = 20;
    Timer1.start(1000 - QTime::currentTime().msec() + kPastTheSecondMs);
}

// ---- catalogue loading -------------------------------------------------------------------------

void frmmain::chkmdb() {
    const QString path = databasePath();
    if (isdataexists(path) == 1) {
        const auto health = databaseHealth_ ? *databaseHealth_ : StationStore(path).check();
        if (health == StationStore::Health::Unreadable && !unreadableNoticeShown_) {
            // A damaged file, or one of another format: say so once and leave it untouched.
            unreadableNoticeShown_ = true;
            platform::notice(this, QStringLiteral("无法读取电台数据库文件“%1”，文件可能已损坏或不是"
                                                  "Zuno收音机的数据库。电台列表将为空。")
                                       .arg(path));
        } else if (health == StationStore::Health::Busy && !unreadableNoticeShown_) {
            // Held locked by another program: the queries below fail at once, unheard.
            unreadableNoticeShown_ = true;
            platform::notice(this,
                             QStringLiteral("电台数据库文件“%1”正被其他程序占用，暂时无法读取。"
                                            "电台列表将为空，请关闭占用它的程序后重新启动"
                                            "Zuno收音机。")
                                 .arg(path));
        }
        dataconnect(path);
        return;
    }
    if (platform::ask(this, QStringLiteral("没有数据库文件，是否下载最新版？")))
        platform::openAddress(this, zuno::vendorUrl(QStringLiteral("/radio/zunoradio.rar")));
    platform::endProgramNow();
}

void frmmain::dataconnect(const QString& datadir) {
    const StationStore store(datadir);
    frmtime& schedule = timeWindow();

    // Every station picker shows the one model: emptied and filled in one step, the one-off
    // picker's "停止播放" before the names.
    mainStations_->showAll();
    stationNames_.refresh(store);
    // An editable picker shows its first entry after filling: the prompt stays instead.
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(kStationPrompt);
    tools_->showStationNames();
    schedule.Combo1->setCurrentIndex(-1);
    schedule.Combo2->setCurrentIndex(0);

    addressshow(datadir);
}

void frmmain::addressshow(const QString& datadir) {
    Combo2->clear();
    Combo2->addItem(kAllLists);
    Combo2->setCurrentIndex(-1);  // shows the prompt "选择列表"
    const QStringList lists = StationStore(datadir).listNames().value_or(QStringList());
    Combo2->addItems(lists);
    tools_->showLists(lists);
    sideWindows_->setListNames(lists);
    Combo2->setCurrentIndex(-1);
}

QString frmmain::programVersion() {
    return kProgramVersion;
}

int frmmain::isdataexists(const QString& datadir) const {
    const QFileInfo info(datadir);
    // Plain files only: a folder or a hidden file counts as missing.
    return info.exists() && info.isFile() && !info.isHidden() ? 1 : 0;
}

void frmmain::chkmdbver(const QString& datadir) {
    const QString version = StationStore(datadir).version().value_or(QString());
    zuno::writeProfileString(zuno::programFile(zuno::kVersionFile), zuno::kVersionSection,
                             zuno::kDatabaseVersionKey, version);
}

void frmmain::Combo2_Click() {
    // The chosen list's stations as the catalogue holds them now, as on every choice.
    const QString list = Combo2->currentText();
    mainStations_->showList(StationStore(databasePath()), list, kAllLists);
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(list.isEmpty() || list == kAllLists ? QString() : kStationPrompt);
}

bool frmmain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label1_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmmain::moreButton_Click() {
    const QString renewer = zuno::programFile(zuno::kUpdaterProgram);
    if (isdataexists(renewer) == 1) {
        if (!platform::ask(this, QStringLiteral("启动升级程序前必须退出本程序，是否继续？")))
            return;
        if (platform::startProgram(renewer)) {
            endProgram();
            return;
        }
        // The updater is there but would not start (no execute right, say): keep running and
        // offer the package as for a missing updater.
        qCWarning(lcMain) << "cannot start" << renewer;
    }
    if (platform::ask(this, QStringLiteral("在线升级模块损坏，是否下载最新版？")))
        platform::openAddress(this, zuno::vendorUrl(QStringLiteral("/radio/zunoradio.rar")));
}

// ---- closing -----------------------------------------------------------------------------------

bool frmmain::requestClose() {
    if (ending_) return true;  // the windows went already; the process follows
    if (isplaying == 1) {
        const bool quit =
            platform::showMessage(
                this, {windowTitle(), QStringLiteral("收音机正在播放，你确定要退出吗？"),
                       platform::MessageButtons::YesNo, platform::MessageIcon::None}) ==
            platform::MessageAnswer::Yes;
        if (!quit) return false;
    }
    endProgram();
    return true;
}

// The process ends at once, unless a recording's file is still being finished: then the windows
// go now and the event loop runs on, the window thread never waiting, until the file is
// complete or the recorder's bound for the end has passed.
void frmmain::endProgram() {
    Frmplayer* p = player_.existing();
    if (!p || p->finishRecordingForExit([] { platform::endProgramNow(); })) {
        platform::endProgramNow();
        return;
    }
    ending_ = true;
    // Nothing starts any more: no schedule, no clock, no window for the user.
    Timer1.stop();
    if (frmtime* schedule = tools_->existingTimeWindow()) schedule->Timer1.stop();
    QApplication::setQuitOnLastWindowClosed(false);
    if (QSystemTrayIcon* icon = trayIcon()) icon->hide();
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
}

void frmmain::closeEvent(QCloseEvent* event) {
    event->ignore();  // the program ends at once, or the window stays
    requestClose();
}

void frmmain::closeRequestedBy(QLocalSocket* peer) {
    // The peer may hang up while the question is open; its socket is gone then.
    const QPointer<QLocalSocket> asking(peer);
    if (!requestClose()) zuno::InstanceChannel::replyKept(asking);
}

// ---- playback ----------------------------------------------------------------------------------
// The play button toggles between radioplay and radiostop by isplaying. The player steps
// themselves are Frmplayer::startStation, shared with the schedule timer.

Frmplayer& frmmain::player() {
    return player_.get();
}

void frmmain::playerCreated(Frmplayer& player) {
    connect(&player, &Frmplayer::stationFailed, sideWindows_, &SideWindows::stationFailed);
    // Queued: a recording can end inside a stop or a switch of station, which finishes
    // before the notice's own event loop runs.
    connect(
        &player, &Frmplayer::recordingFinished, this,
        [this](const QString& message) { platform::notice(this, message); }, Qt::QueuedConnection);
}

void frmmain::play_Click() {
    platform::startupMark("clicked");  // the playback benchmark counts from here too
    if (isplaying == 1)
        radiostop();
    else
        radioplay();
}

void frmmain::radioplay() {
    const QString name = Combo1->currentText();
    Station station;
    if (const auto found = StationStore(databasePath()).findStation(name)) station = *found;

    if (!player().startStation(station)) {
        // No row, an unreadable database, or a media type no component plays.
        platform::notice(
            this, name.isEmpty() ? QStringLiteral("请先选择电台") : QStringLiteral("错误电台名称"));
        return;
    }
    isplaying = 1;
    Combo1->setEnabled(false);
    // A RealAudio station leaves the list picker enabled.
    if (station.media == medianames::windowsMedia()) Combo2->setEnabled(false);
    Q_EMIT playingChanged();
}

void frmmain::radiostop() {
    Frmplayer& p = player();
    p.stopOutput();
    // Every component that holds a stream is stopped. (Stopping only the RealAudio one whenever
    // it still held the source of an earlier station left a later Windows Media station playing
    // under "播放停止".)
    if (!p.RealAudio1().source().isEmpty()) {
        p.RealAudio1().stop();
        p.RealAudio1().setSource(QString());
    }
    if (!p.WindowsMediaPlayer1().URL().isEmpty()) {
        p.WindowsMediaPlayer1().close();
        p.WindowsMediaPlayer1().setURL(QString());
    }
    Combo1->setEnabled(true);
    Combo2->setEnabled(true);
    Label3->setText(medianames::stopped());
    isplaying = 0;
    Q_EMIT playingChanged();
}

void frmmain::listenToDirectoryStation(const QString& name, const QString& url,
                                       const QString& stationuuid) {
    if (url.isEmpty()) {
        platform::notice(this, QStringLiteral("这个电台没有收听地址"));
        return;
    }
    // The play button's steps, on the component that plays what the directory lists. The
    // station keeps the directory's name, whatever the catalogue calls its address.
    Station station;
    station.name = name;
    station.url = url;
    station.media = medianames::windowsMedia();
    station.origin = Station::Origin::Directory;
    station.directoryId = stationuuid;
    if (!player().startStation(station)) return;
    isplaying = 1;
    Combo1->setEnabled(false);
    Combo2->setEnabled(false);
    Q_EMIT playingChanged();
    // The directory's operators ask for one click per play: it ranks the stations.
    const Station& playing = player().station();
    if (playing.origin == Station::Origin::Directory && !playing.directoryId.isEmpty())
        directory_.countClick(playing.directoryId);
}

// ---- the right-click menu, the tray and the windows beside ------------------------------------

void frmmain::buildContextMenu() {
    QMenu& menu = trayMenu_->menu();
    // Each feature adds its entries here, in the order the menu shows them.
    menu.addAction(QStringLiteral("搜索电台"), sideWindows_, &SideWindows::openSearchWindow);
    menu.addAction(QStringLiteral("检查电台"), sideWindows_, &SideWindows::openStationCheck);
    castMenu_ = new cast::CastMenu(
        &menu, [this]() -> Frmplayer& { return player(); }, Label3, this);
    // While a renderer is chosen the volume window sets its volume, not the mixer's.
    cast::CastController* cast = &castMenu_->controller();
    connect(tools_, &ToolWindows::volumeWindowMade, cast, [cast](frmvol* window) {
        window->setVolumeTarget(cast->volumeTarget());
        connect(cast, &cast::CastController::targetChanged, window,
                [cast, window] { window->setVolumeTarget(cast->volumeTarget()); });
    });
    menu.addSeparator();
    recording_->addEntries(menu);
    menu.addAction(QStringLiteral("定时录音"), this,
                   [this] { timeWindow().showRecordingWindow(); });
}

void frmmain::contextMenuEvent(QContextMenuEvent* event) {
    trayMenu_->popUp(event->globalPos());
    event->accept();
}

void frmmain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        trayMenu_->windowMinimized();
}

cast::CastController& frmmain::castController() const {
    return castMenu_->controller();
}
