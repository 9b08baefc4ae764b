#include "library/frmaddordel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>

#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "playback/medianames.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcAddordel, "zunoradio.library.frmaddordel")

frmaddordel::frmaddordel(const QString& databasePath, QWidget* parent)
    : CatalogueEditor(databasePath, parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window with a small caption and a close box only, kept out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("添加/删除电台"));
    // The design's 2430 twips, and a row below them for the directory's button.
    resize(twips::size(4905, 2790));
    buildControls();
}

void frmaddordel::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("添加电台"), this);
    Frame1->setGeometry(twips::rect(120, 120, 4695, 1335));
    Label1 = designedLabel(Frame1, QStringLiteral("名称："), twips::rect(120, 240, 615, 180));
    Text1 = new QLineEdit(Frame1);
    Text1->setGeometry(twips::rect(720, 200, 1095, 270));
    Label2 =
        designedLabel(Frame1, QStringLiteral("类型/格式："), twips::rect(1920, 240, 1095, 180));
    Combo1 = new QComboBox(Frame1);
    Combo1->setGeometry(twips::rect(2880, 200, 1695, 300));
    Combo1->addItems({medianames::windowsMedia(), medianames::realplay()});
    Combo1->setCurrentIndex(-1);
    Label3 = designedLabel(Frame1, QStringLiteral("电台网址："), twips::rect(120, 600, 975, 255));
    XPButton1 = designedButton(Frame1, QStringLiteral("确定"), twips::rect(3840, 960, 735, 300));
    Label5 = designedLabel(Frame1, QStringLiteral("电台所属列表(非必须)："),
                           twips::rect(120, 960, 2055, 255));
    Combo3 = designedEditableCombo(Frame1, twips::rect(2160, 940, 1455, 300));

    Frame2 = new QGroupBox(QStringLiteral("删除电台"), this);
    Frame2->setGeometry(twips::rect(120, 1680, 4695, 615));
    Label4 = designedLabel(Frame2, QStringLiteral("要删除的电台名称："),
                           twips::rect(120, 270, 1695, 180));
    Combo2 = designedEditableCombo(Frame2, twips::rect(1800, 220, 1935, 300));
    XPButton2 = designedButton(Frame2, QStringLiteral("确定"), twips::rect(3840, 240, 735, 299));

    searchButton =
        designedButton(this, QStringLiteral("搜索电台"), twips::rect(3600, 2400, 1215, 300));

    // The address box belongs to the window but lies on the frame's "电台网址：" row, above it.
    Text2 = new QLineEdit(this);
    Text2->setGeometry(twips::rect(1200, 720, 3495, 270));
    Text2->raise();

    QWidget::setTabOrder(Text1, Combo1);
    QWidget::setTabOrder(Combo1, Text2);
    QWidget::setTabOrder(Text2, XPButton1);
    QWidget::setTabOrder(XPButton1, Combo2);
    QWidget::setTabOrder(Combo2, XPButton2);
    QWidget::setTabOrder(XPButton2, Combo3);
    QWidget::setTabOrder(Combo3, searchButton);

    connect(XPButton1, &XPButton::Click, this, &frmaddordel::XPButton1_Click);
    connect(XPButton2, &XPButton::Click, this, &frmaddordel::XPButton2_Click);
    connect(searchButton, &XPButton::Click, this, &frmaddordel::searchRequested);
}

void frmaddordel::XPButton1_Click() {
    const QString name = Text1->text();
    const QString url = Text2->text();
    const QString media = Combo1->currentText();  // empty while nothing is selected
    // Taken as typed: a text of spaces counts as filled.
    if (name.isEmpty() || url.isEmpty() || media.isEmpty()) {
        platform::notice(this, QStringLiteral("请填写 电台名称/收听地址/播放控件"));
        return;
    }
    const Station station{name, url, media, Combo3->currentText()};

    const QString& path = databasePath();
    const StationStore store(path);
    // A query that fails finds nothing, and the insert then reports whether the file takes it.
    if (store.hasStationWithUrl(station.url)) {
        platform::notice(this, QStringLiteral("已经有这个电台了"));
        return;
    }
    if (!store.insertStation(station)) {
        qCWarning(lcAddordel) << "station not stored:" << station.name << station.url << "in"
                              << path;
        platform::notice(this, QStringLiteral("添加失败"));
        return;
    }
    reportChange(QStringLiteral("添加成功"));
}

void frmaddordel::XPButton2_Click() {
    const QString name = Combo2->currentText();  // picked or typed
    if (name.isEmpty()) {
        platform::notice(this, QStringLiteral("请选择要删除的电台"));
        return;
    }
    const QString& path = databasePath();
    // Every station of that name goes: names are not unique. A name no station has is still
    // a statement carried out.
    if (!StationStore(path).deleteStations(name)) {
        qCWarning(lcAddordel) << "stations not deleted:" << name << "in" << path;
        platform::notice(this, QStringLiteral("删除失败"));
        return;
    }
    reportChange(QStringLiteral("删除成功"));
}

// The border is fixed for the user, but the main window gives the window its own width before
// showing it: the size is held only while the window is on screen.
void frmaddordel::showEvent(QShowEvent* event) {
    setFixedSize(size());
    QWidget::showEvent(event);
}

void frmaddordel::hideEvent(QHideEvent* event) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QWidget::hideEvent(event);
}
