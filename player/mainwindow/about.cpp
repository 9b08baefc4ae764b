#include "mainwindow/about.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QUrlQuery>
#include <algorithm>

#include "contract.h"
#include "platform/desktop.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

namespace {

const QString kNetName = QStringLiteral("Zuno工作室");
const QString kMessenger = QStringLiteral("team@zunoradio.org");
const QString kMessagingNumber = QStringLiteral("10000");

// 宋体 9 pt underlined in blue, with the CJK families that stand in for 宋体 here.
void makeLink(QLabel* l) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    font.setUnderline(true);
    l->setFont(font);
    QPalette blue = l->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(blue);
    l->setCursor(Qt::PointingHandCursor);
}

enum class Kind { Text, Link };

// A label at its place in the layout. Where the text is wider than the box (the addresses
// depend on the vendor server), the box grows to the right, up to the window's margin, instead
// of clipping it.
QLabel* label(QWidget* parent, const QString& text, const QRect& geometry, Kind kind = Kind::Text) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // the addresses come from the vendor server's setting
    if (kind == Kind::Link) makeLink(l);
    QRect box = geometry;
    const int room = parent->width() - twips::px(240) - box.left();
    box.setWidth(std::max(box.width(), std::min(l->sizeHint().width(), room)));
    l->setGeometry(box);
    return l;
}

}  // namespace

about::about(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window: small caption with a close box only, no task-bar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("关于作者"));
    setFixedSize(twips::size(4680, 2250));

    Label1 = label(this, QStringLiteral("网名：") + kNetName, twips::rect(240, 240, 1095, 255));
    Label2 = label(this, QStringLiteral("MSN：") + kMessenger, twips::rect(240, 600, 2175, 255));
    Label5 = label(this, QStringLiteral("QQ："), twips::rect(240, 960, 375, 255));
    Label3 = label(this, kMessagingNumber, twips::rect(600, 960, 735, 255), Kind::Link);
    Label4 = label(this, QStringLiteral("BLOG："), twips::rect(240, 1320, 615, 255));
    Label6 = label(this, blogAddress().toString(), twips::rect(840, 1320, 2295, 255), Kind::Link);
    for (QLabel* link : {Label3, Label6}) link->installEventFilter(this);

    XPButton1 = new XPButton(this);
    XPButton1->setGeometry(twips::rect(1920, 1800, 855, 375));
    XPButton1->readProperties(
        {{QStringLiteral("caption"), QStringLiteral("确定")}, {QStringLiteral("colorstyle"), 2}});
    connect(XPButton1, &XPButton::Click, this, &about::XPButton1_Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QUrl about::contactPage(const QString& number) {
    QUrl page = zuno::vendorUrl(QStringLiteral("/msgrd"));
    // The keys in this order: V, Uin, Site, Menu.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("V"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("Uin"), number);
    query.addQueryItem(QStringLiteral("Site"), QStringLiteral("Zuno收音机"));
    query.addQueryItem(QStringLiteral("Menu"), QStringLiteral("yes"));
    page.setQuery(query);
    return page;
}

QUrl about::blogAddress() {
    return zuno::vendorUrl(QStringLiteral("/blog/"));
}

void about::Label3_Click() {
    platform::openAddress(this, contactPage(Label3->text()));
}

void about::Label6_Click() {
    platform::openAddress(this, QUrl(Label6->text()));
}

void about::XPButton1_Click() {
    close();
}

bool about::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label3) {
            Label3_Click();
            return true;
        }
        if (watched == Label6) {
            Label6_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
