#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class Frmplayer;
class StationNamesModel;
class about;
class frmaddordel;
class frmaddress;
class frmtime;
class frmvol;

// The main window's tool windows and their buttons: the schedule window, the station editor and
// the list editor share the place directly under the main window, one at a time; the volume
// window sits against its right edge; the about window opens on its own. Each is created
// (hidden) on first use; the main window's flags say which its buttons opened. Each window
// reports back by signals, connected directly: the flag, the status line or the reload change
// before the window's handler goes on, as if it had written them itself.
class ToolWindows : public QObject {
    Q_OBJECT
public:
    // The main window's public flags, which these windows and their buttons set.
    struct Flags {
        short& timeopen;
        short& addopen;
        short& addressopen;
        short& volopen;
    };

    ToolWindows(QWidget& main, QString databasePath, StationNamesModel& stationNames,
                std::function<Frmplayer&()> player, Flags flags);

    // Touching the schedule window's or an editor's pickers creates it, as the catalogue
    // loading does at start-up. The schedule window loads once and lives for the run.
    frmtime& timeWindow();
    frmaddordel& addordelWindow();
    frmaddress& addressWindow();
    frmtime* existingTimeWindow() const;  // null while not created
    frmaddordel* existingAddordelWindow() const;
    frmaddress* existingAddressWindow() const;
    about* aboutWindow() const;
    frmvol* volumeWindow() const;

    // The editors' pickers after a catalogue load: the station names (the shared model, nothing
    // chosen) and the list names. An editor not made yet shows them once it is (the design made
    // it hidden at the load); one closed with its close box is destroyed and comes back empty
    // until the next load.
    void showStationNames();
    void showLists(const QStringList& lists);

    // The buttons timebutton, addbutton, addressButton, volButton and the link "关于".
    void toggleTime();
    void toggleAddordel();
    void toggleAddress();
    void toggleVolume();
    void showAbout();

Q_SIGNALS:
    // The volume window was made (on its first opening).
    void volumeWindowMade(frmvol* window);
    void catalogueChanged();  // an editor changed the catalogue
    void searchRequested();   // the station editor's "搜索电台"
    // The schedule window's timer started or stopped a station.
    void scheduleStarted();
    void scheduleStopped();
    void recordingStartRequested(const QString& station, bool withSound, int minutes);
    void recordingStopRequested();

private:
    void showStationNames(frmaddordel& editor);
    void showLists(frmaddordel& editor);
    void showLists(frmaddress& listEditor);
    void toggleBelow(short& flag, const std::function<QWidget&()>& open);

    QWidget& main_;
    const QString databasePath_;
    StationNamesModel& stationNames_;
    const std::function<Frmplayer&()> player_;
    Flags flags_;
    QPointer<frmtime> time_;
    QPointer<frmaddordel> addordel_;
    QPointer<frmaddress> address_;
    QPointer<frmvol> vol_;
    QPointer<about> about_;
    QStringList lists_;  // as the last catalogue load read them
    // The last catalogue load came before the editor was made: it shows that load once made.
    bool editorStationsDue_ = false;
    bool editorListsDue_ = false;
    bool listEditorListsDue_ = false;
};
