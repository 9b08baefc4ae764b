#include "schedule/frmrecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

frmrecord::frmrecord(const QString& databasePath, QWidget* parent)
    : QWidget(parent), databasePath_(databasePath) {
    setWindowTitle(QStringLiteral("定时录音"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips::size(5070, 3330));
    buildControls();
}

void frmrecord::buildControls() {
    auto* frame = new QGroupBox(QStringLiteral("定时录音"), this);
    frame->setGeometry(twips::rect(120, 120, 4830, 3090));
    itemList = new QListWidget(frame);
    itemList->setGeometry(twips::rect(120, 240, 4590, 1080));

    designedLabel(frame, QStringLiteral("电台："), twips::rect(120, 1440, 615, 255));
    stationBox = new QComboBox(frame);  // a pick from the catalogue, no typing
    stationBox->setGeometry(twips::rect(720, 1395, 1935, 300));
    designedLabel(frame, QStringLiteral("开始："), twips::rect(2880, 1440, 615, 255));
    startBox = new QLineEdit(frame);
    startBox->setGeometry(twips::rect(3480, 1395, 855, 300));
    startBox->setPlaceholderText(QStringLiteral("07:30"));

    dailyOption = new QRadioButton(QStringLiteral("每天"), frame);
    dailyOption->setGeometry(twips::rect(120, 1800, 855, 300));
    dailyOption->setChecked(true);
    onceOption = new QRadioButton(QStringLiteral("仅在"), frame);
    onceOption->setGeometry(twips::rect(960, 1800, 855, 300));
    dateBox = new QDateEdit(frame);
    dateBox->setGeometry(twips::rect(1800, 1800, 1470, 300));
    dateBox->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateBox->setCalendarPopup(true);
    dateBox->setEnabled(false);
    connect(onceOption, &QRadioButton::toggled, dateBox, &QWidget::setEnabled);

    designedLabel(frame, QStringLiteral("时长："), twips::rect(120, 2205, 615, 255));
    minutesBox = new QLineEdit(QStringLiteral("60"), frame);
    minutesBox->setGeometry(twips::rect(720, 2160, 615, 300));
    designedLabel(frame, QStringLiteral("分钟"), twips::rect(1395, 2205, 600, 255));
    soundBox = new QCheckBox(QStringLiteral("录音时播放声音"), frame);
    soundBox->setGeometry(twips::rect(2160, 2160, 1800, 300));
    soundBox->setChecked(true);

    addButton = designedButton(frame, QStringLiteral("添加"), twips::rect(2760, 2640, 735, 300));
    deleteButton = designedButton(frame, QStringLiteral("删除"), twips::rect(3840, 2640, 735, 300));
    connect(addButton, &XPButton::Click, this, &frmrecord::addButton_Click);
    connect(deleteButton, &XPButton::Click, this, &frmrecord::deleteButton_Click);
}

void frmrecord::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void frmrecord::notice(const QString& text) {
    platform::notice(isVisible() ? this : parentWidget(), text);
}

void frmrecord::refresh() {
    const QString picked = stationBox->currentText();
    stationBox->clear();
    if (const auto names = StationStore(databasePath_).stationNames()) stationBox->addItems(*names);
    stationBox->setCurrentIndex(
        std::max(0, stationBox->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive)));
    if (!dateBox->date().isValid() || dateBox->date() < platform::currentDateTime().date())
        dateBox->setDate(platform::currentDateTime().date());

    itemList->clear();
    shown_ = RecordingStore(databasePath_).items().value_or(QList<RecordingItem>());
    // QListWidget shows its items as plain text: a station name full of markup stays text.
    for (const RecordingItem& item : shown_) itemList->addItem(item.text());
}

void frmrecord::addButton_Click() {
    RecordingInput input;
    input.radioname = stationBox->currentText();
    input.start = startBox->text();
    input.daily = dailyOption->isChecked();
    input.date = dateBox->date();
    input.minutes = minutesBox->text();
    input.sound = soundBox->isChecked();
    const auto parsed = recording::parse(input, platform::currentDateTime());
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        notice(*problem);
        return;
    }
    if (!RecordingStore(databasePath_).insert(std::get<RecordingItem>(parsed))) {
        notice(QStringLiteral("定时录音项目未能保存，请检查数据库文件是否可写"));
        return;
    }
    refresh();
    Q_EMIT itemsChanged();
}

void frmrecord::deleteButton_Click() {
    const int row = itemList->currentRow();
    if (row < 0 || row >= shown_.size() || !itemList->currentItem()->isSelected()) {
        notice(QStringLiteral("请选择要删除的定时录音项目"));
        return;
    }
    if (!RecordingStore(databasePath_).remove(shown_.at(row).id)) {
        notice(QStringLiteral("删除失败"));
        return;
    }
    refresh();
    Q_EMIT itemsChanged();
}
