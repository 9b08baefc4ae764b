#include "library/frmaddress.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>

#include "library/stationstore.h"
#include "platform/designcontrols.h"
#include "platform/messages.h"
#include "twips.h"
#include "xpbutton/xpbutton.h"

Q_LOGGING_CATEGORY(lcAddress, "zunoradio.library.frmaddress")

frmaddress::frmaddress(const QString& databasePath, QWidget* parent)
    : CatalogueEditor(databasePath, parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A sizable tool window with a small caption and a close box only, kept out of the task
    // bar. The controls keep their places when the user resizes it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("列表管理"));
    resize(twips::size(5040, 1680));
    buildControls();
}

void frmaddress::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("删除列表"), this);
    Frame1->setGeometry(twips::rect(120, 840, 4815, 735));
    Label1 = designedLabel(Frame1, QStringLiteral("请选择你要删除的列表："),
                           twips::rect(120, 360, 2055, 255));
    Combo1 = new QComboBox(Frame1);
    Combo1->setGeometry(twips::rect(2160, 270, 1575, 300));
    XPButton1 = designedButton(Frame1, QStringLiteral("删除"), twips::rect(3840, 300, 735, 255));

    Frame2 = new QGroupBox(QStringLiteral("添加列表"), this);
    Frame2->setGeometry(twips::rect(120, 120, 4815, 615));
    Label2 = designedLabel(Frame2, QStringLiteral("输入列表名(分类电台之用)："),
                           twips::rect(120, 240, 2535, 255));
    Text1 = new QLineEdit(Frame2);
    Text1->setGeometry(twips::rect(2520, 240, 1095, 270));
    Text1->raise();  // the label's box reaches under the text box
    XPButton2 = designedButton(Frame2, QStringLiteral("添加"), twips::rect(3840, 240, 735, 255));

    QWidget::setTabOrder(Combo1, XPButton1);
    QWidget::setTabOrder(XPButton1, Text1);
    QWidget::setTabOrder(Text1, XPButton2);

    connect(XPButton2, &XPButton::Click, this, &frmaddress::XPButton2_Click);
    connect(XPButton1, &XPButton::Click, this, &frmaddress::XPButton1_Click);
}

void frmaddress::XPButton2_Click() {
    const QString name = Text1->text();  // as typed: a name of spaces is a name
    if (name.isEmpty()) {
        platform::notice(this, QStringLiteral("请填写 列表名称"));
        return;
    }
    const QString& path = databasePath();
    const StationStore store(path);
    // The database decides whether two names are the same. A query that fails finds nothing,
    // and the insert then reports whether the file takes it.
    if (store.hasList(name)) {
        platform::notice(this, QStringLiteral("已经有这个列表了"));
        return;
    }
    if (!store.insertList(name)) {
        qCWarning(lcAddress) << "list not stored:" << name << "in" << path;
        platform::notice(this, QStringLiteral("添加失败"));
        return;
    }
    reportChange(QStringLiteral("添加成功"));
}

void frmaddress::XPButton1_Click() {
    const QString name = Combo1->currentText();  // empty while no list is selected
    if (name.isEmpty()) {
        platform::notice(this, QStringLiteral("请选择要删除的列表"));
        return;
    }
    const QString& path = databasePath();
    // The stations of the list keep naming it; a list of that name added later gathers them.
    if (!StationStore(path).deleteList(name)) {
        qCWarning(lcAddress) << "list not deleted:" << name << "in" << path;
        platform::notice(this, QStringLiteral("删除失败"));
        return;
    }
    reportChange(QStringLiteral("删除成功"));
}
