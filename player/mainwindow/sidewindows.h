#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class DirectoryClient;
class StationStore;
class frmcheck;
class frmsearch;
struct Station;

// The windows the right-click menu opens beside the main window, one of each at a time (a
// second choice brings the open one to the front): "搜索电台" over the station directory, also
// reached from the station editor, and "检查电台". A change either makes to the catalogue is
// reported as catalogueChanged, which reloads every picker.
class SideWindows : public QObject {
    Q_OBJECT
public:
    SideWindows(QWidget& window, const StationStore& catalogue, DirectoryClient& directory);

    frmsearch& searchWindow();                // created (hidden) on first use
    frmsearch* existingSearchWindow() const;  // null while not created
    void openSearchWindow();
    void openStationCheck();
    frmcheck* stationCheckWindow() const;  // null while not open

    // The list names of the search window's "保存到列表" picker, after each catalogue load.
    void setListNames(const QStringList& names);
    // Runs on the user-interface thread when the player gives a station up. The user listened
    // from the search window and looks there, so a 试听 that failed is told there too.
    void stationFailed(const Station& station);

Q_SIGNALS:
    void catalogueChanged();
    // 试听 in the search window: a directory station, played through the play button's steps.
    void listenRequested(const QString& name, const QString& url, const QString& stationuuid);

private:
    QWidget& window_;
    const StationStore& catalogue_;
    DirectoryClient& directory_;
    QPointer<frmsearch> search_;
    QPointer<frmcheck> check_;
};
