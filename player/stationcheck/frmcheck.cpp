#include "stationcheck/frmcheck.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcCheckWindow, "zunoradio.stationcheck.frmcheck")

using stationcheck::CheckResult;
using stationcheck::Outcome;

namespace {

const QString kAll = QStringLiteral("全部");

enum Column { kName, kAddress, kResult, kCodec, kColumns };

XPButton* button(QWidget* parent, const QString& caption) {
    auto* b = new XPButton(parent);
    b->readProperties({{QStringLiteral("caption"), caption}, {QStringLiteral("colorstyle"), 2}});
    b->setFixedSize(twips::size(855, 330));
    return b;
}

// Table cells hold plain text only: names and addresses come from the catalogue.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

frmcheck::frmcheck(const QString& databasePath, QWidget* parent)
    : QWidget(parent), store_(databasePath) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window of its own, sizable, with a close box only, kept out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("检查电台"));
    sizeToFitScreen(this, twips::size(9600, 6000));
    buildControls();
    // All on the user-interface thread, from the checker's network and timer events.
    connect(&checker_, &stationcheck::StationChecker::stationStarted, this,
            &frmcheck::onStationStarted);
    connect(&checker_, &stationcheck::StationChecker::stationChecked, this,
            &frmcheck::onStationChecked);
    connect(&checker_, &stationcheck::StationChecker::finished, this, &frmcheck::onFinished);
    reloadLists();
    setRunning(false);
}

frmcheck::~frmcheck() = default;

void frmcheck::buildControls() {
    listLabel = new QLabel(QStringLiteral("检查列表："), this);
    listPicker = new QComboBox(this);
    listPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    listPicker->setMinimumContentsLength(8);
    startButton = button(this, QStringLiteral("开始"));
    cancelButton = button(this, QStringLiteral("取消"));

    resultTable = new QTableWidget(0, kColumns, this);
    resultTable->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址"),
                                            QStringLiteral("结果"), QStringLiteral("编码")});
    resultTable->verticalHeader()->hide();
    resultTable->verticalHeader()->setDefaultSectionSize(resultTable->fontMetrics().height() + 8);
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTable->setWordWrap(false);
    resultTable->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = resultTable->horizontalHeader();
    header->setSectionResizeMode(kName, QHeaderView::Interactive);
    header->setSectionResizeMode(kAddress, QHeaderView::Stretch);
    header->setSectionResizeMode(kResult, QHeaderView::Interactive);
    header->setSectionResizeMode(kCodec, QHeaderView::Interactive);
    resultTable->setColumnWidth(kName, twips::px(1800));
    resultTable->setColumnWidth(kResult, twips::px(2100));
    resultTable->setColumnWidth(kCodec, twips::px(1200));

    progressBar = new QProgressBar(this);
    progressBar->setFormat(QStringLiteral("%v/%m"));
    summaryLabel = new QLabel(this);
    summaryLabel->setTextFormat(Qt::PlainText);

    auto* top = new QHBoxLayout;
    top->addWidget(listLabel);
    top->addWidget(listPicker);
    top->addStretch();
    top->addWidget(startButton);
    top->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(resultTable, 1);
    layout->addWidget(progressBar);
    layout->addWidget(summaryLabel);

    setTabOrder(listPicker, startButton);
    setTabOrder(startButton, cancelButton);
    setTabOrder(cancelButton, resultTable);

    connect(startButton, &XPButton::Click, this, &frmcheck::startButton_Click);
    connect(cancelButton, &XPButton::Click, this, &frmcheck::cancelButton_Click);
}

void frmcheck::reloadLists() {
    const QString chosen = listPicker->currentText();
    listPicker->clear();
    listPicker->addItem(kAll);
    if (const auto lists = store_.listNames()) listPicker->addItems(*lists);
    const int again = listPicker->findText(chosen, Qt::MatchExactly);
    listPicker->setCurrentIndex(again < 0 ? 0 : again);
}

void frmcheck::setRunning(bool running) {
    listPicker->setEnabled(!running);
    startButton->setEnabled(!running);
    cancelButton->setEnabled(running);
}

