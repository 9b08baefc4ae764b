#pragma once

#include <memory>

#include "directory/directoryclient.h"
#include "library/stationnamesmodel.h"
#include "library/stationstore.h"
#include "playback/playerhost.h"

class frmmain;
class MprisService;

// The player's parts, built once and handed to the windows: the catalogue store of
// "radio.mdb" in the program folder, the station names every picker shows, the player (built on
// its first use), the station directory's client (one per run, so its cache lasts), the main
// window, which creates its tool windows and the schedule window with them, and the desktop's
// media service, which the main window serves. main.cpp builds it; tests build it the same way.
class ProgramParts {
public:
    ProgramParts();
    ~ProgramParts();
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

    frmmain& main() { return *main_; }
    MprisService& mpris() { return *mpris_; }

private:
    StationStore catalogue_;
    StationNamesModel stationNames_;
    PlayerHost player_;
    DirectoryClient directory_;
    std::unique_ptr<frmmain> main_;
    std::unique_ptr<MprisService> mpris_;
};
