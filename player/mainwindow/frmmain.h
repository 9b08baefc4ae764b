#pragma once

#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "library/stationstore.h"
#include "mainwindow/recordingcontrol.h"
#include "mainwindow/sidewindows.h"
#include "mainwindow/toolwindows.h"
#include "mainwindow/traymenu.h"

namespace cast {
class CastController;
class CastMenu;
}  // namespace cast
class QComboBox;
class PlayerHost;
class StationNamesFilter;
class StationNamesModel;
class QGroupBox;
class QLabel;
class QLocalSocket;
class QMenu;
class QSystemTrayIcon;
class QThread;
class XPButton;
class Frmplayer;
class frmaddordel;
class frmaddress;
class frmcheck;
class frmtime;
class frmvol;
class about;
class frmsearch;
class DirectoryClient;
namespace zuno {
class InstanceChannel;
}

// The main window of the player: the list and station pickers, the play button, the status
// line and clock, the buttons of the tool windows, and the public flags. It gets the program's
// parts (the catalogue store, the station names every picker shows, the player, the station
// directory) from the composition root, creates its tool windows and is the only window that
// knows them all: they report back by signals it connects. Its Load is the program's start-up
// sequence.
class frmmain : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        const StationStore& catalogue;    // "radio.mdb" in the program folder
        StationNamesModel& stationNames;  // shown by every station picker
        PlayerHost& player;
        DirectoryClient& directory;
    };

    explicit frmmain(const Parts& parts, QWidget* parent = nullptr);
    ~frmmain() override;

    // The start-up sequence. A second copy shows its notice, asks the running copy to come to
    // the front and returns false; its program ends (platform::endProgramNow) from the event
    // loop once that copy answered or the request's bound passed. Otherwise the window shows
    // and Load returns true; the rest of the sequence runs once the database check on a worker
    // thread has answered, and ends with loaded() (false for a missing database, which also
    // ends the program).
    bool Load();
    bool isLoaded() const { return loaded_; }

    // Catalogue loading: every picker of the program.
    void dataconnect(const QString& datadir);
    void addressshow(const QString& datadir);
    int isdataexists(const QString& datadir) const;
    void chkmdbver(const QString& datadir);

    // Playback controller.
    void radioplay();
    void radiostop();

    // A scheduled recording of the schedule window's timer: the station plays (its own stream
    // silent without sound) and the recorder runs; at its end both stop, unless the user has
    // put on another station meanwhile (RecordingControl).
    void startScheduledRecording(const QString& station, bool withSound, int minutes) {
        recording_->startScheduledRecording(station, withSound, minutes);
    }
    void stopScheduledRecording() { recording_->stopScheduledRecording(); }

    // Closes the window as the user would: asks while a station plays. False when the user kept
    // the player open; otherwise the program has ended, or its windows have gone and it ends
    // once the recording's file is complete (endProgram).
    bool requestClose();

    // The database path: the program folder + "/radio.mdb".
    QString databasePath() const;

    // The tool windows, created (hidden) on first use: the schedule window at start-up, an
    // editor when first opened, showing what the last catalogue load put into its pickers.
    frmtime& timeWindow() { return tools_->timeWindow(); }
    frmaddordel& addordelWindow() { return tools_->addordelWindow(); }
    frmaddress& addressWindow() { return tools_->addressWindow(); }
    Frmplayer& player();  // the hidden player window, loaded on first use
    // Null while not created.
    frmaddordel* existingAddordelWindow() const { return tools_->existingAddordelWindow(); }
    frmaddress* existingAddressWindow() const { return tools_->existingAddressWindow(); }
    about* aboutWindow() const { return tools_->aboutWindow(); }
    // The station directory: its client (one per run, so its cache lasts) and "搜索电台".
    DirectoryClient& directoryClient() { return directory_; }
    frmsearch& searchWindow() { return sideWindows_->searchWindow(); }
    frmsearch* existingSearchWindow() const { return sideWindows_->existingSearchWindow(); }
    void openSearchWindow() { sideWindows_->openSearchWindow(); }
    // A directory station played through the play button's steps, then counted as a click.
    void listenToDirectoryStation(const QString& name, const QString& url,
                                  const QString& stationuuid);
    static QString programVersion();
    frmcheck* stationCheckWindow() const { return sideWindows_->stationCheckWindow(); }
    frmvol* volumeWindow() const { return tools_->volumeWindow(); }
    // Where the sound plays: this computer or the renderer chosen under "投送到".
    cast::CastController& castController() const;

    // The five public flags: 0 or 1.
    short volopen = 0;
    short timeopen = 0;
    short addopen = 0;
    short isplaying = 0;
    short addressopen = 0;

    // Controls other windows use.
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* Combo2 = nullptr;  // list picker
    QComboBox* Combo1 = nullptr;  // station picker (editable)
    XPButton* play = nullptr;
    XPButton* addbutton = nullptr;
    XPButton* volButton = nullptr;
    XPButton* timebutton = nullptr;
    XPButton* addressButton = nullptr;
    XPButton* moreButton = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label3 = nullptr;  // status line
    QLabel* Label7 = nullptr;
    QLabel* Label4 = nullptr;  // clock
    QLabel* Label1 = nullptr;  // "关于"
    QTimer Timer1;

    // Button handlers (public so tests can drive them like a click).
    void play_Click();
    void addbutton_Click() { tools_->toggleAddordel(); }
    void timebutton_Click() { tools_->toggleTime(); }
    void volButton_Click() { tools_->toggleVolume(); }
    void addressButton_Click() { tools_->toggleAddress(); }
    void moreButton_Click();
    void Label1_Click() { tools_->showAbout(); }
    void Combo2_Click();
    void openStationCheck() { sideWindows_->openStationCheck(); }  // the menu's "检查电台"

    // The recorder's menu entries "开始录音" and "停止录音" (RecordingControl): record the
    // playing station into the music folder; the end shows where the file is.
    void startRecording() { recording_->startRecording(); }
    void stopRecording() { recording_->stopRecording(); }

    // The tray icon, present only while the window is hidden in the notification area.
    QSystemTrayIcon* trayIcon() const { return trayMenu_->trayIcon(); }

    // The right-click menu of the window; a right click on the tray icon brings the window back
    // and opens it where the click was.
    QMenu* contextMenu() const { return &trayMenu_->menu(); }

