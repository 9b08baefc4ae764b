// Scheduled recordings of the schedule window's timer: the station is put on with the player
// steps the schedule uses (silent when the item records without sound), and the recorder is
// started and stopped with it.
#include <QLabel>
#include <QLoggingCategory>

#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mprisservice.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "schedule/frmtime.h"

Q_LOGGING_CATEGORY(lcRecSchedule, "zunoradio.mainwindow.recschedule")

void frmmain::startScheduledRecording(const QString& station, bool withSound, int minutes) {
    Station row;
    if (const auto found = StationStore(databasePath()).findStation(station)) row = *found;
    row.origin = Station::Origin::Schedule;
    if (!player().startStation(row)) {
        qCWarning(lcRecSchedule) << "the scheduled recording's station does not play:" << station;
        scheduledRecordingStart_.reset();
        if (time_) time_->recordingEnded();
        platform::notice(this,
                         QStringLiteral("定时录音的电台“%1”不在电台列表中或无法播放").arg(station));
        return;
    }
    // The pickers stay as they are, as for every start of the schedule.
    isplaying = 1;
    if (!withSound) player().setStreamVolume(0.0);
    scheduledRecordingStart_ = player().startNumber();
    if (mpris_) mpris_->refresh();
    recorderStartScheduled(station, minutes);
}

void frmmain::stopScheduledRecording() {
    const std::optional<quint64> start = scheduledRecordingStart_;
    scheduledRecordingStart_.reset();
    Frmplayer& p = player();
    // A station the user put on meanwhile plays on, with whatever recording the user started:
    // switching the station already ended the scheduled one. The same station started again
    // by the user is the user's, though its address is the same.
    const bool stillOn = start && *start == p.startNumber() && !p.station().url.isEmpty();
    if (!stillOn) return;
    recorderStopScheduled();
    radiostop();
}

// Runs on the user-interface thread from the schedule's tick: the recording starts once the
// station's sound does; the schedule itself ends it after `minutes`.
void frmmain::recorderStartScheduled(const QString& station, int minutes) {
    qCInfo(lcRecSchedule) << "scheduled recording of" << station << "for" << minutes << "min";
    Frmplayer& p = player();
    // Named after the station as it was started (the item's name may differ in letter case).
    // What the station broadcasts from the item's start, for its length: not the burst of past
    // audio a server sends on connect.
    const QDateTime due = time_ ? time_->recordingSchedule().activeStart() : QDateTime();
    if (!p.startRecording(p.station().name, due.isValid() ? due : platform::currentDateTime(),
                          std::chrono::minutes(minutes)))
        platform::notice(this, p.recorder().lastError());
}

void frmmain::recorderStopScheduled() {
    qCInfo(lcRecSchedule) << "scheduled recording ends";
    if (player_) player_->stopRecording();
}
