// The right-click menu of the main window: the station directory, the station check and the
// recorder. A right click on the tray icon brings the window back (on the release) and opens the
// same menu where the click was, so every entry is reachable from both.
#include <QContextMenuEvent>
#include <QMenu>

#include "cast/castmenu.h"
#include "mainwindow/frmmain.h"
#include "schedule/frmtime.h"

void frmmain::buildContextMenu() {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("contextMenu"));
    // Each feature adds its entries here, in the order the menu shows them.
    contextMenu_->addAction(QStringLiteral("搜索电台"), this, &frmmain::openSearchWindow);
    contextMenu_->addAction(QStringLiteral("检查电台"), this, &frmmain::openStationCheck);
    new cast::CastMenu(
        contextMenu_, [this]() -> Frmplayer& { return player(); }, Label3, this);
    contextMenu_->addSeparator();
    addRecorderEntries(contextMenu_);
    contextMenu_->addAction(QStringLiteral("定时录音"), this,
                            [this] { timeWindow().showRecordingWindow(); });
}

void frmmain::contextMenuEvent(QContextMenuEvent* event) {
    popUpContextMenu(event->globalPos());
    event->accept();
}

void frmmain::popUpContextMenu(const QPoint& at) {
    if (!contextMenu_ || contextMenu_->isEmpty() || !isVisible()) return;
    contextMenu_->popup(at);
}
