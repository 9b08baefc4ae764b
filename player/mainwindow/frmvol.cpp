#include "mainwindow/frmvol.h"

#include <QCloseEvent>

#include "mainwindow/frmmain.h"

frmvol::frmvol(frmmain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("音量"));
}

void frmvol::closeEvent(QCloseEvent* event) {
    main_.volopen = 0;
    event->accept();
}
