#include "programparts.h"

#include "contract.h"
#include "directory/directorysettings.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/mprisservice.h"
#include "playback/frmplayer.h"
#include "programfolder.h"

ProgramParts::ProgramParts()
    : catalogue_(zuno::programFile(zuno::kDatabaseFile)),
      directory_(directory::directoryAddresses(), directory::userAgent(frmmain::programVersion())),
      main_(std::make_unique<frmmain>(
          frmmain::Parts{catalogue_, stationNames_, player_, directory_})) {
    frmmain& main = *main_;
    mpris_ = std::make_unique<MprisService>(main.isplaying,
                                            [this]() -> Frmplayer& { return player_.get(); });
    MprisService& mpris = *mpris_;
    // While casting, the desktop hears what the renderer says it does.
    mpris.followCast(&main.castController());
    // Media keys and the desktop's sound menu reach the player over the session bus, once this
    // copy holds the user's session. Its requests are the main window's own play button logic.
    QObject::connect(&main, &frmmain::instanceClaimed, &mpris, &MprisService::registerOnSessionBus);
    QObject::connect(&mpris, &MprisService::playRequested, &main, &frmmain::radioplay);
    QObject::connect(&mpris, &MprisService::stopRequested, &main, &frmmain::radiostop);
    QObject::connect(&mpris, &MprisService::playPauseRequested, &main, &frmmain::play_Click);
    QObject::connect(&mpris, &MprisService::raiseRequested, &main, [&main] {
        main.showNormal();
        main.raise();
        main.activateWindow();
    });
    QObject::connect(&mpris, &MprisService::quitRequested, &main, &frmmain::requestClose);
    QObject::connect(&main, &frmmain::playingChanged, &mpris, &MprisService::refresh);
    QObject::connect(&player_, &PlayerHost::created, &mpris, [&mpris](Frmplayer& player) {
        // Every change of what the engine does may change what the desktop is told.
        QObject::connect(&player, &Frmplayer::playbackChanged, &mpris, &MprisService::refresh);
        // The stream's own title becomes the desktop's xesam:title (and xesam:artist).
        QObject::connect(&player, &Frmplayer::nowPlayingChanged, &mpris,
                         &MprisService::setStreamTitle);
        // The time recorded goes to the desktop too (xesam:comment), once a second.
        QObject::connect(&player, &Frmplayer::recordingChanged, &mpris, &MprisService::refresh);
    });
}

ProgramParts::~ProgramParts() {
    // The service asks the main window's flag; the windows go before the player they show.
    mpris_.reset();
    main_.reset();
}
