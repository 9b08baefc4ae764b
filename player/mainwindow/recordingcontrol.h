#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QWidget;
class PlayerHost;
class StationStore;
class frmtime;

// The recorder as the main window offers it: the right-click menu's "开始录音" (while a
// station plays and nothing records) and "停止录音" (while recording), and the scheduled
// recordings of the schedule window's timer, whose station is put on with the schedule's player
// steps (silent when the item records without sound) and started and stopped with the recorder.
// The recording itself is the player window's; its end is shown as a notice naming the file.
class RecordingControl : public QObject {
    Q_OBJECT
public:
    // `isplaying`: the main window's flag; `window`: the parent of its notices; `schedule`: the
    // schedule window, null while not loaded.
    RecordingControl(PlayerHost& player, const StationStore& catalogue, short& isplaying,
                     QWidget& window, std::function<frmtime*()> schedule);

    // Adds "开始录音" and "停止录音" to the menu, enabled as they apply each time it opens.
    void addEntries(QMenu& menu);
    void startRecording();
    void stopRecording();

    void startScheduledRecording(const QString& station, bool withSound, int minutes);
    void stopScheduledRecording();

Q_SIGNALS:
    // Carried out at once (direct connections), as if the main window had done it itself.
    void playingChanged();  // a scheduled recording put its station on
    void stopRequested();   // its end stops the station: the main window's radiostop

private:
    void recorderStartScheduled(const QString& station, int minutes);
    void recorderStopScheduled();

    PlayerHost& player_;
    const StationStore& catalogue_;
    short& isplaying_;
    QWidget& window_;
    const std::function<frmtime*()> schedule_;
    // The player's start of the station a scheduled recording put on, while it runs.
    std::optional<quint64> scheduledRecordingStart_;
};
