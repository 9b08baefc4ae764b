#include "library/frmaddress.h"

#include <QCloseEvent>
#include <QComboBox>

#include "mainwindow/frmmain.h"

frmaddress::frmaddress(frmmain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("列表管理"));
    Combo1 = new QComboBox(this);
}

void frmaddress::closeEvent(QCloseEvent* event) {
    main_.addressopen = 0;
    event->accept();
}
