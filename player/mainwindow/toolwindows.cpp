/*
 * Builds the schedule window, the station editor and the list editor on first use, each parented
 * to the main window. Their signals are forwarded as this object's own, and lambdas reset the main
 * window's flags when they close. The three share one place under the main window through
 * toggleBelow, which shows one and hides the others; the volume window is toggled at the right
 * edge and the about window is simply shown. Catalogue loads reach the editors through
 * showStationNames and showLists, and for an editor not yet made a due flag holds the load until
 * it is created.
 */
#include "mainwindow/toolwindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <utility>

#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationnamesmodel.h"
#include "mainwindow/about.h"
#include "mainwindow/frmvol.h"
#include "platform/designcontrols.h"
#include "platform/timetext.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

ToolWindows::ToolWindows(QWidget& main, QString databasePath, StationNamesModel& stationNames,
                         std::function<Frmplayer&()> player, Flags flags)
    : QObject(&main),
      main_(main),
      databasePath_(std::move(databasePath)),
      stationNames_(stationNames),
      player_(std::move(player)),
      flags_(flags) {}

frmtime& ToolWindows::timeWindow() {
    if (!time_) {
        time_ = new frmtime(databasePath_, player_, &main_);
        time_->setStationNames(&stationNames_);
        connect(time_, &frmtime::started, this, &ToolWindows::scheduleStarted);
        connect(time_, &frmtime::stopped, this, &ToolWindows::scheduleStopped);
        // Resetting timeopen on close makes the next timebutton press open the window instead of
        // hiding it.
        connect(time_, &frmtime::closed, this, [this] { flags_.timeopen = 0; });
        connect(time_, &frmtime::recordingStartRequested, this,
                &ToolWindows::recordingStartRequested);
        connect(time_, &frmtime::recordingStopRequested, this,
                &ToolWindows::recordingStopRequested);
        // Loaded only here, at creation; later calls return the existing window unchanged.
        time_->Load();
    }
    return *time_;
}

frmaddordel& ToolWindows::addordelWindow() {
    if (!addordel_) {
        addordel_ = new frmaddordel(databasePath_, &main_);
        connect(addordel_, &frmaddordel::catalogueChanged, this, &ToolWindows::catalogueChanged);
        connect(addordel_, &frmaddordel::closed, this, [this] {
            flags_.addopen = 0;
            // A closed editor drops its pending loads, so if it is made again it starts with empty
            // pickers until the next load.
            editorStationsDue_ = editorListsDue_ = false;
        });
        connect(addordel_, &frmaddordel::searchRequested, this, &ToolWindows::searchRequested);
        // A load that arrived while no editor existed is applied now, once.
        if (editorStationsDue_) showStationNames(*addordel_);
        if (editorListsDue_) showLists(*addordel_);
    }
    return *addordel_;
}

frmaddress& ToolWindows::addressWindow() {
    if (!address_) {
        address_ = new frmaddress(databasePath_, &main_);
        connect(address_, &frmaddress::catalogueChanged, this, &ToolWindows::catalogueChanged);
        connect(address_, &frmaddress::closed, this, [this] {
            flags_.addressopen = 0;
            listEditorListsDue_ = false;
        });
        if (listEditorListsDue_) showLists(*address_);
    }
    return *address_;
}

void ToolWindows::showStationNames() {
    // With no editor yet, the names are marked due and shown when addordelWindow creates it; with
    // one, they are shown now and nothing is marked.
    editorStationsDue_ = !addordel_;
    if (addordel_) showStationNames(*addordel_);
}

// The lists are kept in lists_ so that an editor made later can be filled from them.
void ToolWindows::showLists(const QStringList& lists) {
    lists_ = lists;
    editorListsDue_ = !addordel_;
    listEditorListsDue_ = !address_;
    if (address_) showLists(*address_);
    if (addordel_) showLists(*addordel_);
}

void ToolWindows::showStationNames(frmaddordel& editor) {
    // The shared model is attached only when it is not already set, and showsManyEntries then
    // gives its long list uniform row heights.
    if (editor.Combo2->model() != &stationNames_) {
        editor.Combo2->setModel(&stationNames_);
        showsManyEntries(editor.Combo2);
    }
    // Index -1 and an empty edit text leave nothing chosen after each load.
    editor.Combo2->setCurrentIndex(-1);
    editor.Combo2->setEditText(QString());
}

