// The recorder's entries of the main window's right-click menu: "开始录音" while a station
// plays and nothing records, "停止录音" while recording. The recording itself is the player
// window's (Frmplayer::startRecording); its end is shown as a notice naming the file.
#include <QAction>
#include <QMenu>

#include "mainwindow/frmmain.h"
#include "platform/messages.h"
#include "playback/frmplayer.h"

void frmmain::addRecorderEntries(QMenu* menu) {
    QAction* start = menu->addAction(QStringLiteral("开始录音"), this, &frmmain::startRecording);
    start->setObjectName(QStringLiteral("startRecording"));
    QAction* stop = menu->addAction(QStringLiteral("停止录音"), this, &frmmain::stopRecording);
    stop->setObjectName(QStringLiteral("stopRecording"));
    // Runs on the user-interface thread each time the menu opens (also from the tray icon).
    const auto update = [this, start, stop] {
        const bool recording = player_ && player_->recording();
        start->setEnabled(isplaying == 1 && player_ && player_->playing() && !recording);
        stop->setEnabled(recording);
    };
    update();
    connect(menu, &QMenu::aboutToShow, this, update);
}

void frmmain::startRecording() {
    Frmplayer& p = player();
    // The file is named after the station as it was started: the schedule starts stations
    // without touching the pickers, and two stations may share one address.
    if (!p.startRecording(p.station().name)) platform::notice(this, p.recorder().lastError());
}

void frmmain::stopRecording() {
    if (player_) player_->stopRecording();
}
