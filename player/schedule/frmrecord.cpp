/*
 * A tool window that edits the scheduled recordings. buildControls lays the widgets out in twips.
 * refresh() runs on each show and after each add or delete: it reloads the list picker, then the
 * station picker through fillStations, then shown_ from the recording table. showItems draws
 * shown_ one row per item, so a row index of itemList is an index into shown_. addButton_Click and
 * deleteButton_Click change the table and then emit itemsChanged, so the timer watches the new
 * items.
 */
#include "schedule/frmrecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "library/stationnamesmodel.h"
#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "platform/plaintext.h"
#include "platform/timetext.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

namespace {
// The first entry of the list picker; choosing it offers every station instead of one list's.
const QString kAllLists = QStringLiteral("全部");
}

frmrecord::frmrecord(const QString& databasePath, QWidget* parent)
    : QWidget(parent), databasePath_(databasePath) {
    setWindowTitle(QStringLiteral("定时录音"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips::size(5070, 3690));
    buildControls();
}

void frmrecord::buildControls() {
    // Twips below the item list: the list picker's row, then the item's own rows.
    constexpr int kRow = 360;
    auto* frame = new QGroupBox(QStringLiteral("定时录音"), this);
    // The frame is one row taller than the designed height, to hold the list picker's row.
    frame->setGeometry(twips::rect(120, 120, 4830, 3090 + kRow));
    itemList = new QListWidget(frame);
    itemList->setGeometry(twips::rect(120, 240, 4590, 1080));
    // Each entry fits the width (a long station name is shortened in its middle, see
    // showItems), so its time, length and "静音" always show; the whole text is its tooltip.
    itemList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    designedLabel(frame, QStringLiteral("列表："), twips::rect(120, 1440, 615, 255));
    listBox = new QComboBox(frame);
    listBox->setGeometry(twips::rect(720, 1395, 1935, 300));
    // Each change of the list picked refills the station picker.
    connect(listBox, &QComboBox::currentIndexChanged, this, &frmrecord::fillStations);

    designedLabel(frame, QStringLiteral("电台："), twips::rect(120, 1440 + kRow, 615, 255));
    stationBox = new QComboBox(frame);  // a pick from the catalogue, no typing
    stationBox->setGeometry(twips::rect(720, 1395 + kRow, 1935, 300));
    designedLabel(frame, QStringLiteral("开始："), twips::rect(2880, 1440 + kRow, 615, 255));
    startBox = new QLineEdit(frame);
    startBox->setGeometry(twips::rect(3480, 1395 + kRow, 855, 300));
    startBox->setPlaceholderText(QStringLiteral("07:30"));

    dailyOption = new QRadioButton(QStringLiteral("每天"), frame);
    dailyOption->setGeometry(twips::rect(120, 1800 + kRow, 855, 300));
    dailyOption->setChecked(true);
    onceOption = new QRadioButton(QStringLiteral("仅在"), frame);
    onceOption->setGeometry(twips::rect(960, 1800 + kRow, 855, 300));
    dateBox = new QDateEdit(frame);
    dateBox->setGeometry(twips::rect(1800, 1800 + kRow, 1470, 300));
    dateBox->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateBox->setCalendarPopup(true);
    dateBox->setEnabled(false);
    // The date can only be edited while "仅在" is checked, matching the daily default set above.
    connect(onceOption, &QRadioButton::toggled, dateBox, &QWidget::setEnabled);

    designedLabel(frame, QStringLiteral("时长："), twips::rect(120, 2205 + kRow, 615, 255));
    minutesBox = new QLineEdit(QStringLiteral("60"), frame);
    minutesBox->setGeometry(twips::rect(720, 2160 + kRow, 615, 300));
    designedLabel(frame, QStringLiteral("分钟"), twips::rect(1395, 2205 + kRow, 600, 255));
    soundBox = new QCheckBox(QStringLiteral("录音时播放声音"), frame);
    soundBox->setGeometry(twips::rect(2160, 2160 + kRow, 1800, 300));
    soundBox->setChecked(true);

    addButton =
        designedButton(frame, QStringLiteral("添加"), twips::rect(2760, 2640 + kRow, 735, 300));
    deleteButton =
        designedButton(frame, QStringLiteral("删除"), twips::rect(3840, 2640 + kRow, 735, 300));
    connect(addButton, &XPButton::Click, this, &frmrecord::addButton_Click);
    connect(deleteButton, &XPButton::Click, this, &frmrecord::deleteButton_Click);
}

void frmrecord::showEvent(QShowEvent* event) {
    // The window is refreshed before it shows, so it never shows stale items.
    refresh();
    QWidget::showEvent(event);
}

void frmrecord::notice(const QString& text) {
    // While the window is hidden, for example when its handlers are driven directly, the notice
    // goes to the parent.
    platform::notice(isVisible() ? this : parentWidget(), text);
}

void frmrecord::refresh() {
    {
        // Without the blocker, clear, addItems and setCurrentIndex would each refill the stations.
        const QSignalBlocker quiet(listBox);  // the stations are filled once, below
        const QString list = listBox->currentText();
        listBox->clear();
        listBox->addItem(kAllLists);
        // If the names cannot be read, only "全部" is offered.
        if (const auto names = StationStore(databasePath_).listNames()) listBox->addItems(*names);
        // A list that has gone gives -1, which becomes 0, that is "全部".
        listBox->setCurrentIndex(
            std::max(0, listBox->findText(list, Qt::MatchExactly | Qt::MatchCaseSensitive)));
    }
    fillStations();
    // A date still in the future is kept; an invalid or past one becomes today.
    if (!dateBox->date().isValid() || dateBox->date() < platform::currentDateTime().date())
        dateBox->setDate(platform::currentDateTime().date());

    // An unreadable table shows as no items.
    shown_ = RecordingStore(databasePath_).items().value_or(QList<RecordingItem>());
    showItems();
}

void frmrecord::setStationNames(StationNamesModel* names) {
    // The filter is a child of this window and shares the names it is given, rather than copying
    // them.
    stationNames_ = new StationNamesFilter(names, this);
    stationBox->setModel(stationNames_);
    showsManyEntries(stationBox);
    fillStations();
}

// The stations of the list picked, as the main window's list picker offers them.
void frmrecord::fillStations() {
    const StationStore store(databasePath_);
    const QString list = listBox->currentText();
    const QString picked = stationBox->currentText();
    if (stationNames_) {
        stationNames_->showList(store, list, kAllLists);
    } else {
        // The text is empty before the first refresh has filled the list picker.
        const auto names = list.isEmpty() || list == kAllLists ? store.stationNames()
                                                               : store.stationNamesInList(list);
        stationBox->clear();
        if (names) stationBox->addItems(*names);
    }
    // The station picked before stays picked if it is still offered; otherwise the first station
    // is picked.
    stationBox->setCurrentIndex(
        std::max(0, stationBox->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

void frmrecord::showItems() {
    itemList->clear();
    const QFontMetrics metrics(itemList->font());
    // The list's inside less the item's margins and a scroll bar that may appear (known before
    // the window is first shown, unlike the viewport's).
    const int width = itemList->contentsRect().width() - 2 * itemList->spacing() - 8 -
                      itemList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const RecordingItem& item : shown_) {
        const QString whole = item.text();
        QString text = whole;
        if (metrics.horizontalAdvance(whole) > width) {
            // The name is what gives: the day, the time, the length and the flags stay whole.
            RecordingItem shortened = item;
            // The text is measured with an empty name to find the width everything else needs.
            shortened.radioname.clear();
            const int rest = metrics.horizontalAdvance(shortened.text());
            // The name gets what is left, and never less than zero. For example, a width of 300
            // with 180 used leaves 120 pixels for the name, cut in its middle.
            shortened.radioname =
                metrics.elidedText(item.radioname, Qt::ElideMiddle, std::max(0, width - rest));
            text = shortened.text();
        }
        // QListWidget shows its items as plain text: a station name full of markup stays text;
        // the tooltip would take it for rich text and so goes in literally.
        auto* row = new QListWidgetItem(text, itemList);
        // The tooltip always has the whole text, even when the row is shortened.
        row->setToolTip(platform::literalToolTip(whole));
    }
}

void frmrecord::addButton_Click() {
    RecordingInput input;
    input.radioname = stationBox->currentText();
    input.start = startBox->text();
    input.daily = dailyOption->isChecked();
    input.date = dateBox->date();
    input.minutes = minutesBox->text();
    input.sound = soundBox->isChecked();
    // parse yields either an error text to show or the item to store.
    const auto parsed = recording::parse(input, platform::currentDateTime());
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        notice(*problem);
        return;
    }
    const RecordingItem& item = std::get<RecordingItem>(parsed);
    const RecordingStore store(databasePath_);
    const auto stored = store.items();
    // Each stored item is copied and given the new item's id, so the comparison ignores the id. If
    // the table cannot be read, no twin is found and the insert goes ahead.
    const bool twin =
        stored && std::any_of(stored->begin(), stored->end(), [&](RecordingItem other) {
            other.id = item.id;
            return other == item;
        });
    if (twin) {
        notice(QStringLiteral("已经有相同的定时录音了"));
        return;
    }
    if (!store.insert(item)) {
        notice(QStringLiteral("定时录音项目未能保存，请检查数据库文件是否可写"));
        return;
    }
    // The window is refreshed before the signal, so its rows already match the table when
    // listeners react.
    refresh();
    Q_EMIT itemsChanged();
}

void frmrecord::deleteButton_Click() {
    const int row = itemList->currentRow();
    // A current row without a selection does not count as a choice.
    if (row < 0 || row >= shown_.size() || !itemList->currentItem()->isSelected()) {
        notice(QStringLiteral("请选择要删除的定时录音项目"));
        return;
    }
    // The item is removed by its id, which shown_ keeps row for row.
    if (!RecordingStore(databasePath_).remove(shown_.at(row).id)) {
        notice(QStringLiteral("删除失败"));
        return;
    }
    refresh();
    Q_EMIT itemsChanged();
}