void ToolWindows::showLists(frmaddordel& editor) {
    // Cleared before refilling, so repeated loads do not pile up entries.
    editor.Combo3->clear();
    editor.Combo3->addItems(lists_);
    editor.Combo3->setCurrentIndex(-1);
    editor.Combo3->setEditText(QString());
}

void ToolWindows::showLists(frmaddress& listEditor) {
    listEditor.Combo1->clear();
    listEditor.Combo1->addItems(lists_);
    listEditor.Combo1->setCurrentIndex(-1);
}

frmtime* ToolWindows::existingTimeWindow() const {
    return time_;
}
frmaddordel* ToolWindows::existingAddordelWindow() const {
    return addordel_;
}
frmaddress* ToolWindows::existingAddressWindow() const {
    return address_;
}
about* ToolWindows::aboutWindow() const {
    return about_;
}
frmvol* ToolWindows::volumeWindow() const {
    return vol_;
}

namespace {
// Below the main window: its outer frame's bottom-left corner.
QPoint belowMain(const QWidget& main) {
    // frameGeometry includes the title bar and borders, so a frame at top 100 with height 300 puts
    // the window below at y 400.
    const QRect frame = main.frameGeometry();
    return QPoint(frame.left(), frame.top() + frame.height());
}
}  // namespace

// Showing one of the three windows under the main window hides the other two and clears their
// flags.
void ToolWindows::toggleBelow(short& flag, const std::function<QWidget&()>& open) {
    // Built anew on each call because the QPointer members may have been created or deleted since
    // the last one.
    const auto below = [this] {
        return std::array<std::pair<short*, QWidget*>, 3>{{{&flags_.timeopen, time_},
                                                           {&flags_.addopen, addordel_},
                                                           {&flags_.addressopen, address_}}};
    };
    // The flag cycles between 0 and 1; any other value leaves the windows and the flag unchanged.
    if (flag == 0) {
        QWidget& w = open();
        w.move(belowMain(main_));
        for (const auto& [otherFlag, other] : below()) {
            // Every other window is hidden if it exists and its flag is reset, so a later press on
            // its button opens it again.
            if (otherFlag == &flag) continue;
            if (other) other->hide();
            *otherFlag = 0;
        }
        w.show();
        flag = 1;
    } else if (flag == 1) {
        // Closing only hides the window, which stays made for the next opening.
        for (const auto& [ownFlag, window] : below())
            if (ownFlag == &flag && window) window->hide();
        flag = 0;
    }
}

void ToolWindows::toggleTime() {
    toggleBelow(flags_.timeopen, [this]() -> QWidget& {
        frmtime& w = timeWindow();
        // With no one-off listening pending, its time box shows the time of opening.
        if (w.XPButton1->Enabled()) w.crtime->setText(platform::currentTimeText());
        return w;
    });
}

void ToolWindows::toggleAddordel() {
    toggleBelow(flags_.addopen, [this]() -> QWidget& {
        frmaddordel& w = addordelWindow();
        // The same outer width as the main window: both carry the same side borders, and the
        // editor's own frame is not known before it was first shown.
        w.resize(main_.width(), w.height());
        return w;
    });
}

void ToolWindows::toggleAddress() {
    toggleBelow(flags_.addressopen, [this]() -> QWidget& { return addressWindow(); });
}

void ToolWindows::toggleVolume() {
    // The same 0/1 cycle as toggleBelow, but outside the shared place, so opening the volume
    // window hides none of the others.
    if (flags_.volopen == 0) {
        if (!vol_) {
            vol_ = new frmvol(&main_);
            connect(vol_, &frmvol::closed, this, [this] { flags_.volopen = 0; });
            // Emitted only when the window is made; a window that was deleted is made and reported
            // again on the next opening.
            Q_EMIT volumeWindowMade(vol_);
        }
        const QRect frame = main_.frameGeometry();
        // The top-left corner goes to the outer frame's right edge: a frame at left 50 and width
        // 400 puts it at x 450, level with the frame's top.
        vol_->move(frame.left() + frame.width(), frame.top());
        vol_->show();
        flags_.volopen = 1;
    } else if (flags_.volopen == 1) {
        if (vol_) vol_->hide();
        flags_.volopen = 0;
    }
}

void ToolWindows::showAbout() {
    // Made once and kept, so a second click raises the same window.
    if (!about_) about_ = new about(&main_);
    about_->show();
    about_->raise();
    about_->activateWindow();
}
