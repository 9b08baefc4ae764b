#include "schedule/frmtime.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QConcatenateTablesProxyModel>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringListModel>
#include <QTime>

#include "library/stationnamesmodel.h"
#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "platform/windowplacement.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programfolder.h"
#include "schedule/frmrecord.h"
#include "schedule/gentlestart.h"
#include "schedule/regedit.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcSchedule, "zunoradio.schedule.frmtime")

namespace {

const QString kRunKey = QString::fromLatin1(regedit::kRunKeyPath);
const QString kRunValue = QString::fromLatin1(regedit::kRunValueName);

QLineEdit* textBox(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* t = new QLineEdit(text, parent);
    t->setGeometry(geometry);
    return t;
}

}  // namespace

frmtime::frmtime(const QString& databasePath, std::function<Frmplayer&()> player, QWidget* parent)
    : QWidget(parent), databasePath_(databasePath), player_(std::move(player)) {
    setWindowTitle(QStringLiteral("定时收听"));
    // A tool window: small title bar with the close button only, no taskbar entry.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The designed 3150 twips high, and one row more for the controls below the frames.
    setFixedSize(twips::size(5070, 3570));
    buildControls();

    // Runs from the moment the main window loads the window until the program ends. Each tick
    // is set just past the next full second: a plain 1000 ms interval drifts against the clock
    // and now and then steps over a second, whose start times would then not fire that day.
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        scheduleNextTick();
        Timer1_Timer();
    });
    scheduleNextTick();
}

void frmtime::scheduleNextTick() {
    constexpr int kPastTheSecondMs = 20;
    Timer1.start(1000 - QTime::currentTime().msec() + kPastTheSecondMs);
}

void frmtime::buildControls() {
    Frame3 = new QGroupBox(QStringLiteral("临时定时收听"), this);
    Frame3->setGeometry(twips::rect(120, 120, 4895, 1095));
    Label8 = designedLabel(Frame3, QStringLiteral("我要在："), twips::rect(120, 360, 735, 255));
    crtime = textBox(Frame3, QString(), twips::rect(840, 240, 1455, 270));
    Label9 = designedLabel(Frame3, QStringLiteral("收  听："), twips::rect(120, 720, 735, 255));
    Combo2 = designedEditableCombo(Frame3, twips::rect(840, 600, 1575, 300));
    Combo2->setEditText(QStringLiteral("Combo2"));
    XPButton1 = designedButton(Frame3, QStringLiteral("确定"), twips::rect(2520, 240, 615, 300));
    XPButton2 = designedButton(Frame3, QStringLiteral("取消"), twips::rect(2520, 600, 615, 300));
    // Four lines in a box three lines and a half high at the font's own spacing: the lines are
    // set one em apart, as 宋体 sets them, so the whole note shows.
    Label1 = designedLabel(Frame3, QString(), twips::rect(3360, 240, 1455, 735));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextFormat(Qt::RichText);
    Label1->setText(QStringLiteral("<p style=\"line-height:%1px; -qt-line-height-type:fixed\">"
                                   "注意：这里的时间格式必须和你电脑的一样。否则无法定时。</p>")
                        .arg(QFontInfo(Label1->font()).pixelSize()));

    Frame1 = new QGroupBox(QStringLiteral("每日定时收听"), this);
    Frame1->setGeometry(twips::rect(120, 1320, 4895, 1770));
    List1 = new QListWidget(Frame1);
    List1->setGeometry(twips::rect(120, 240, 1815, 1110));
    Label4 = designedLabel(Frame1, QStringLiteral("项目名："), twips::rect(2160, 240, 1095, 255));
    Text2 = textBox(Frame1, QStringLiteral("你要给你新建的定时项目取一个名字"),
                    twips::rect(2880, 240, 1815, 270));
    Text2->setCursorPosition(0);  // show the beginning of a text longer than the box
    Label2 =
        designedLabel(Frame1, QStringLiteral("我要每天的："), twips::rect(2160, 600, 1215, 255));
    Text1 = textBox(Frame1, QStringLiteral("在这里输入时间"), twips::rect(3240, 555, 1455, 270));
    Label3 = designedLabel(Frame1, QStringLiteral("收听："), twips::rect(2160, 1005, 615, 255));
    Combo1 = new QComboBox(Frame1);
    Combo1->setGeometry(twips::rect(2760, 960, 1935, 300));
    XPButton3 = designedButton(Frame1, QStringLiteral("添加"), twips::rect(2760, 1380, 735, 255));
    XPButton4 = designedButton(Frame1, QStringLiteral("删除"), twips::rect(3840, 1380, 735, 255));
    // At this size only the box shows; Label5 beside it is the caption.
    Check1 = new QCheckBox(QStringLiteral("Check1"), Frame1);
    Check1->setGeometry(twips::rect(135, 1410, 255, 255));
    Label5 = designedLabel(Frame1, QStringLiteral("程序随电脑启动而启动"),
                           twips::rect(390, 1440, 1890, 255));

    gentleStart = new QCheckBox(QStringLiteral("每日项目渐强"), this);
    gentleStart->setGeometry(twips::rect(240, 3150, 1560, 300));
    gentleSeconds = new QSpinBox(this);
    gentleSeconds->setGeometry(twips::rect(1800, 3150, 1050, 300));
    gentleSeconds->setRange(1, gentlestart::kMaxSeconds);
    gentleSeconds->setValue(gentlestart::kDefaultSeconds);
    gentleSeconds->setSuffix(QStringLiteral(" 秒"));
    recordButton =
        designedButton(this, QStringLiteral("定时录音"), twips::rect(3840, 3150, 1095, 300));

    // Tab order as the layout numbers it.
    QWidget::setTabOrder(crtime, Combo2);
    QWidget::setTabOrder(Combo2, XPButton1);
    QWidget::setTabOrder(XPButton1, XPButton2);
    QWidget::setTabOrder(XPButton2, List1);
    QWidget::setTabOrder(List1, XPButton3);
    QWidget::setTabOrder(XPButton3, XPButton4);
    QWidget::setTabOrder(XPButton4, Text1);
    QWidget::setTabOrder(Text1, Combo1);
    QWidget::setTabOrder(Combo1, Text2);
    QWidget::setTabOrder(Text2, Check1);
    QWidget::setTabOrder(Check1, gentleStart);
    QWidget::setTabOrder(gentleStart, gentleSeconds);
    QWidget::setTabOrder(gentleSeconds, recordButton);

    connect(XPButton1, &XPButton::Click, this, &frmtime::XPButton1_Click);
    connect(XPButton2, &XPButton::Click, this, &frmtime::XPButton2_Click);
    connect(XPButton3, &XPButton::Click, this, &frmtime::XPButton3_Click);
    connect(XPButton4, &XPButton::Click, this, &frmtime::XPButton4_Click);
    connect(List1, &QListWidget::itemSelectionChanged, this, &frmtime::List1_Click);
    // toggled comes with every change of the value, the user's and the code's alike.
    connect(Check1, &QCheckBox::toggled, this, &frmtime::Check1_Click);
    connect(gentleStart, &QCheckBox::toggled, this, &frmtime::gentleStart_Change);
    connect(gentleSeconds, &QSpinBox::valueChanged, this, &frmtime::gentleStart_Change);
    connect(recordButton, &XPButton::Click, this, &frmtime::showRecordingWindow);
}

