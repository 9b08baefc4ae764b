#include "audiotype.h"

#include "playback/playbin.h"
#include "resolve/playlistparser.h"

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

QByteArray mediaType(const QByteArray& contentType) {
    return contentType.split(';').first().trimmed().toLower();
}

bool isTextType(const QByteArray& type) {
    return type.startsWith("text/") || type == "application/xhtml+xml" ||
           type == "application/xml" || type == "application/json";
}

bool isPageCaps(const QByteArray& caps) {
    return caps.startsWith("text/html") || caps.startsWith("application/xhtml") ||
           caps.startsWith("application/xml");
}

Verdict notAudio(const QByteArray& data, const QByteArray& contentType, const QByteArray& caps) {
    const QByteArray type = mediaType(contentType);
    Verdict v;
    v.caps = caps;
    if (caps.startsWith("text/html") || caps.startsWith("application/xhtml") ||
        type == "text/html" || type == "application/xhtml+xml")
        v.kind = Kind::Html;
    else if (caps.startsWith("text/") || caps.startsWith("application/xml") ||
             caps.startsWith("application/x-subtitle") ||
             (caps.isEmpty() && !data.isEmpty() && looksLikeText(data)))
        v.kind = Kind::Text;
    else
        v.kind = Kind::Other;
    return v;
}

// One suggestion of the typefinders: its caps (owned) and how sure it is.
struct Suggestion {
    GstCaps* caps = nullptr;
    guint probability = 0;
    std::optional<QString> codec;
};

// Every typefinder looks at the bytes, as gst_type_find_helper_for_data does, but all their
// suggestions are kept: the surest of all, and the surest that is audio.
class TypeFinding {
public:
    explicit TypeFinding(const QByteArray& sample) : sample_(sample) {
        GstTypeFind find{};
        find.peek = &TypeFinding::peek;
        find.suggest = &TypeFinding::suggest;
        find.get_length = &TypeFinding::length;
        find.data = this;
        GList* factories = gst_type_find_factory_get_list();
        factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
        for (GList* f = factories; f; f = f->next) {
            gst_type_find_factory_call_function(GST_TYPE_FIND_FACTORY(f->data), &find);
            if (best.probability >= GST_TYPE_FIND_MAXIMUM && best.codec) break;
        }
        gst_plugin_feature_list_free(factories);
    }
    ~TypeFinding() {
        if (best.caps) gst_caps_unref(best.caps);
        if (bestAudio.caps) gst_caps_unref(bestAudio.caps);
    }
    TypeFinding(const TypeFinding&) = delete;
    TypeFinding& operator=(const TypeFinding&) = delete;

    static QByteArray text(const Suggestion& s) {
        if (!s.caps) return {};
        gchar* t = gst_caps_to_string(s.caps);
        QByteArray out(t);
        g_free(t);
        return out;
    }

    Suggestion best;
    Suggestion bestAudio;

private:
    static const guint8* peek(gpointer data, gint64 offset, guint size) {
        const QByteArray& s = static_cast<TypeFinding*>(data)->sample_;
        if (offset < 0) offset += s.size();
        if (offset < 0 || offset + qint64(size) > s.size()) return nullptr;
        return reinterpret_cast<const guint8*>(s.constData()) + offset;
    }
    static guint64 length(gpointer data) {
        return guint64(static_cast<TypeFinding*>(data)->sample_.size());
    }
    // Runs inside the typefinder's call; `caps` is the typefinder's own.
    static void suggest(gpointer data, guint probability, GstCaps* caps) {
        auto* self = static_cast<TypeFinding*>(data);
        if (!caps || gst_caps_is_empty(caps)) return;
        std::optional<QString> codec = audioCodec(gst_caps_get_structure(caps, 0), self->sample_);
        const auto keep = [&](Suggestion& s) {
            if (probability <= s.probability) return;
            gst_caps_replace(&s.caps, caps);
            s.probability = probability;
            s.codec = codec;
        };
        keep(self->best);
        if (codec) keep(self->bestAudio);
    }

    const QByteArray& sample_;
};

Verdict audio(const Suggestion& s) {
    Verdict v;
    v.kind = Kind::Audio;
    v.codec = *s.codec;
    v.caps = TypeFinding::text(s);
    v.probability = int(s.probability);
    return v;
}

}  // namespace

bool saysAudio(const Head& head) {
    const QByteArray type = mediaType(head.contentType);
    if (isTextType(type)) return false;
    if (head.icy) return true;
    // A playlist's type (audio/x-scpls, audio/x-mpegurl) names addresses, not sound.
    if (playlist::formatFromContentType(type) != playlist::Format::None) return false;
    return type.startsWith("audio/") || type == "application/ogg" || type == "video/x-ms-asf" ||
           type == "video/x-ms-wma" || type == "application/vnd.ms-asf" ||
           type == "application/x-mms-framed";
}

qsizetype bytesToRead(const Head& head) {
    return saysAudio(head) ? kMaxAudioBytes : kMaxBytes;
}

Verdict identify(const QByteArray& data, const Head& head, bool complete) {
    const qsizetype limit = bytesToRead(head);
    if (data.size() >= limit) complete = true;
    if (!complete && data.size() < kEnoughBytes) return {};
    QByteArray sample = data.left(limit);
    if (const qsizetype tag = id3Length(sample)) {
        if (!complete && sample.size() < tag + kEnoughBytes) return {};
        sample = sample.mid(tag);
    }
    if (sample.isEmpty() || !gstreamer::ensureInitialised())
        return notAudio(sample, head.contentType, {});

    const TypeFinding found(sample);
    // A weak guess on a short sample may be one MP3 sync word in noise: more bytes settle it.
    if (found.best.codec && (found.best.probability >= GST_TYPE_FIND_LIKELY || complete))
        return audio(found.best);
    // The server says audio and a typefinder sees audio, but another claims the bytes more
    // surely (an MP3 stream read from mid-frame gets half marks, a text format full ones on a
    // few bytes that look like its lines): the player, told the same, plays it. A web page
    // stays a web page, and a few KiB are no proof: noise has a sync word here and there.
    const QByteArray bestCaps = TypeFinding::text(found.best);
    if (saysAudio(head) && (complete || sample.size() >= kMaxBytes) &&
        found.bestAudio.probability >= GST_TYPE_FIND_POSSIBLE && !isPageCaps(bestCaps))
        return audio(found.bestAudio);
    if (!complete) return {};
    Verdict v = notAudio(sample, head.contentType, bestCaps);
    v.probability = int(found.best.probability);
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
