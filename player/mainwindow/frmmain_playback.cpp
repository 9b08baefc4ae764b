// The playback controller of the main window: the play button toggles between radioplay and
// radiostop by isplaying. The player steps themselves are Frmplayer::startStation, shared with
// the schedule timer.
#include <QComboBox>
#include <QLabel>

#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mprisservice.h"
#include "platform/messages.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"

Frmplayer& frmmain::player() {
    if (!player_) {
        player_ = new Frmplayer(Label3, this);
        if (mpris_) {
            // Every change of what the engine does may change what the desktop is told.
            connect(player_, &Frmplayer::playbackChanged, mpris_, &MprisService::refresh);
            // The stream's own title becomes the desktop's xesam:title (and xesam:artist).
            connect(player_, &Frmplayer::nowPlayingChanged, mpris_, &MprisService::setStreamTitle);
            // The time recorded goes to the desktop too (xesam:comment), once a second.
            connect(player_, &Frmplayer::recordingChanged, mpris_, &MprisService::refresh);
        }
        connect(player_, &Frmplayer::stationFailed, this, &frmmain::directoryStationFailed);
        // Queued: a recording can end inside a stop or a switch of station, which finishes
        // before the notice's own event loop runs.
        connect(
            player_, &Frmplayer::recordingFinished, this,
            [this](const QString& message) { platform::notice(this, message); },
            Qt::QueuedConnection);
    }
    return *player_;
}

void frmmain::play_Click() {
    if (isplaying == 1)
        radiostop();
    else
        radioplay();
}

void frmmain::radioplay() {
    const QString name = Combo1->currentText();
    Station station;
    if (const auto found = StationStore(databasePath()).findStation(name)) station = *found;

    if (!player().startStation(station)) {
        // No row, an unreadable database, or a media type no component plays.
        platform::notice(
            this, name.isEmpty() ? QStringLiteral("请先选择电台") : QStringLiteral("错误电台名称"));
        return;
    }
    isplaying = 1;
    Combo1->setEnabled(false);
    // A RealAudio station leaves the list picker enabled.
    if (station.media == medianames::windowsMedia()) Combo2->setEnabled(false);
    if (mpris_) mpris_->refresh();
}

void frmmain::radiostop() {
    Frmplayer& p = player();
    p.stopOutput();
    // Every component that holds a stream is stopped. (Stopping only the RealAudio one whenever
    // it still held the source of an earlier station left a later Windows Media station playing
    // under "播放停止".)
    if (!p.RealAudio1().source().isEmpty()) {
        p.RealAudio1().stop();
        p.RealAudio1().setSource(QString());
    }
    if (!p.WindowsMediaPlayer1().URL().isEmpty()) {
        p.WindowsMediaPlayer1().close();
        p.WindowsMediaPlayer1().setURL(QString());
    }
    Combo1->setEnabled(true);
    Combo2->setEnabled(true);
    Label3->setText(medianames::stopped());
    isplaying = 0;
    if (mpris_) mpris_->refresh();
}
