#include "mainwindow/frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <array>
#include <utility>

#include "directory/frmsearch.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationstore.h"
#include "mainwindow/about.h"
#include "mainwindow/frmvol.h"
#include "mainwindow/mprisservice.h"
#include "platform/designcontrols.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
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

// Adds the names to each picker in one go; a picker of a window not yet created is skipped.
void addNames(std::initializer_list<QComboBox*> pickers, const QStringList& names) {
    for (QComboBox* picker : pickers)
        if (picker) picker->addItems(names);
}

// Holds back the user's input to one window while its start-up runs on: nothing acts on a
// half-loaded window. Installed on the application, on the window thread.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window) : QObject(window), window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride: {
                auto* widget = qobject_cast<QWidget*>(watched);
                return widget && widget->window() == window_;
            }
            default:
                return false;
        }
    }

private:
    QWidget* window_;
};

}  // namespace

static void loadProgramResources() {
    Q_INIT_RESOURCE(zunoradio);
}

frmmain::frmmain(QWidget* parent) : QWidget(parent) {
    loadProgramResources();  // the icon lives in the windows library, linked statically
    setWindowTitle(platform::applicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/zunoradio/zunoradio.svg")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips::size(5070, 1890));
    buildControls();
    buildContextMenu();
}

frmmain::~frmmain() {
    // A window closed while the start-up's database check runs waits for it.
    if (databaseCheck_) databaseCheck_->wait();
}

void frmmain::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("播放控制"), this);
    Frame1->setGeometry(twips::rect(120, 120, 2655, 1455));
    Label2 = designedLabel(Frame1, QStringLiteral("列表："), twips::rect(120, 300, 975, 255));
    Combo2 = new QComboBox(Frame1);
    Combo2->setGeometry(twips::rect(720, 240, 1815, 300));
    Combo2->setPlaceholderText(kListPrompt);
    Combo1 = designedEditableCombo(Frame1, twips::rect(120, 650, 2415, 300));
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
    QFont linkFont(QStringLiteral("SimSun"), 9);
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

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &frmmain::Timer1_Timer);
}

QString frmmain::databasePath() const {
    return zuno::programFile(zuno::kDatabaseFile);
}

