#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace cast {

inline constexpr char kMediaRendererType[] = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr char kAvTransportType[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kRenderingControlType[] = "urn:schemas-upnp-org:service:RenderingControl:1";

// A media renderer found on the network, as its description names it.
struct Renderer {
    QString udn;   // "uuid:..."
    QString name;  // the friendly name as plain text, at most kMaxNameLength characters
    QUrl location;
    QUrl avTransport;       // control URL of AVTransport
    QUrl renderingControl;  // control URL of RenderingControl; may be empty
    // Our own address on the interface that reached it: a relay for it listens there only.
    QHostAddress localAddress;

    bool isValid() const { return !udn.isEmpty() && avTransport.isValid(); }
};

inline constexpr int kMaxNameLength = 64;

}  // namespace cast
