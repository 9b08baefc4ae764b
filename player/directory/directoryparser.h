#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "directory/directorystation.h"

// Reading the directory's answers. Everything here is text from a server: the answers are
// checked strictly, and a bad one gives a Chinese message for the user instead of stations.
namespace directory {

// The most of one answer the program reads; a longer one is cut off and refused.
inline constexpr qint64 kMaxAnswerBytes = 2 * 1024 * 1024;

struct StationsAnswer {
    QList<DirectoryStation> stations;
    QString error;  // the user's message when the answer is refused; empty when it was read
};

// An answer of /json/stations/search: a JSON array of station objects. Refused when it is not
// JSON (an HTML page says so), not an array, or when a station lacks a field the program needs
// (name, url, stationuuid) or holds one of the wrong type.
StationsAnswer parseStations(const QByteArray& body);

// An answer of /json/servers: the server names (field "name"), in the order given; empty when
// the answer is not such a list.
QStringList parseServers(const QByteArray& body);

}  // namespace directory