bool frmmain::Load() {
    // 1. One copy per user: a second start asks the first to come to the front and ends.
    instance_ = std::make_unique<zuno::InstanceChannel>(zuno::kPlayerProgram);
    if (!instance_->claim()) {
        platform::notice(this, QStringLiteral("你已经打开了一个Zuno收音机"));
        zuno::InstanceChannel::askToRaise(zuno::kPlayerProgram, kRaiseMs);
        platform::endProgramNow();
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
    // Media keys and the desktop's sound menu reach the player over the session bus.
    mpris_ = new MprisService(
        isplaying, [this]() -> Frmplayer& { return player(); }, this);
    connect(mpris_, &MprisService::playRequested, this, &frmmain::radioplay);
    connect(mpris_, &MprisService::stopRequested, this, &frmmain::radiostop);
    connect(mpris_, &MprisService::playPauseRequested, this, &frmmain::play_Click);
    connect(mpris_, &MprisService::raiseRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(mpris_, &MprisService::quitRequested, this, &frmmain::requestClose);
    mpris_->registerOnSessionBus();

    // 2. Visible, centred, while the rest of loading runs.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // The database is checked on a worker thread while the window paints: a file another
    // program holds locked answers only after a whole busy time-out. The rest of the start-up
    // goes on once it has answered, and the user's input waits for it.
    auto* hold = new InputHold(this);
    auto health = std::make_shared<StationStore::Health>(StationStore::Health::Missing);
    databaseCheck_.reset(
        QThread::create([health, path = databasePath()] { *health = StationStore(path).check(); }));
    connect(databaseCheck_.get(), &QThread::finished, this, [this, hold, health] {
        databaseCheck_->wait();
        databaseCheck_.reset();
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
    Label4->setText(platform::currentTimeText());
    Timer1.start();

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
    Q_EMIT loaded(true);
}

void frmmain::Timer1_Timer() {
    Label4->setText(platform::currentTimeText());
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
    QComboBox* editorStations = addordelWindow().Combo2;
    QComboBox* dailyStations = timeWindow().Combo1;
    QComboBox* oneOffStations = timeWindow().Combo2;

    Combo1->clear();
    editorStations->clear();
    dailyStations->clear();
    oneOffStations->clear();
    Combo1->setEditText(kStationPrompt);
    oneOffStations->addItem(medianames::stopItem());
    if (const auto names = store.stationNames())
        addNames({Combo1, editorStations, dailyStations, oneOffStations}, *names);
    // An editable picker shows its first entry after adding: the prompt stays instead.
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(kStationPrompt);
    editorStations->setCurrentIndex(-1);
    editorStations->setEditText(QString());
    dailyStations->setCurrentIndex(-1);
    oneOffStations->setCurrentIndex(0);

    addressshow(datadir);
}

void frmmain::addressshow(const QString& datadir) {
    const StationStore store(datadir);
    QComboBox* listEditorLists = addressWindow().Combo1;
    QComboBox* editorLists = addordelWindow().Combo3;

    Combo2->clear();
    listEditorLists->clear();
    editorLists->clear();
    Combo2->addItem(kAllLists);
    Combo2->setCurrentIndex(-1);  // shows the prompt "选择列表"
    const auto names = store.listNames();
    if (names) addNames({Combo2, listEditorLists, editorLists}, *names);
    if (search_) search_->setListNames(names.value_or(QStringList()));
    Combo2->setCurrentIndex(-1);
    listEditorLists->setCurrentIndex(-1);
    editorLists->setCurrentIndex(-1);
    editorLists->setEditText(QString());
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
    const StationStore store(databasePath());
    const QString list = Combo2->currentText();
    std::optional<QStringList> names;
    Combo1->clear();
    if (list.isEmpty() || list == kAllLists) {
        names = store.stationNames();
        if (names) Combo1->addItems(*names);
        Combo1->setCurrentIndex(-1);
        Combo1->setEditText(QString());
    } else {
        names = store.stationNamesInList(list);
        if (names) Combo1->addItems(*names);
        Combo1->setCurrentIndex(-1);
        Combo1->setEditText(kStationPrompt);
    }
}

// ---- tool windows ------------------------------------------------------------------------------
// Each window reports back by signals, connected directly: the flag, the status line or the
// reload change before the window's handler goes on, as if it had written them itself.

frmtime& frmmain::timeWindow() {
    if (!time_) {
        time_ = new frmtime(
            databasePath(), [this]() -> Frmplayer& { return player(); }, this);
        connect(time_, &frmtime::started, this, [this] { isplaying = 1; });
        connect(time_, &frmtime::stopped, this, [this] {
            isplaying = 0;
            Label3->setText(medianames::stopped());
        });
        connect(time_, &frmtime::closed, this, [this] { timeopen = 0; });
        connect(time_, &frmtime::recordingStartRequested, this, &frmmain::startScheduledRecording);
        connect(time_, &frmtime::recordingStopRequested, this, &frmmain::stopScheduledRecording);
        time_->Load();
    }
    return *time_;
}

frmaddordel& frmmain::addordelWindow() {
    if (!addordel_) {
        addordel_ = new frmaddordel(databasePath(), this);
        connect(addordel_, &frmaddordel::catalogueChanged, this,
                [this] { dataconnect(databasePath()); });
        connect(addordel_, &frmaddordel::closed, this, [this] { addopen = 0; });
        connect(addordel_, &frmaddordel::searchRequested, this, &frmmain::openSearchWindow);
    }
    return *addordel_;
}

frmaddress& frmmain::addressWindow() {
    if (!address_) {
        address_ = new frmaddress(databasePath(), this);
        connect(address_, &frmaddress::catalogueChanged, this,
                [this] { dataconnect(databasePath()); });
        connect(address_, &frmaddress::closed, this, [this] { addressopen = 0; });
    }
    return *address_;
}

frmaddordel* frmmain::existingAddordelWindow() const {
    return addordel_;
}
frmaddress* frmmain::existingAddressWindow() const {
    return address_;
}
about* frmmain::aboutWindow() const {
    return about_;
}
frmvol* frmmain::volumeWindow() const {
    return vol_;
}

namespace {
// Below the main window: its outer frame's bottom-left corner.
QPoint belowMain(const QWidget& main) {
    const QRect frame = main.frameGeometry();
    return QPoint(frame.left(), frame.top() + frame.height());
}
}  // namespace

// The schedule window and the two editors share the place under the main window, one at a time:
// showing one hides the other two and clears their flags.
void frmmain::toggleBelow(short& flag, const std::function<QWidget&()>& open) {
    const auto below = [this] {
        return std::array<std::pair<short*, QWidget*>, 3>{
            {{&timeopen, time_}, {&addopen, addordel_}, {&addressopen, address_}}};
    };
    if (flag == 0) {
        QWidget& w = open();
        w.move(belowMain(*this));
        for (const auto& [otherFlag, other] : below()) {
            if (otherFlag == &flag) continue;
            if (other) other->hide();
            *otherFlag = 0;
        }
        w.show();
        flag = 1;
    } else if (flag == 1) {
        for (const auto& [ownFlag, window] : below())
            if (ownFlag == &flag && window) window->hide();
        flag = 0;
    }
}

void frmmain::timebutton_Click() {
    toggleBelow(timeopen, [this]() -> QWidget& {
        frmtime& w = timeWindow();
        // With no one-off listening pending, its time box shows the time of opening.
        if (w.XPButton1->Enabled()) w.crtime->setText(platform::currentTimeText());
        return w;
    });
}

void frmmain::addbutton_Click() {
    toggleBelow(addopen, [this]() -> QWidget& {
        frmaddordel& w = addordelWindow();
        // The same outer width as the main window: both carry the same side borders, and the
        // editor's own frame is not known before it was first shown.
        w.resize(width(), w.height());
        return w;
    });
}

void frmmain::addressButton_Click() {
    toggleBelow(addressopen, [this]() -> QWidget& { return addressWindow(); });
}

void frmmain::volButton_Click() {
    if (volopen == 0) {
        if (!vol_) {
            vol_ = new frmvol(this);
            connect(vol_, &frmvol::closed, this, [this] { volopen = 0; });
        }
        const QRect frame = frameGeometry();
        vol_->move(frame.left() + frame.width(), frame.top());
        vol_->show();
        volopen = 1;
    } else if (volopen == 1) {
        if (vol_) vol_->hide();
        volopen = 0;
    }
}

void frmmain::Label1_Click() {
    if (!about_) about_ = new about(this);
    about_->show();
    about_->raise();
    about_->activateWindow();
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
            if (player_) player_->finishRecordingForExit();  // complete before the process ends
            platform::endProgramNow();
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
    if (isplaying == 1) {
        const bool quit =
            platform::showMessage(
                this, {windowTitle(), QStringLiteral("收音机正在播放，你确定要退出吗？"),
                       platform::MessageButtons::YesNo, platform::MessageIcon::None}) ==
            platform::MessageAnswer::Yes;
        if (!quit) return false;
    }
    if (player_) player_->finishRecordingForExit();  // complete before the process ends
    platform::endProgramNow();
    return true;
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
