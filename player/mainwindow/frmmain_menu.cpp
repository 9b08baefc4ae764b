// The right-click menu of the main window: the station directory, the station check and the
// recorder. A right click on the tray icon brings the window back (on the release) and opens the
// same menu where the click was, so every entry is reachable from both.
#include <QContextMenuEvent>
#include <QMenu>

#include "mainwindow/frmmain.h"

void frmmain::buildContextMenu() {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("contextMenu"));
    // Each feature adds its entries here, in the order the menu shows them.
    addRecorderEntries(contextMenu_);
}

void frmmain::contextMenuEvent(QContextMenuEvent* event) {
    popUpContextMenu(event->globalPos());
    event->accept();
}

void frmmain::popUpContextMenu(const QPoint& at) {
    if (!contextMenu_ || contextMenu_->isEmpty() || !isVisible()) return;
    contextMenu_->popup(at);
}
