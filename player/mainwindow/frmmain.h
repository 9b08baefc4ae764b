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

class QComboBox;
class QGroupBox;
class QLabel;
class QLocalSocket;
class QMenu;
class QSystemTrayIcon;
class QThread;
class XPButton;
class MprisService;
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

// The main window and hub of the player: the list and station pickers, the play button, the
// status line and clock, the buttons of the tool windows, and the public flags. It creates the
// other windows and is the only one that knows them all: they report back by signals it
// connects. Its Load is the program's start-up sequence.
class frmmain : public QWidget {
    Q_OBJECT
public:
    explicit frmmain(QWidget* parent = nullptr);
    ~frmmain() override;

    // The start-up sequence. Ends the program at once (platform::endProgramNow) for a second
    // copy, returning false. Otherwise the window shows and Load returns; the rest of the
    // sequence runs once the database check on a worker thread has answered, and ends with
    // loaded() (false for a missing database, which also ends the program).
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
    // put on another station meanwhile (frmmain_recschedule.cpp).
    void startScheduledRecording(const QString& station, bool withSound, int minutes);
    void stopScheduledRecording();

    // Closes the window as the user would: asks while a station plays. False when the user kept
    // the player open; otherwise the program has ended.
    bool requestClose();

    // The database path: the program folder + "/radio.mdb".
    QString databasePath() const;

    // The tool windows, created (hidden) on first use. Touching the schedule window's or an
    // editor's pickers creates it, as the catalogue loading does at start-up.
    frmtime& timeWindow();
    frmaddordel& addordelWindow();
    frmaddress& addressWindow();
    Frmplayer& player();                          // the hidden player window, loaded on first use
    frmaddordel* existingAddordelWindow() const;  // null while not created
    frmaddress* existingAddressWindow() const;
    about* aboutWindow() const;
    // The station directory: its client (one per run, so its cache lasts) and "搜索电台".
    DirectoryClient& directoryClient();
    frmsearch& searchWindow();
    frmsearch* existingSearchWindow() const;  // null while not created
    void openSearchWindow();
    // A directory station played through the play button's steps, then counted as a click.
    void listenToDirectoryStation(const QString& name, const QString& url,
                                  const QString& stationuuid);
    static QString programVersion();
    frmcheck* stationCheckWindow() const;  // null while not open
    frmvol* volumeWindow() const;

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
    void addbutton_Click();
    void timebutton_Click();
    void volButton_Click();
    void addressButton_Click();
    void moreButton_Click();
    void Label1_Click();
    void Combo2_Click();
    void openStationCheck();  // the menu's "检查电台"

    // The recorder's menu entries "开始录音" and "停止录音" (frmmain_recorder.cpp): record the
    // playing station into the music folder; the end shows where the file is.
    void startRecording();
    void stopRecording();

    // The tray icon, present only while the window is hidden in the notification area.
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The right-click menu of the window; a right click on the tray icon brings the window back
    // and opens it where the click was.
    QMenu* contextMenu() const { return contextMenu_; }

Q_SIGNALS:
    void loaded(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildContextMenu();
    void addRecorderEntries(QMenu* menu);
    void popUpContextMenu(const QPoint& at);
    void finishLoad();
    void chkmdb();
    void Timer1_Timer();
    void trayadd(QWidget* owner, const QString& tip);
    void traydel();
    void restoreFromTray();
    void closeRequestedBy(QLocalSocket* peer);
    void toggleBelow(short& flag, const std::function<QWidget&()>& open);
    // Where the recorder starts and stops for a scheduled recording.
    void recorderStartScheduled(const QString& station, int minutes);
    void recorderStopScheduled();
    void directoryStationFailed(const Station& station);

    std::unique_ptr<zuno::InstanceChannel> instance_;
    QPointer<frmtime> time_;
    QPointer<frmaddordel> addordel_;
    QPointer<frmaddress> address_;
    QPointer<frmvol> vol_;
    QPointer<about> about_;
    QPointer<frmcheck> check_;
    QPointer<Frmplayer> player_;
    QPointer<frmsearch> search_;
    DirectoryClient* directory_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    MprisService* mpris_ = nullptr;
    bool unreadableNoticeShown_ = false;
    std::optional<StationStore::Health> databaseHealth_;  // as the start-up found it
    std::unique_ptr<QThread> databaseCheck_;              // while the start-up's check runs
    bool loaded_ = false;
    // The player's start of the station a scheduled recording put on, while it runs.
    std::optional<quint64> scheduledRecordingStart_;
};
