#include "audiotype.h"

#include "playback/playbin.h"

#include <gst/base/gsttypefindhelper.h>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace audiotype {
namespace {

// An ID3v2 tag in front of MP3 audio: its whole length (header, body and footer), 0 when the
// bytes do not start with one.
qsizetype id3Length(const QByteArray& data) {
    if (data.size() < 10 || !data.startsWith("ID3")) return 0;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (quint8(data.at(i)) & 0x7f);
    const bool footer = quint8(data.at(5)) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

// The codec of the first logical stream of an Ogg file, from its first packet's signature.
QString oggCodec(const QByteArray& data) {
    const QByteArray head = data.left(512);
    if (head.contains("OpusHead")) return QStringLiteral("Ogg Opus");
    if (head.contains("\x01vorbis")) return QStringLiteral("Ogg Vorbis");
    if (head.contains("\x7f"
                      "FLAC"))
        return QStringLiteral("Ogg FLAC");
    if (head.contains("Speex   ")) return QStringLiteral("Ogg Speex");
    return QStringLiteral("Ogg");
}

QString mpegAudioCodec(const GstStructure* s) {
    int version = 0;
    gst_structure_get_int(s, "mpegversion", &version);
    if (version == 2 || version == 4) return QStringLiteral("AAC");
    int layer = 3;
    gst_structure_get_int(s, "layer", &layer);
    return layer == 3 ? QStringLiteral("MP3") : QStringLiteral("MP%1").arg(layer);
}

// Audio the player plays, by the typefinder's media type; an empty codec when it is not audio.
// Containers a radio sends its audio in count as audio.
std::optional<QString> audioCodec(const GstStructure* s, const QByteArray& data) {
    const QByteArray name = gst_structure_get_name(s);
    if (name == "audio/mpeg") return mpegAudioCodec(s);
    if (name == "application/ogg" || name == "audio/ogg") return oggCodec(data);
    if (name == "audio/x-flac") return QStringLiteral("FLAC");
    if (name == "audio/x-ac3") return QStringLiteral("AC-3");
    if (name == "audio/x-eac3") return QStringLiteral("E-AC-3");
    if (name == "audio/x-wav") return QStringLiteral("WAV");
    if (name == "audio/x-m4a") return QStringLiteral("AAC (MP4)");
    if (name == "video/x-ms-asf") return QStringLiteral("WMA (ASF)");
    if (name == "application/vnd.rn-realmedia") return QStringLiteral("RealAudio");
    if (name == "video/mpegts") {
        const QString inner = transportStreamCodec(data);
        return inner.isEmpty() ? QStringLiteral("MPEG-TS") : inner;
    }
    if (name.startsWith("audio/")) return QString::fromLatin1(name.mid(6));
    return std::nullopt;
}

bool looksLikeText(const QByteArray& data) {
    if (data.contains('\0')) return false;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(data);
    // A multi-byte character cut at the end of the sample is no reason to call it binary.
    return !utf8.hasError() || text.size() > 16;
}

Verdict notAudio(const QByteArray& data, const QByteArray& contentType, const QByteArray& caps) {
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    Verdict v;
    v.caps = caps;
    if (caps.startsWith("text/html") || caps.startsWith("application/xhtml") ||
        type == "text/html" || type == "application/xhtml+xml")
        v.kind = Kind::Html;
    else if (caps.startsWith("text/") || caps.startsWith("application/xml") ||
             (caps.isEmpty() && !data.isEmpty() && looksLikeText(data)))
        v.kind = Kind::Text;
    else
        v.kind = Kind::Other;
    return v;
}

}  // namespace

Verdict identify(const QByteArray& data, const QByteArray& contentType, bool complete) {
    if (!complete && data.size() < kEnoughBytes) return {};
    QByteArray sample = data.left(kMaxBytes);
    if (const qsizetype tag = id3Length(sample)) {
        if (!complete && sample.size() < tag + kEnoughBytes) return {};
        sample = sample.mid(tag);
    }
    if (sample.isEmpty() || !gstreamer::ensureInitialised())
        return notAudio(sample, contentType, {});

    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps =
        gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(sample.constData()),
                                      gsize(sample.size()), &probability);
    QByteArray capsText;
    std::optional<QString> codec;
    if (caps) {
        gchar* text = gst_caps_to_string(caps);
        capsText = text;
        g_free(text);
        if (!gst_caps_is_empty(caps)) codec = audioCodec(gst_caps_get_structure(caps, 0), sample);
        gst_caps_unref(caps);
    }
    // A weak guess on a short sample may be one MP3 sync word in noise: more bytes settle it.
    if (codec && (probability >= GST_TYPE_FIND_LIKELY || complete)) {
        Verdict v;
        v.kind = Kind::Audio;
        v.codec = *codec;
        v.caps = capsText;
        v.probability = probability;
        return v;
    }
    if (!complete) return {};
    Verdict v = notAudio(sample, contentType, capsText);
    v.probability = probability;
    return v;
}

QString transportStreamCodec(const QByteArray& data) {
    constexpr int kPacket = 188;
    const auto byte = [&data](qsizetype i) { return quint8(data.at(i)); };
    qsizetype start = 0;
    while (start + kPacket < data.size() && !(byte(start) == 0x47 && byte(start + kPacket) == 0x47))
        ++start;
    // The payload of a packet of `pid` that starts a section, after its pointer field.
    const auto section = [&](int pid, qsizetype& at) -> bool {
        for (qsizetype p = start; p + kPacket <= data.size(); p += kPacket) {
            if (byte(p) != 0x47) return false;
            const int packetPid = ((byte(p + 1) & 0x1f) << 8) | byte(p + 2);
            const bool unitStart = byte(p + 1) & 0x40;
            if (packetPid != pid || !unitStart) continue;
            qsizetype payload = p + 4;
            if (byte(p + 3) & 0x20) payload += 1 + byte(p + 4);  // adaptation field
            if (payload >= p + kPacket) continue;
            at = payload + 1 + byte(payload);  // pointer field
            if (at + 12 < p + kPacket) return true;
        }
        return false;
    };
    qsizetype at = 0;
    if (!section(0, at) || byte(at) != 0x00) return {};
    const int patLength = ((byte(at + 1) & 0x0f) << 8) | byte(at + 2);
    int pmtPid = -1;
    for (qsizetype e = at + 8; e + 4 <= at + 3 + patLength - 4 && e + 4 <= data.size(); e += 4) {
        const int program = (byte(e) << 8) | byte(e + 1);
        if (program != 0) {
            pmtPid = ((byte(e + 2) & 0x1f) << 8) | byte(e + 3);
            break;
        }
    }
    if (pmtPid < 0 || !section(pmtPid, at) || byte(at) != 0x02) return {};
    const qsizetype end = std::min<qsizetype>(
        data.size(), at + 3 + (((byte(at + 1) & 0x0f) << 8) | byte(at + 2)) - 4);
    qsizetype e = at + 12 + (((byte(at + 10) & 0x0f) << 8) | byte(at + 11));
    for (; e + 5 <= end; e += 5 + (((byte(e + 3) & 0x0f) << 8) | byte(e + 4))) {
        switch (byte(e)) {
            case 0x03:
            case 0x04:
                return QStringLiteral("MP3");
            case 0x0f:
            case 0x11:
                return QStringLiteral("AAC");
            case 0x81:
                return QStringLiteral("AC-3");
            case 0x87:
                return QStringLiteral("E-AC-3");
            default:
                break;
        }
    }
    return {};
}

}  // namespace audiotype
