/*
 * Builds the protocolInfo string and the DIDL-Lite metadata sent with SetAVTransportURI. mimeType
 * reduces a Content-Type header to a bare lowercase type and falls back to audio/mpeg.
 * didlMetadata builds one item with one resource through the GUPnP-AV writer and returns its text.
 */
#include "cast/didl.h"

#include <libgupnp-av/gupnp-av.h>

#include <cctype>

namespace cast {

namespace {
QByteArray mimeType(const QByteArray& contentType) {
    // "Audio/AACP; x=1" becomes "audio/aacp". A space, quote, colon or other character breaks the
    // colon-separated protocolInfo, so it gives audio/mpeg, as does an empty type or one without a
    // slash.
    QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    // A type the renderer's protocolInfo cannot carry is no type.
    for (const char c : mime)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '.' ||
              c == '+'))
            return QByteArray("audio/mpeg");
    return mime.contains('/') ? mime : QByteArray("audio/mpeg");
}
}  // namespace

QString protocolInfo(const QByteArray& contentType) {
    return QStringLiteral("http-get:*:%1:*").arg(QString::fromLatin1(mimeType(contentType)));
}

QString didlMetadata(const QString& stationName, const QUrl& uri, const QByteArray& contentType) {
    GUPnPDIDLLiteWriter* writer = gupnp_didl_lite_writer_new(nullptr);
    GUPnPDIDLLiteItem* item = gupnp_didl_lite_writer_add_item(writer);
    auto* object = GUPNP_DIDL_LITE_OBJECT(item);
    // One item with id "0" under parent "-1", marked restricted.
    gupnp_didl_lite_object_set_id(object, "0");
    gupnp_didl_lite_object_set_parent_id(object, "-1");
    gupnp_didl_lite_object_set_restricted(object, TRUE);
    gupnp_didl_lite_object_set_title(object, stationName.toUtf8().constData());
    gupnp_didl_lite_object_set_upnp_class(object, "object.item.audioItem.audioBroadcast");

    GUPnPDIDLLiteResource* resource = gupnp_didl_lite_object_add_resource(object);
    gupnp_didl_lite_resource_set_uri(resource,
                                     uri.toString(QUrl::FullyEncoded).toUtf8().constData());
    GUPnPProtocolInfo* info = gupnp_protocol_info_new();
    gupnp_protocol_info_set_protocol(info, "http-get");
    gupnp_protocol_info_set_network(info, "*");
    gupnp_protocol_info_set_mime_type(info, mimeType(contentType).constData());
    gupnp_didl_lite_resource_set_protocol_info(resource, info);

    // The writer's string is copied into a QString, freed with g_free, and each GObject created
    // here is released.
    char* text = gupnp_didl_lite_writer_get_string(writer);
    const QString out = QString::fromUtf8(text);
    g_free(text);
    g_object_unref(info);
    g_object_unref(resource);
    g_object_unref(item);
    g_object_unref(writer);
    return out;
}

}  // namespace cast