Q_SIGNALS:
    // The single-copy claim of Load succeeded: this copy serves the user's session.
    void instanceClaimed();
    // Carried out at once: the play button, the schedule or the menu started or stopped a
    // station (the desktop's media service looks again).
    void playingChanged();
    // The start-up finished (false: it could not, and the program ends).
    void loaded(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildContextMenu();
    void finishLoad();
    void chkmdb();
    void Timer1_Timer();
    void closeRequestedBy(QLocalSocket* peer);
    void endProgram();
    void playerCreated(Frmplayer& player);

    const StationStore& catalogue_;
    StationNamesModel& stationNames_;
    PlayerHost& player_;
    DirectoryClient& directory_;
    StationNamesFilter* mainStations_ = nullptr;  // Combo1: the stations of the list picked
    std::unique_ptr<zuno::InstanceChannel> instance_;
    ToolWindows* tools_ = nullptr;
    TrayMenu* trayMenu_ = nullptr;
    SideWindows* sideWindows_ = nullptr;
    RecordingControl* recording_ = nullptr;
    cast::CastMenu* castMenu_ = nullptr;
    bool unreadableNoticeShown_ = false;
    std::optional<StationStore::Health> databaseHealth_;  // as the start-up found it
    std::unique_ptr<QThread> databaseCheck_;              // while the start-up's check runs
    bool loaded_ = false;
    bool ending_ = false;  // the windows went; the process ends once the recording's file is done
};
