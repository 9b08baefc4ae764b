#include "directory/frmsearch.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "directory/directoryclient.h"
#include "directory/keepstation.h"
#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "platform/plaintext.h"
#include "playback/medianames.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcSearch, "zunoradio.directory.frmsearch")

namespace {

enum Column { kName, kCountry, kCodec, kBitrate, kVotes, kColumns };

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

XPButton* button(const QString& caption, QWidget* parent) {
    XPButton* b = designedButton(parent, caption, QRect());
    b->setFixedSize(twips::size(975, 300));
    return b;
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem* numberCell(int value) {
    QTableWidgetItem* item = cell(value > 0 ? QString::number(value) : QString());
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

frmsearch::frmsearch(const QString& databasePath, DirectoryClient& client, QWidget* parent)
    : QWidget(parent, Qt::Window), databasePath_(databasePath), client_(client) {
    setWindowTitle(QStringLiteral("搜索电台"));
    buildControls();
    typingPause_.setSingleShot(true);
    typingPause_.setInterval(kTypingPauseMs);
    connect(&typingPause_, &QTimer::timeout, this, &frmsearch::searchNow);
    connect(&client_, &DirectoryClient::searchFinished, this, &frmsearch::onSearchFinished);
    connect(&client_, &DirectoryClient::searchFailed, this, &frmsearch::onSearchFailed);
}

void frmsearch::buildControls() {
    auto* fields = new QGridLayout;
    auto addField = [&](int row, int column, const QString& caption, const QString& hint) {
        fields->addWidget(plainLabel(caption, this), row, column * 2);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(hint);
        edit->setMaxLength(200);
        fields->addWidget(edit, row, column * 2 + 1);
        // Typing searches once the user pauses; Enter searches at once.
        connect(edit, &QLineEdit::textEdited, &typingPause_, qOverload<>(&QTimer::start));
        connect(edit, &QLineEdit::returnPressed, this, &frmsearch::searchNow);
        return edit;
    };
    nameEdit = addField(0, 0, QStringLiteral("名称："), QStringLiteral("电台名称"));
    countryEdit = addField(0, 1, QStringLiteral("国家："), QStringLiteral("例如 China"));
    languageEdit = addField(1, 0, QStringLiteral("语言："), QStringLiteral("例如 chinese"));
    tagEdit = addField(1, 1, QStringLiteral("标签："), QStringLiteral("例如 news"));
    searchButton = button(QStringLiteral("搜索"), this);
    fields->addWidget(searchButton, 0, 4, 2, 1, Qt::AlignVCenter);

    results = new QTableWidget(0, kColumns, this);
    results->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("国家"),
                                        QStringLiteral("格式"), QStringLiteral("码率"),
                                        QStringLiteral("票数")});
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results->setWordWrap(false);
    results->verticalHeader()->hide();
    results->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (int c = kCountry; c < kColumns; ++c)
        results->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    status = plainLabel(QStringLiteral("输入电台名称即可搜索"), this);
    status->setWordWrap(true);

    listenButton = button(QStringLiteral("试听"), this);
    keepNameEdit = new QLineEdit(this);
    keepNameEdit->setMaxLength(200);
    listCombo = designedEditableCombo(this, QRect());
    listCombo->setMinimumWidth(twips::px(2100));
    listCombo->lineEdit()->setPlaceholderText(QStringLiteral("选择或新建列表"));
    keepButton = button(QStringLiteral("加入列表"), this);
    auto* actions = new QHBoxLayout;
    actions->addWidget(listenButton);
    actions->addSpacing(twips::px(240));
    actions->addWidget(plainLabel(QStringLiteral("保存为："), this));
    actions->addWidget(keepNameEdit, 1);
    actions->addWidget(plainLabel(QStringLiteral("列表："), this));
    actions->addWidget(listCombo);
    actions->addWidget(keepButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(results, 1);
    layout->addWidget(status);
    layout->addLayout(actions);
    sizeToFitScreen(this, twips::size(9600, 6600));

    connect(searchButton, &XPButton::Click, this, &frmsearch::searchNow);
    connect(listenButton, &XPButton::Click, this, &frmsearch::listen);
    connect(keepButton, &XPButton::Click, this, &frmsearch::keep);
    connect(results, &QTableWidget::itemSelectionChanged, this, &frmsearch::onSelectionChanged);
    connect(results, &QTableWidget::cellDoubleClicked, this, &frmsearch::listen);
}

void frmsearch::setListNames(const QStringList& names) {
    const QString typed = listCombo->currentText();
    listCombo->clear();
    listCombo->addItems(names);
    listCombo->setEditText(typed);
}

void frmsearch::searchNow() {
    typingPause_.stop();
    const DirectoryQuery query{nameEdit->text().trimmed(), countryEdit->text().trimmed(),
                               languageEdit->text().trimmed(), tagEdit->text().trimmed()};
    if (query.isEmpty()) {
        newestSearch_ = 0;  // an answer still on its way is not wanted any more
        showStations({});
        setStatus(QStringLiteral("请输入要搜索的电台名称"));
        return;
    }
    setStatus(QStringLiteral("正在搜索..."));
    newestSearch_ = client_.search(query);
}

void frmsearch::onSearchFinished(int id, const QList<DirectoryStation>& stations) {
    if (id != newestSearch_) return;  // the user typed on meanwhile
    showStations(stations);
    setStatus(stations.isEmpty() ? QStringLiteral("没有找到电台")
                                 : QStringLiteral("找到 %1 个电台").arg(stations.size()));
}

void frmsearch::onSearchFailed(int id, const QString& message) {
    if (id != newestSearch_) return;
    showStations({});
    setStatus(message);
}

void frmsearch::showStations(const QList<DirectoryStation>& stations) {
    stations_ = stations;
    std::stable_sort(stations_.begin(), stations_.end(),
                     [](const auto& a, const auto& b) { return a.votes > b.votes; });
    results->clearContents();
    results->setRowCount(stations_.size());
    for (int row = 0; row < stations_.size(); ++row) {
        const DirectoryStation& s = stations_.at(row);
        // Item views draw their text as it is: nothing from the directory becomes markup.
        QTableWidgetItem* name = cell(s.name);
        if (!s.tags.isEmpty()) name->setToolTip(platform::literalToolTip(s.tags));
        results->setItem(row, kName, name);
        results->setItem(row, kCountry, cell(s.country));
        results->setItem(row, kCodec, cell(s.codec));
        results->setItem(row, kBitrate, numberCell(s.bitrate));
        results->setItem(row, kVotes, numberCell(s.votes));
    }
    keepNameEdit->clear();
}

QList<DirectoryStation> frmsearch::shownStations() const {
    return stations_;
}

void frmsearch::selectResult(int row) {
    results->selectRow(row);
}

const DirectoryStation* frmsearch::selectedStation() const {
    const QModelIndexList rows = results->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const int row = rows.first().row();
    return row >= 0 && row < stations_.size() ? &stations_.at(row) : nullptr;
}

void frmsearch::onSelectionChanged() {
    if (const DirectoryStation* s = selectedStation()) keepNameEdit->setText(s->name);
}

void frmsearch::listen() {
    const DirectoryStation* s = selectedStation();
    if (!s) {
        setStatus(QStringLiteral("请先在结果中选择一个电台"));
        return;
    }
    setStatus(QStringLiteral("试听：") + s->name);
    Q_EMIT listenRequested(s->name, s->playUrl(), s->stationuuid);
}

void frmsearch::listenFailed(const QString& name) {
    setStatus(QStringLiteral("试听失败：无法播放“%1”").arg(name));
}

void frmsearch::keep() {
    const DirectoryStation* s = selectedStation();
    if (!s) {
        setStatus(QStringLiteral("请先在结果中选择一个电台"));
        return;
    }
    const QString name = keepNameEdit->text();
    const QString list = listCombo->currentText().trimmed();
    if (name.trimmed().isEmpty()) {
        setStatus(QStringLiteral("请填写电台名称"));
        return;
    }
    if (list.isEmpty()) {
        setStatus(QStringLiteral("请选择一个列表，或输入新列表的名称"));
        return;
    }
    const Station station{name, s->playUrl(), medianames::windowsMedia(), list};
    const StationStore store(databasePath_);
    const directory::KeepResult result =
        directory::keepStation(store, station, s->url == s->playUrl() ? QString() : s->url);
    switch (result.outcome) {
        case directory::KeepOutcome::DuplicateAddress:
            platform::notice(this, QStringLiteral("已经有这个电台了"));
            return;
        case directory::KeepOutcome::NameTaken:
            // The edited name is offered, not stored: the user confirms it with a second press.
            keepNameEdit->setText(result.proposedName);
            keepNameEdit->setFocus();
            setStatus(
                QStringLiteral("已有名为“%1”的电台，建议改名为“%2”：确认或修改后再按“加入列表”")
                    .arg(name, result.proposedName));
            return;
        case directory::KeepOutcome::Failed:
            qCWarning(lcSearch) << "storing" << station.url << "in" << databasePath_ << "failed";
            platform::notice(this, QStringLiteral("添加失败"));
            return;
        case directory::KeepOutcome::Stored:
            setStatus(QStringLiteral("“%1”已加入列表“%2”").arg(name, list));
            platform::notice(this, QStringLiteral("添加成功"));
            Q_EMIT catalogueChanged();
            return;
    }
}

void frmsearch::setStatus(const QString& text) {
    status->setText(text);
}