void frmtime::Load() {
    autorunshow();
    if (parentWidget()) setFixedWidth(parentWidget()->width());
    if (XPButton1->Enabled()) {
        crtime->setText(platform::currentTimeText());
        loadstarttm();
    }
    Text1->setText(platform::currentTimeText());
    timelistshow();
    reloadRecordings();
}

void frmtime::closeEvent(QCloseEvent* event) {
    // Only hidden: the window and its timer live on until the program ends.
    hide();
    Q_EMIT closed();
    event->ignore();
}

QString frmtime::programPath() const {
    return zuno::programFile(QStringLiteral("zunoradio"));
}

void frmtime::notice(const QString& text) {
    // While hidden, the box belongs to the main window.
    platform::notice(isVisible() ? this : parentWidget(), text);
}

// ---- daily items -------------------------------------------------------------------------------

void frmtime::loadstarttm() {
    daily_.reload(StationStore(databasePath_));
}

void frmtime::timelistshow() {
    List1->clear();
    if (const auto items = StationStore(databasePath_).timeItems())
        for (const TimeItem& item : *items) List1->addItem(item.name);
}

void frmtime::timeitemshow(const QString& name) {
    const auto item = StationStore(databasePath_).findTimeItem(name);
    if (!item) return;
    Text1->setText(item->starttm);
    Text2->setText(item->name);
    showGentleStart(item->name);
    // A station no longer in the list leaves the selection as it was.
    const int index = Combo1->findText(item->radioname, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) Combo1->setCurrentIndex(index);
}

