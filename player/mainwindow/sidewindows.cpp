/*
 * Creates the search and station-check windows on first request, each parented to the main window
 * and held through a QPointer, so a deleted window reads as null and is made again on the next
 * request. Their catalogueChanged signals, and the search window's listen requests, are forwarded
 * as this object's own signals. List names and failed listens reach the search window only while
 * it exists.
 */
#include "mainwindow/sidewindows.h"

#include <QWidget>

#include "directory/frmsearch.h"
#include "library/stationstore.h"
#include "platform/windowplacement.h"
#include "playback/station.h"
#include "stationcheck/frmcheck.h"

SideWindows::SideWindows(QWidget& window, const StationStore& catalogue, DirectoryClient& directory)
    : QObject(&window), window_(window), catalogue_(catalogue), directory_(directory) {}

frmsearch& SideWindows::searchWindow() {
    if (!search_) {
        // The list names are set at creation because setListNames does nothing while no search
        // window exists; a load with no list names gives an empty list.
        search_ = new frmsearch(catalogue_.path(), directory_, &window_);
        search_->setListNames(catalogue_.listNames().value_or(QStringList()));
        // A kept station shows in every picker at once, as after the station editor's add.
        connect(search_, &frmsearch::catalogueChanged, this, &SideWindows::catalogueChanged);
        connect(search_, &frmsearch::listenRequested, this, &SideWindows::listenRequested);
    }
    return *search_;
}

frmsearch* SideWindows::existingSearchWindow() const {
    return search_;
}

void SideWindows::openSearchWindow() {
    frmsearch& w = searchWindow();
    // Placed beside the main window only when not yet showing, so an open window keeps its place;
    // raising and activating happen either way.
    if (!w.isVisible()) {
        platform::placeBeside(w, window_);
        w.show();
    }
    w.raise();
    w.activateWindow();
}

void SideWindows::openStationCheck() {
    if (!check_) {
        check_ = new frmcheck(catalogue_.path(), &window_);
        connect(check_, &frmcheck::catalogueChanged, this, &SideWindows::catalogueChanged);
    }
    if (!check_->isVisible()) platform::placeBeside(*check_, window_);
    check_->show();
    check_->raise();
    check_->activateWindow();
}

frmcheck* SideWindows::stationCheckWindow() const {
    return check_;
}

void SideWindows::setListNames(const QStringList& names) {
    if (search_) search_->setListNames(names);
}

void SideWindows::stationFailed(const Station& station) {
    // Only directory stations are reported, and only while a search window exists; other failures
    // are not shown there.
    if (station.origin == Station::Origin::Directory && search_)
        search_->listenFailed(station.name);
}
