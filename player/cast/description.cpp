/*
 * Parses a UPnP device description into a flat list of devices and picks the first MediaRenderer
 * that makes a valid Renderer. readDevice records each device before its embedded ones, so the
 * list is in depth-first order with the root device first. controlUrl resolves each control URL
 * against URLBase or the location and keeps only plain HTTP URLs on the description's own host.
 * plainName turns the friendly name into one clean line of text.
 */
#include "cast/description.h"

#include <QXmlStreamReader>

namespace cast {

namespace {

struct Service {
    QString type;
    QString controlUrl;
};

struct Device {
    QString type;
    QString name;
    QString udn;
    QList<Service> services;
};

void readService(QXmlStreamReader& xml, Device& device) {
    Service service;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"serviceType")
            service.type = xml.readElementText().trimmed();
        else if (xml.name() == u"controlURL")
            service.controlUrl = xml.readElementText().trimmed();
        else
            xml.skipCurrentElement();
    }
    // A service missing either element is still appended; an empty controlURL later yields an
    // empty URL.
    device.services.append(service);
}

// Reads one <device>, appending it and its embedded devices to `out`, depth-first.
void readDevice(QXmlStreamReader& xml, QList<Device>& out, int depth) {
    Device device;
    // An index is kept rather than a reference, because the recursive calls append to `out` and
    // can reallocate it.
    const qsizetype at = out.size();
    out.append(device);
    while (xml.readNextStartElement()) {
        if (xml.name() == u"deviceType") {
            out[at].type = xml.readElementText().trimmed();
        } else if (xml.name() == u"friendlyName") {
            // Text inside nested elements is taken into the name instead of ending the read with
            // an error.
            out[at].name = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == u"UDN") {
            out[at].udn = xml.readElementText().trimmed();
        } else if (xml.name() == u"serviceList") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"service")
                    readService(xml, out[at]);
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == u"deviceList" && depth < 4) {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"device")
                    readDevice(xml, out, depth + 1);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

QUrl controlUrl(const QUrl& base, const QString& text, const QUrl& location) {
    // A relative "/ctl" resolves under the description's scheme, host and port. An absolute URL on
    // another host, or any https URL, gives an empty URL.
    if (text.isEmpty()) return {};
    const QUrl url = base.resolved(QUrl(text));
    // SOAP goes to the device that described itself, over plain HTTP: a description that sends
    // the control point elsewhere is not followed.
    if (url.scheme() != u"http" || url.host() != location.host()) return {};
    return url;
}

}  // namespace

QString plainName(const QString& text, int maxLength) {
    QString out;
    out.reserve(qMin(text.size(), qsizetype(maxLength)));
    bool space = false;
    // Leading whitespace is dropped, each inner run becomes one space, and trailing runs are
    // dropped, since a space is only written before the next kept character: "  A \t B\n" becomes
    // "A B".
    for (const QChar c : text) {
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        // Control and format characters vanish without splitting a word.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) continue;
        if (space) out.append(u' ');
        space = false;
        out.append(c);
        // maxLength counts output characters; reading stops as soon as it is reached.
        if (out.size() >= maxLength) break;
    }
    return out;
}

std::optional<Renderer> parseDescription(const QByteArray& data, const QUrl& location) {
    // The size is checked before any parsing.
    if (data.size() > kMaxDescriptionBytes) return std::nullopt;
    QXmlStreamReader xml(data);
    QUrl base = location;
    QList<Device> devices;
    if (!xml.readNextStartElement() || xml.name() != u"root") return std::nullopt;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"URLBase") {
            const QUrl declared(xml.readElementText().trimmed());
            // A URLBase that is invalid or not http is ignored, and the location stays the base.
            if (declared.isValid() && declared.scheme() == u"http") base = declared;
        } else if (xml.name() == u"device") {
            readDevice(xml, devices, 0);
        } else {
            xml.skipCurrentElement();
        }
    }
    // Any XML error rejects the whole description, even when a renderer was already read.
    if (xml.hasError()) return std::nullopt;

    for (const Device& device : devices) {
        // Devices are tried in document order; the first valid one wins, and later renderers are
        // not looked at.
        if (!device.type.startsWith(u"urn:schemas-upnp-org:device:MediaRenderer:")) continue;
        Renderer renderer;
        renderer.udn = device.udn.left(128);
        renderer.name = plainName(device.name);
        renderer.location = location;
        for (const Service& service : device.services) {
            if (service.type.startsWith(u"urn:schemas-upnp-org:service:AVTransport:"))
                renderer.avTransport = controlUrl(base, service.controlUrl, location);
            else if (service.type.startsWith(u"urn:schemas-upnp-org:service:RenderingControl:"))
                renderer.renderingControl = controlUrl(base, service.controlUrl, location);
        }
        // A renderer with no usable name is shown by its description's host.
        if (renderer.name.isEmpty()) renderer.name = location.host();
        if (renderer.isValid()) return renderer;
    }
    return std::nullopt;
}

}  // namespace cast
