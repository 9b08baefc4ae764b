#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

// Where the station directory is and how the program names itself to it.
namespace directory {

// The public directory: the DNS name that lists all of its servers.
inline constexpr QLatin1String kDefaultDirectory{"https://all.api.radio-browser.info"};
// The setting (QSettings, organisation and application "zunoradio") that replaces it.
inline constexpr QLatin1String kDirectorySetting{"directory/address"};

// The directory's addresses, no trailing "/": ZUNORADIO_DIRECTORY when set, else the setting,
// else the public directory. Several addresses separated by spaces are servers tried in turn.
QStringList directoryAddresses();

// The User-Agent the directory's operators ask for: the program's name and version.
QString userAgent(const QString& programVersion);

}  // namespace directory
