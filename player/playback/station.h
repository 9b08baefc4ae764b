#pragma once

#include <QString>

// One station: a row of table radio, and the station the player carries while it plays it.
struct Station {
    // Where a station the player started came from. The same address may be in the catalogue
    // under several names, and in the directory under yet another.
    enum class Origin { Catalogue, Directory, Schedule };

    QString name;
    QString url;
    QString media;    // "Windows Media Play" or "Realplay"; any other text does not play
    QString address;  // the list it belongs to; may be empty
    Origin origin = Origin::Catalogue;
    QString directoryId{};  // the directory's stationuuid, for its click counter; may be empty

    bool operator==(const Station&) const = default;
};
