// The station check window, opened from the right-click menu beside the main window. One at a
// time: a second choice of the entry brings the open one to the front. A move of dead stations
// reloads every picker.
#include "mainwindow/frmmain.h"
#include "platform/windowplacement.h"
#include "stationcheck/frmcheck.h"

void frmmain::openStationCheck() {
    if (!check_) {
        check_ = new frmcheck(databasePath(), this);
        connect(check_, &frmcheck::catalogueChanged, this, [this] { dataconnect(databasePath()); });
    }
    if (!check_->isVisible()) platform::placeBeside(*check_, *this);
    check_->show();
    check_->raise();
    check_->activateWindow();
}

frmcheck* frmmain::stationCheckWindow() const {
    return check_;
}
