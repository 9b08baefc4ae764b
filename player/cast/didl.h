#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace cast {

// The protocolInfo of an HTTP stream of `contentType` (parameters dropped; audio/mpeg when
// the server named none).
QString protocolInfo(const QByteArray& contentType);

// DIDL-Lite metadata for SetAVTransportURI: one audio broadcast item titled with the station's
// name, its one resource `uri` of `contentType`. Written by GUPnP-AV, so the name is escaped.
QString didlMetadata(const QString& stationName, const QUrl& uri, const QByteArray& contentType);

}  // namespace cast
