#pragma once

#include <QString>

// What the updater can replace in the program folder (programfolder.h).
namespace updater {

// One thing the updater can replace: the installed file, its backup, and its download path on
// the vendor's server (the signature lies beside it with ".sig", the version with ".ini").
struct UpdateItem {
    QString installedName;
    QString backupName;
    QString downloadPath;
};
UpdateItem programItem();   // zunoradio, zunoradio.bak, /radio/zunoradio
UpdateItem databaseItem();  // radio.mdb, radio.mdb.bak, /radio/radio.mdb

}  // namespace updater