QString frmtime::selectedItemName() const {
    const QListWidgetItem* item = List1->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void frmtime::List1_Click() {
    const QString name = selectedItemName();
    if (!name.isEmpty()) timeitemshow(name);
}

void frmtime::XPButton3_Click() {
    const QString name = Text2->text();
    const StationStore store(databasePath_);
    // The database finds the stored item without regard to letter case; whether it is the same
    // item is decided here, character for character.
    if (const auto stored = store.findTimeItem(name)) {
        if (name == stored->name ||
            (Text1->text() == stored->starttm && Combo1->currentText() == stored->radioname)) {
            notice(QStringLiteral("你添加的每日定时收听项目和已存在的重复"));
            return;
        }
    }
    if (Text1->text().isEmpty() || name.isEmpty() || Combo1->currentText().isEmpty()) {
        notice(QStringLiteral("请填写 项目名称/收听时间/收听电台"));
        return;
    }
    if (!store.insertTimeItem({Text1->text(), Combo1->currentText(), name})) {
        qCWarning(lcSchedule) << "the daily item" << name << "was not stored";
        return;
    }
    if (gentleStart->isChecked() &&
        !gentlestart::setSeconds(databasePath_, name, gentleSeconds->value()))
        qCWarning(lcSchedule) << "the gentle start of" << name << "was not stored";
    notice(QStringLiteral("添加成功"));
    timelistshow();
    loadstarttm();
}

void frmtime::XPButton4_Click() {
    const QString name = selectedItemName();
    if (name.isEmpty()) {
        notice(QStringLiteral("请选择要删除的定时项目"));
        return;
    }
    if (!StationStore(databasePath_).deleteTimeItems(name)) {
        notice(QStringLiteral("删除失败"));
        return;
    }
    // A later item of the same name starts at full level, as it was made.
    gentlestart::setSeconds(databasePath_, name, 0);
    notice(QStringLiteral("删除成功"));
    timelistshow();
    Text1->clear();
    Text2->clear();
    Combo1->setCurrentIndex(-1);
    loadstarttm();  // the deleted item no longer fires
}

// ---- the tick and the one-off listening --------------------------------------------------------

void frmtime::Timer1_Timer() {
    // A message box of a firing runs its own event loop, where this timer keeps ticking; a tick
    // then must not fire the same listening again underneath the open box.
    if (ticking_) return;
    const QScopedValueRollback<bool> busy(ticking_, true);

    const QString now = platform::currentTimeText();
    if (!XPButton1->Enabled() && crtime->text() == now) playsetradio(Combo2->currentText());
    if (daily_.isDue(now)) {
        // The first item of that start time in table order is the one that plays.
        const auto item = StationStore(databasePath_).firstTimeItemAt(now);
        if (!item) qCWarning(lcSchedule) << "no daily item found for the due time" << now;
        dayplayradio(item ? item->radioname : QString(),
                     item ? gentlestart::seconds(databasePath_, item->name) * 1000 : 0);
    }
    const RecordingSchedule::Actions due = recordings_.tick(platform::currentDateTime());
    if (due.stop) Q_EMIT recordingStopRequested();
    if (due.start)
        Q_EMIT recordingStartRequested(due.start->radioname, due.start->sound, due.start->minutes);
}

void frmtime::XPButton1_Click() {
    if (Combo2->currentText().isEmpty()) {
        notice(QStringLiteral("请先选择要定时收听的电台"));
        return;
    }
    // The time is not checked: a text that never equals the clock's simply never fires.
    crtime->setEnabled(false);
    Combo2->setEnabled(false);
    XPButton1->setEnabled(false);
}

void frmtime::XPButton2_Click() {
    disarm();
}

void frmtime::disarm() {
    crtime->setEnabled(true);
    Combo2->setEnabled(true);
    XPButton1->setEnabled(true);
}

bool frmtime::startStation(const QString& station) {
    // The lookup comes first, so a station that cannot play leaves the current playback alone.
    Station row;
    if (const auto found = StationStore(databasePath_).findStation(station)) row = *found;
    row.origin = Station::Origin::Schedule;
    if (!player_().startStation(row)) {
        qCInfo(lcSchedule) << "nothing to play for the station" << station;
        return false;
    }
    Q_EMIT started();
    return true;
}

void frmtime::playsetradio(const QString& station) {
    if (Combo2->currentText() == medianames::stopItem()) {
        Frmplayer& player = player_();
        player.WindowsMediaPlayer1().close();
        player.RealAudio1().stop();
        Q_EMIT stopped();
    } else {
        const bool armed = !XPButton1->Enabled();
        const bool started = !crtime->text().isEmpty() && !Combo2->currentText().isEmpty() &&
                             armed && startStation(station);
        if (!started)
            notice(Combo1->currentText().isEmpty() ? QStringLiteral("请先选择/添加电台")
                                                   : QStringLiteral("错误播放器类型"));
    }
    // The one-off fires once, whatever came of it.
    disarm();
}

void frmtime::dayplayradio(const QString& station, int fadeMs) {
    if (!startStation(station))
        notice(QStringLiteral("错误播放器类型"));
    else if (fadeMs > 0)
        player_().fadeIn(fadeMs);
    // A daily item cancels a pending one-off listening.
    disarm();
}

// ---- start at log-on ---------------------------------------------------------------------------

void frmtime::autorunshow() {
    const QString stored = regedit::getregvalue(regedit::kRunRoot, kRunKey, kRunValue);
    // Ticking the box here writes the entry once more, as a click would.
    Check1->setChecked(!stored.isEmpty() && stored == programPath());
}

void frmtime::Check1_Click() {
    if (Check1->isChecked())
        autorunadd();
    else
        autorundel();
}

void frmtime::autorunadd() {
    const QString path = programPath();
    regedit::setregvalue(regedit::kRunRoot, kRunKey, kRunValue, path);
    const QString stored = regedit::getregvalue(regedit::kRunRoot, kRunKey, kRunValue);
    if (!stored.isEmpty() && stored == path) return;
    qCWarning(lcSchedule) << "the autostart entry reads back as" << stored << "instead of" << path;
    regedit::delregvalue(regedit::kRunRoot, kRunKey, kRunValue);
    notice(QStringLiteral("添加注册表自启动项失败"));
    // The entry was removed above as far as it could be; unticking must not try again.
    const QSignalBlocker blockCheck(Check1);
    Check1->setChecked(false);
}

void frmtime::autorundel() {
    regedit::delregvalue(regedit::kRunRoot, kRunKey, kRunValue);
    if (regedit::regstatus == regedit::kSuccess || regedit::regstatus == regedit::kNotFound) return;
    // The entry could not be removed (a read-only folder): the program still starts at log-on
    // when the entry names it, and the box says so.
    const QString stored = regedit::getregvalue(regedit::kRunRoot, kRunKey, kRunValue);
    if (stored.isEmpty() || stored != programPath()) return;
    qCWarning(lcSchedule) << "the autostart entry could not be removed";
    notice(QStringLiteral("删除注册表自启动项失败"));
    const QSignalBlocker blockCheck(Check1);
    Check1->setChecked(true);
}

// ---- gentle start ------------------------------------------------------------------------------

void frmtime::showGentleStart(const QString& name) {
    // Showing an item's setting is not a change of it.
    const QSignalBlocker blockCheck(gentleStart);
    const QSignalBlocker blockSeconds(gentleSeconds);
    const int seconds = gentlestart::seconds(databasePath_, name);
    gentleStart->setChecked(seconds > 0);
    gentleSeconds->setValue(seconds > 0 ? seconds : gentlestart::kDefaultSeconds);
}

// A change of the controls applies to the item selected in the list at once; for a new item it
// is stored with "添加".
void frmtime::gentleStart_Change() {
    const QString name = selectedItemName();
    if (name.isEmpty()) return;
    if (!gentlestart::setSeconds(databasePath_, name,
                                 gentleStart->isChecked() ? gentleSeconds->value() : 0))
        notice(QStringLiteral("渐强设置未能保存"));
}

// ---- scheduled recordings ----------------------------------------------------------------------

void frmtime::reloadRecordings() {
    if (const auto items = RecordingStore(databasePath_).items())
        recordings_.setItems(*items);
    else
        qCWarning(lcSchedule) << "cannot read the scheduled recordings from" << databasePath_;
}

void frmtime::recordingEnded() {
    recordings_.clearActive();
}

void frmtime::setStationNames(StationNamesModel* names) {
    stationNames_ = names;
    Combo1->setModel(names);
    showsManyEntries(Combo1);
    // The one-off listening offers "停止播放" before the stations.
    auto* oneOff = new QConcatenateTablesProxyModel(Combo2);
    oneOff->addSourceModel(new QStringListModel({medianames::stopItem()}, oneOff));
    oneOff->addSourceModel(names);
    Combo2->setModel(oneOff);
    showsManyEntries(Combo2);
    if (recordWindow_) recordWindow_->setStationNames(names);
}

frmrecord& frmtime::recordingWindow() {
    if (!recordWindow_) {
        // Owned by the main window where there is one: it shows while this window is hidden.
        recordWindow_ = new frmrecord(databasePath_, parentWidget() ? parentWidget() : this);
        if (stationNames_) recordWindow_->setStationNames(stationNames_);
        connect(recordWindow_, &frmrecord::itemsChanged, this, &frmtime::reloadRecordings);
    }
    return *recordWindow_;
}

void frmtime::showRecordingWindow() {
    frmrecord& w = recordingWindow();
    // Beside the main window, not over it (or beside this window when it has none).
    if (const QWidget* main = parentWidget() ? parentWidget() : this;
        main->isVisible() && !w.isVisible())
        platform::placeBeside(w, *main);
    w.show();
    w.raise();
    w.activateWindow();
}
