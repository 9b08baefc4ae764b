#include "library/frmaddordel.h"

#include <QCloseEvent>
#include <QComboBox>

#include "mainwindow/frmmain.h"

frmaddordel::frmaddordel(frmmain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("添加/删除电台"));
    Combo2 = new QComboBox(this);
    Combo2->setEditable(true);
    Combo3 = new QComboBox(this);
    Combo3->setEditable(true);
}

void frmaddordel::closeEvent(QCloseEvent* event) {
    main_.addopen = 0;
    event->accept();
}
