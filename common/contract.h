#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>

// What the player and the updater agree on without linking each other: the names of the files
// they share in the program folder, the version file's section and keys (written only by the
// player, read only by the updater), the words spoken on the player's local socket, and where
// the vendor's web server is.
namespace zuno {

// The programs, by their file names in the program folder; also the names of their local
// sockets and lock files (localchannel.h).
inline constexpr QLatin1String kPlayerProgram{"zunoradio"};
inline constexpr QLatin1String kUpdaterProgram{"renewer"};
inline constexpr QLatin1String kDatabaseFile{"radio.mdb"};

// "ver.ini": section "Main", the program version under "exever", the database's under "mdbver".
inline constexpr QLatin1String kVersionFile{"ver.ini"};
inline constexpr QLatin1String kVersionSection{"Main"};
inline constexpr QLatin1String kProgramVersionKey{"exever"};
inline constexpr QLatin1String kDatabaseVersionKey{"mdbver"};

// One request line to a running copy, and its answers. "raise" brings the window to the front
// and is answered "ok"; "close" closes the player as if its user closed it and is answered
// "kept" when the user keeps it open, otherwise the connection ends with the process. A copy
// that has no room for the peer at the moment answers "busy" and ends the connection: the asker
// tries again.
inline constexpr char kRaiseRequest[] = "raise";
inline constexpr char kCloseRequest[] = "close";
inline constexpr char kRaisedAnswer[] = "ok";
inline constexpr char kKeptAnswer[] = "kept";
inline constexpr char kBusyAnswer[] = "busy";

// The vendor's web server: ZUNORADIO_SERVER when set, else the address the build chose; no
// trailing "/".
QString vendorServer();
QUrl vendorUrl(const QString& path);  // vendorServer() + path, path starting with "/"

}  // namespace zuno
