#include "pluginprobe.h"

#include "playbin.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProbe, "zunoradio.playback.pluginprobe")

namespace pluginprobe {
namespace {
bool hasFactory(const QString& name) {
    GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}
}  // namespace

// RealMedia over RTSP or HTTP: the RTSP source, the RealMedia demuxer and a Cook decoder.
QList<Requirement> realAudioRequirements() {
    return {{{QStringLiteral("rtspsrc")}},
            {{QStringLiteral("rmdemux")}},
            {{QStringLiteral("avdec_cook")}},
            {{QStringLiteral("playbin")}}};
}

// Internet radio over HTTP: MP3, AAC and Vorbis, into the desktop's default output.
QList<Requirement> windowsMediaRequirements() {
    return {{{QStringLiteral("souphttpsrc")}},
            {{QStringLiteral("playbin")}},
            {{QStringLiteral("mpg123audiodec"), QStringLiteral("avdec_mp3")}},
            {{QStringLiteral("avdec_aac"), QStringLiteral("faad")}},
            {{QStringLiteral("vorbisdec")}},
            {{QStringLiteral("autoaudiosink")}}};
}

QStringList missing(const QList<Requirement>& requirements) {
    QStringList absent;
    const bool ready = gstreamer::ensureInitialised();
    for (const Requirement& requirement : requirements) {
        bool found = false;
        for (const QString& name : requirement.anyOf) found = found || (ready && hasFactory(name));
        if (!found) absent.append(requirement.anyOf.constFirst());
    }
    if (!absent.isEmpty()) qCWarning(lcProbe) << "missing GStreamer elements:" << absent;
    return absent;
}

}  // namespace pluginprobe
