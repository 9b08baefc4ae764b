// The station directory from the main window: "搜索电台" in the right-click menu and on the
// station editor, and a directory station played through the play button's steps.
#include <QComboBox>

#include "directory/directoryclient.h"
#include "directory/directorysettings.h"
#include "directory/frmsearch.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mprisservice.h"
#include "platform/messages.h"
#include "platform/windowplacement.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"

DirectoryClient& frmmain::directoryClient() {
    if (!directory_)
        directory_ = new DirectoryClient(directory::directoryAddresses(),
                                         directory::userAgent(programVersion()), this);
    return *directory_;
}

frmsearch& frmmain::searchWindow() {
    if (!search_) {
        search_ = new frmsearch(databasePath(), directoryClient(), this);
        search_->setListNames(StationStore(databasePath()).listNames().value_or(QStringList()));
        // A kept station shows in every picker at once, as after the station editor's add.
        connect(search_, &frmsearch::catalogueChanged, this,
                [this] { dataconnect(databasePath()); });
        connect(search_, &frmsearch::listenRequested, this, &frmmain::listenToDirectoryStation);
    }
    return *search_;
}

void frmmain::openSearchWindow() {
    frmsearch& w = searchWindow();
    if (!w.isVisible()) {
        platform::placeBeside(w, *this);
        w.show();
    }
    w.raise();
    w.activateWindow();
}

void frmmain::listenToDirectoryStation(const QString& name, const QString& url,
                                       const QString& stationuuid) {
    if (url.isEmpty()) {
        platform::notice(this, QStringLiteral("这个电台没有收听地址"));
        return;
    }
    // The play button's steps, on the component that plays what the directory lists. The
    // station keeps the directory's name, whatever the catalogue calls its address.
    Station station;
    station.name = name;
    station.url = url;
    station.media = medianames::windowsMedia();
    station.origin = Station::Origin::Directory;
    station.directoryId = stationuuid;
    if (!player().startStation(station)) return;
    isplaying = 1;
    Combo1->setEnabled(false);
    Combo2->setEnabled(false);
    if (mpris_) mpris_->refresh();
    // The directory's operators ask for one click per play: it ranks the stations.
    const Station& playing = player().station();
    if (playing.origin == Station::Origin::Directory && !playing.directoryId.isEmpty())
        directoryClient().countClick(playing.directoryId);
}

// Runs on the user-interface thread when the player gives a station up. The user listened from
// the search window and looks there, so a 试听 that failed is told there too.
void frmmain::directoryStationFailed(const Station& station) {
    if (station.origin == Station::Origin::Directory && search_)
        search_->listenFailed(station.name);
}

frmsearch* frmmain::existingSearchWindow() const {
    return search_;
}
