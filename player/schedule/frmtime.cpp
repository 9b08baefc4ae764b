#include "schedule/frmtime.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>

#include "mainwindow/frmmain.h"
#include "xpbutton/xpbutton.h"

frmtime::frmtime(frmmain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setWindowTitle(QStringLiteral("定时收听"));
    crtime = new QLineEdit(this);
    Combo2 = new QComboBox(this);
    Combo2->setEditable(true);
    XPButton1 = new XPButton(this);
    XPButton1->readProperties(
        {{QStringLiteral("caption"), QStringLiteral("确定")}, {QStringLiteral("colorstyle"), 2}});
    Text1 = new QLineEdit(this);
    Combo1 = new QComboBox(this);
}

void frmtime::Load() {}

void frmtime::closeEvent(QCloseEvent* event) {
    hide();
    main_.timeopen = 0;
    event->ignore();
}
