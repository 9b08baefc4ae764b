#include "directory/frmsearch.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "directory/directoryclient.h"
#include "directory/directoryresultsmodel.h"
#include "directory/keepstation.h"
#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "playback/medianames.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcSearch, "zunoradio.directory.frmsearch")

namespace {

using Column = DirectoryResultsModel::Column;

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

    model_ = new DirectoryResultsModel(this);
    results = new QTableView(this);
    results->setModel(model_);
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results->setWordWrap(false);
    results->setTextElideMode(Qt::ElideRight);
    results->verticalHeader()->hide();
    // No column is sized by its contents: that reads every row at each answer. The name takes
    // what is left; the country gets a share of the width (fitColumns), cut short with its
    // tooltip whole; the others fit their usual values. Rows are one line high.
    QHeaderView* header = results->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(Column::kName, QHeaderView::Stretch);
    const auto width = [this](const QString& caption, const QString& sample) {
        const QFontMetrics m = fontMetrics();
        return qMax(m.horizontalAdvance(caption), m.horizontalAdvance(sample)) +
               m.averageCharWidth() +
               4 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    };
    header->resizeSection(Column::kCodec, width(QStringLiteral("格式"), QStringLiteral("AAC+")));
    header->resizeSection(Column::kBitrate, width(QStringLiteral("码率"), QStringLiteral("320")));
    header->resizeSection(Column::kVotes, width(QStringLiteral("票数"), QStringLiteral("100000")));
    header->setMinimumSectionSize(header->sectionSize(Column::kBitrate));
    results->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    results->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + twips::px(90));

    // A refused directory address is said before the user types in vain.
    status = plainLabel(client_.addressProblem().isEmpty() ? QStringLiteral("输入电台名称即可搜索")
                                                           : client_.addressProblem(),
                        this);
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
    connect(results->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmsearch::onSelectionChanged);
    connect(results, &QTableView::doubleClicked, this, &frmsearch::listen);
}

void frmsearch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

void frmsearch::fitColumns() {
    // A quarter of the table, no wider than a long country name needs: the station's name keeps
    // the most room ("The United Kingdom Of Great Britain And Northern Ireland" is cut short).
    const int wide = fontMetrics().horizontalAdvance(QStringLiteral("The Russian Federation")) +
                     4 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    QHeaderView* header = results->horizontalHeader();
    header->resizeSection(Column::kCountry,
                          qBound(header->minimumSectionSize(), results->width() / 4, wide));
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
    if (stations.isEmpty())
        setStatus(QStringLiteral("没有找到电台"));
    else if (model_->wasCut())
        setStatus(QStringLiteral("找到 %1 个电台，只显示前 %2 个结果")
                      .arg(model_->answerSize())
                      .arg(model_->rowCount()));
    else
        setStatus(QStringLiteral("找到 %1 个电台").arg(stations.size()));
}

void frmsearch::onSearchFailed(int id, const QString& message) {
    if (id != newestSearch_) return;
    showStations({});
    setStatus(message);
}

void frmsearch::showStations(const QList<DirectoryStation>& stations) {
    model_->setStations(stations);
    keepNameEdit->clear();
}

QList<DirectoryStation> frmsearch::shownStations() const {
    return model_->stations();
}

void frmsearch::selectResult(int row) {
    results->selectRow(row);
}

const DirectoryStation* frmsearch::selectedStation() const {
    const QModelIndexList rows = results->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_->station(rows.first().row());
}

void frmsearch::onSelectionChanged() {
    if (const DirectoryStation* s = selectedStation()) {
        keepNameEdit->setText(s->name);
        keepNameEdit->setCursorPosition(0);  // a long name shows its start
    }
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
