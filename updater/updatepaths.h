#pragma once

#include <QString>
#include <QUrl>

// Where the updater's files lie: the program folder of the running executable, and the vendor's
// web server with the published version files and downloads.
namespace updater {

QString programFolder();                                 // no trailing separator
QString programFile(const QString& name);                // programFolder() + "/" + name
void setProgramFolderForTesting(const QString& folder);  // empty: the real one again

// ZUNORADIO_SERVER when set, else the address the build chose; no trailing "/".
QString vendorServer();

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