void frmcheck::startButton_Click() {
    if (checker_.isRunning()) return;
    const QString list = listPicker->currentText();
    const auto stations =
        list == kAll || list.isEmpty() ? store_.stations() : store_.stationsInList(list);
    if (!stations) {
        platform::notice(this, QStringLiteral("无法读取电台数据库，没有检查任何电台。"));
        return;
    }
    if (stations->isEmpty()) {
        platform::notice(this, QStringLiteral("没有要检查的电台。"));
        return;
    }
    stations_ = *stations;
    results_ = QList<std::optional<CheckResult>>(stations_.size());
    resultTable->setRowCount(0);
    resultTable->setRowCount(int(stations_.size()));
    QStringList addresses;
    for (int row = 0; row < stations_.size(); ++row) {
        const Station& s = stations_.at(row);
        resultTable->setItem(row, kName, cell(s.name));
        resultTable->setItem(row, kAddress, cell(s.url));
        resultTable->setItem(row, kResult, cell(QStringLiteral("等待检查")));
        resultTable->setItem(row, kCodec, cell(QString()));
        addresses << s.url;
    }
    progressBar->setRange(0, int(stations_.size()));
    progressBar->setValue(0);
    summaryLabel->setText(QStringLiteral("正在检查 %1 个电台…").arg(stations_.size()));
    setRunning(true);
    qCInfo(lcCheckWindow) << "checking" << stations_.size() << "stations of" << list;
    checker_.start(addresses);
}

void frmcheck::cancelButton_Click() {
    checker_.cancel();
}

void frmcheck::onStationStarted(int index) {
    if (QTableWidgetItem* item = resultTable->item(index, kResult))
        item->setText(QStringLiteral("正在检查…"));
}

void frmcheck::onStationChecked(int index, const CheckResult& result) {
    if (index < 0 || index >= results_.size()) return;
    results_[index] = result;
    if (QTableWidgetItem* item = resultTable->item(index, kResult)) {
        item->setText(result.text());
        if (result.outcome == Outcome::NoAnswer)
            item->setForeground(QColor(0xc0, 0x00, 0x00));
        else if (result.outcome == Outcome::NotAudio)
            item->setForeground(QColor(0xa0, 0x60, 0x00));
    }
    if (QTableWidgetItem* item = resultTable->item(index, kCodec)) item->setText(result.codec);
    progressBar->setValue(checker_.checkedCount());
}

void frmcheck::onFinished(bool cancelled) {
    setRunning(false);
    int answers = 0;
    int dead = 0;
    int notAudio = 0;
    for (int row = 0; row < results_.size(); ++row) {
        const auto& r = results_.at(row);
        if (!r) {
            if (QTableWidgetItem* item = resultTable->item(row, kResult))
                item->setText(QStringLiteral("未检查"));
            continue;
        }
        if (r->outcome == Outcome::Answers) ++answers;
        if (r->outcome == Outcome::NoAnswer) ++dead;
        if (r->outcome == Outcome::NotAudio) ++notAudio;
    }
    const QString counts = QStringLiteral("有响应 %1 个，无响应 %2 个，不是音频 %3 个")
                               .arg(answers)
                               .arg(dead)
                               .arg(notAudio);
    if (cancelled) {
        summaryLabel->setText(QStringLiteral("已取消，检查了 %1/%2 个电台：")
                                  .arg(checker_.checkedCount())
                                  .arg(stations_.size()) +
                              counts);
        return;
    }
    summaryLabel->setText(QStringLiteral("检查完成：") + counts);
    offerMove();
}

// Only stations without any answer are offered: one that answers with a web page or other text
// has a live server behind it (often a moved stream or a notice), which the user may want to
// look at rather than file away.
void frmcheck::offerMove() {
    QList<Station> dead;
    for (int row = 0; row < results_.size(); ++row) {
        const auto& r = results_.at(row);
        if (r && r->isDead() &&
            stations_.at(row).address.compare(deadListName(), Qt::CaseInsensitive) != 0)
            dead.append(stations_.at(row));
    }
    if (dead.isEmpty()) return;
    const QString question =
        QStringLiteral("有 %1 个电台无响应。要把它们移到列表“%2”吗？\n电台不会被删除。")
            .arg(dead.size())
            .arg(deadListName());
    if (!platform::ask(this, question)) return;
    const auto moved = store_.moveStationsToList(dead, deadListName());
    if (!moved) {
        qCWarning(lcCheckWindow) << "moving" << dead.size() << "stations failed";
        platform::notice(this, QStringLiteral("移动失败，电台数据库没有改变。"));
        return;
    }
    qCInfo(lcCheckWindow) << "moved" << *moved << "of" << dead.size() << "stations to"
                          << deadListName();
    reloadLists();
    // Rows changed or deleted meanwhile (in another window or program) are not moved.
    platform::notice(
        this, *moved > 0
                  ? QStringLiteral("已把 %1 个电台移到列表“%2”。").arg(*moved).arg(deadListName())
                  : QStringLiteral("没有移动任何电台：它们在检查期间已被修改或删除。"));
    Q_EMIT catalogueChanged();
}

void frmcheck::showEvent(QShowEvent* event) {
    if (!checker_.isRunning()) reloadLists();  // lists may have changed while it was hidden
    QWidget::showEvent(event);
}

void frmcheck::closeEvent(QCloseEvent* event) {
    checker_.cancel();
    Q_EMIT closed();
    QWidget::closeEvent(event);
}
