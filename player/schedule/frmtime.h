#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "schedule/dailyschedule.h"
#include "schedule/recordingschedule.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class XPButton;
class Frmplayer;
class frmrecord;
class StationNamesModel;

// The schedule window: the one-off listening, the daily items and the start at log-on. The main
// window loads it hidden during its start-up and it lives for the whole run; its timer checks
// every second whether a listening is due, whether the window is shown or not. What it starts
// and stops it reports by signals; the main window keeps its flag and status line by them.
class frmtime : public QWidget {
    Q_OBJECT
public:
    // `databasePath`: the station database; `player`: the hidden player window, loaded by the
    // main window on its first use. The parent is the main window: the window takes its width,
    // and its notices belong to it while the window is hidden.
    frmtime(const QString& databasePath, std::function<Frmplayer&()> player,
            QWidget* parent = nullptr);

    void Load();  // run once, when the main window first touches the window

    // The station pickers (and the recording window's) show these names, filled and refreshed
    // by their owner, instead of being filled one by one.
    void setStationNames(StationNamesModel* names);

    // Firing a listening: the one-off (with its station text), a daily item (with its station).
    void playsetradio(const QString& station);
    // `fadeMs`: the item's gentle start, 0 for full level at once.
    void dayplayradio(const QString& station, int fadeMs = 0);

    // Event handlers, public so tests can drive them like a tick or a click.
    void Timer1_Timer();
    void XPButton1_Click();  // "确定": arms the one-off listening
    void XPButton2_Click();  // "取消": disarms it
    void XPButton3_Click();  // "添加": adds a daily item
    void XPButton4_Click();  // "删除": deletes the selected daily item
    void List1_Click();
    void Check1_Click();  // raised by every change of the box's value, by the user or by code

    // The start times the tick watches.
    const DailySchedule& dailySchedule() const { return daily_; }
    // The scheduled recordings the tick watches.
    const RecordingSchedule& recordingSchedule() const { return recordings_; }
    // Reads the scheduled recordings again.
    void reloadRecordings();

    // The window "定时录音", created on first use; shown over the main window.
    frmrecord& recordingWindow();
    void showRecordingWindow();
    // The recording under way was ended by the user: the tick does not stop it again.
    void recordingEnded();

    // One-off listening.
    QGroupBox* Frame3 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* crtime = nullptr;  // time of the one-off listening
    QLabel* Label9 = nullptr;
    QComboBox* Combo2 = nullptr;    // its station ("停止播放" first), editable
    XPButton* XPButton1 = nullptr;  // arms; its Enabled property is false while armed
    XPButton* XPButton2 = nullptr;  // disarms
    QLabel* Label1 = nullptr;       // the note on the time format

    // Daily items.
    QGroupBox* Frame1 = nullptr;
    QListWidget* List1 = nullptr;  // item names, in table order
    QLabel* Label4 = nullptr;
    QLineEdit* Text2 = nullptr;  // item name
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;  // item time
    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;  // item station, drop-down list
    XPButton* XPButton3 = nullptr;
    XPButton* XPButton4 = nullptr;
    QCheckBox* Check1 = nullptr;  // start at log-on
    QLabel* Label5 = nullptr;

    // Below the designed frames: the gentle start of the daily item shown in the fields, and
    // the way to the scheduled recordings.
    QCheckBox* gentleStart = nullptr;
    QSpinBox* gentleSeconds = nullptr;
    XPButton* recordButton = nullptr;

    QTimer Timer1;  // one tick a second, just past the full second

Q_SIGNALS:
    // A listening started a station on the player.
    void started();
    // The one-off listening "停止播放" stopped both components.
    void stopped();
    // The user closed the window with its close box; it is only hidden.
    void closed();
    // A scheduled recording is due: play `station` (silent unless `withSound`) and record it for
    // `minutes`.
    void recordingStartRequested(const QString& station, bool withSound, int minutes);
    // The scheduled recording under way has run its length.
    void recordingStopRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void scheduleNextTick();
    void loadstarttm();
    void timelistshow();
    void timeitemshow(const QString& name);
    void autorunshow();
    void autorunadd();
    void autorundel();
    void showGentleStart(const QString& name);
    void gentleStart_Change();

    // Station lookup and player start, shared by both firings; false when nothing was started.
    bool startStation(const QString& station);
    void disarm();
    QString selectedItemName() const;
    QString programPath() const;
    void notice(const QString& text);

    const QString databasePath_;
    const std::function<Frmplayer&()> player_;
    DailySchedule daily_;
    RecordingSchedule recordings_;
    QPointer<frmrecord> recordWindow_;
    StationNamesModel* stationNames_ = nullptr;
    bool ticking_ = false;
};
