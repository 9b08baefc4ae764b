#include "mainwindow/recordingcontrol.h"

#include <QAction>
#include <QLoggingCategory>
#include <QMenu>
#include <QWidget>

#include "library/stationstore.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/playerhost.h"
#include "schedule/frmtime.h"

Q_LOGGING_CATEGORY(lcRecSchedule, "zunoradio.mainwindow.recschedule")

RecordingControl::RecordingControl(PlayerHost& player, const StationStore& catalogue,
                                   short& isplaying, QWidget& window,
                                   std::function<frmtime*()> schedule)
    : QObject(&window),
      player_(player),
      catalogue_(catalogue),
      isplaying_(isplaying),
      window_(window),
      schedule_(std::move(schedule)) {}

void RecordingControl::addEntries(QMenu& menu) {
    QAction* start =
        menu.addAction(QStringLiteral("开始录音"), this, &RecordingControl::startRecording);
    start->setObjectName(QStringLiteral("startRecording"));
    QAction* stop =
        menu.addAction(QStringLiteral("停止录音"), this, &RecordingControl::stopRecording);
    stop->setObjectName(QStringLiteral("stopRecording"));
    // Runs on the user-interface thread each time the menu opens (also from the tray icon).
    const auto update = [this, start, stop] {
        const Frmplayer* p = player_.existing();
        const bool recording = p && p->recording();
        start->setEnabled(isplaying_ == 1 && p && p->playing() && !recording);
        stop->setEnabled(recording);
    };
    update();
    connect(&menu, &QMenu::aboutToShow, this, update);
}

void RecordingControl::startRecording() {
    Frmplayer& p = player_.get();
    // The file is named after the station as it was started: the schedule starts stations
    // without touching the pickers, and two stations may share one address.
    if (!p.startRecording(p.station().name)) platform::notice(&window_, p.recorder().lastError());
}

void RecordingControl::stopRecording() {
    if (Frmplayer* p = player_.existing()) p->stopRecording();
}

void RecordingControl::startScheduledRecording(const QString& station, bool withSound,
                                               int minutes) {
    Station row;
    if (const auto found = catalogue_.findStation(station)) row = *found;
    row.origin = Station::Origin::Schedule;
    Frmplayer& p = player_.get();
    if (!p.startStation(row)) {
        qCWarning(lcRecSchedule) << "the scheduled recording's station does not play:" << station;
        scheduledRecordingStart_.reset();
        if (frmtime* schedule = schedule_()) schedule->recordingEnded();
        platform::notice(&window_,
                         QStringLiteral("定时录音的电台“%1”不在电台列表中或无法播放").arg(station));
        return;
    }
    // The pickers stay as they are, as for every start of the schedule.
    isplaying_ = 1;
    if (!withSound) p.setStreamVolume(0.0);
    scheduledRecordingStart_ = p.startNumber();
    Q_EMIT playingChanged();
    recorderStartScheduled(station, minutes);
}

void RecordingControl::stopScheduledRecording() {
    const std::optional<quint64> start = scheduledRecordingStart_;
    scheduledRecordingStart_.reset();
    Frmplayer& p = player_.get();
    // A station the user put on meanwhile plays on, with whatever recording the user started:
    // switching the station already ended the scheduled one. The same station started again
    // by the user is the user's, though its address is the same.
    const bool stillOn = start && *start == p.startNumber() && !p.station().url.isEmpty();
    if (!stillOn) return;
    recorderStopScheduled();
    Q_EMIT stopRequested();
}

// Runs on the user-interface thread from the schedule's tick: the recording starts once the
// station's sound does; the schedule itself ends it after `minutes`.
void RecordingControl::recorderStartScheduled(const QString& station, int minutes) {
    qCInfo(lcRecSchedule) << "scheduled recording of" << station << "for" << minutes << "min";
    Frmplayer& p = player_.get();
    // Named after the station as it was started (the item's name may differ in letter case).
    // What the station broadcasts from the item's start, for its length: not the burst of past
    // audio a server sends on connect.
    const frmtime* schedule = schedule_();
    const QDateTime due = schedule ? schedule->recordingSchedule().activeStart() : QDateTime();
    if (!p.startRecording(p.station().name, due.isValid() ? due : platform::currentDateTime(),
                          std::chrono::minutes(minutes)))
        platform::notice(&window_, p.recorder().lastError());
}

void RecordingControl::recorderStopScheduled() {
    qCInfo(lcRecSchedule) << "scheduled recording ends";
    if (Frmplayer* p = player_.existing()) p->stopRecording();
}
