#include "recordingpipeline.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPipeline, "zunoradio.playback.recordingpipeline")

namespace recording {

std::optional<Format> formatFor(const GstCaps* caps) {
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!s) return std::nullopt;
    if (gst_structure_has_name(s, "audio/mpeg")) {
        int version = 1;
        gst_structure_get_int(s, "mpegversion", &version);
        if (version == 1) return Format{"mpegaudioparse", nullptr, nullptr, QStringLiteral("mp3")};
        return Format{"aacparse", nullptr, "audio/mpeg,stream-format=adts", QStringLiteral("aac")};
    }
    if (gst_structure_has_name(s, "audio/x-vorbis"))
        return Format{"vorbisparse", "oggmux", nullptr, QStringLiteral("ogg")};
    if (gst_structure_has_name(s, "audio/x-opus"))
        return Format{"opusparse", "oggmux", nullptr, QStringLiteral("ogg")};
    if (gst_structure_has_name(s, "audio/x-flac"))
        return Format{"flacparse", nullptr, nullptr, QStringLiteral("flac")};
    return std::nullopt;
}

// A reconnect may bring the same station in another format; the file takes only its own.
bool sameFormat(const GstCaps* a, const GstCaps* b) {
    const GstStructure* x = gst_caps_get_structure(a, 0);
    const GstStructure* y = gst_caps_get_structure(b, 0);
    if (!gst_structure_has_name(y, gst_structure_get_name(x))) return false;
    int vx = 1, vy = 1;
    gst_structure_get_int(x, "mpegversion", &vx);
    gst_structure_get_int(y, "mpegversion", &vy);
    return (vx == 1) == (vy == 1);
}

GstElement* makePipeline(const Format& format, GstCaps* caps, const QString& path,
                         GstElement** sourceOut) {
    GstElement* pipeline = gst_pipeline_new("zuno-recording");
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* parser = gst_element_factory_make(format.parser, nullptr);
    GstElement* filter =
        format.fileCaps ? gst_element_factory_make("capsfilter", nullptr) : nullptr;
    GstElement* muxer = format.muxer ? gst_element_factory_make(format.muxer, nullptr) : nullptr;
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    const bool made =
        source && parser && sink && (!format.fileCaps || filter) && (!format.muxer || muxer);
    if (!made) {
        qCWarning(lcPipeline) << "missing element for recording:" << format.parser;
        for (GstElement* e : {source, parser, filter, muxer, sink})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(pipeline));
        return nullptr;
    }
    // Not live and never blocking: up to 4 MiB wait for the disk, then new buffers are
    // dropped (a gap in the file, never in the sound).
    constexpr guint64 kQueueBytes = 4 * 1024 * 1024;
    constexpr int kDropNew = 1;  // GST_APP_LEAKY_TYPE_UPSTREAM
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 "max-bytes", kQueueBytes, "leaky-type", kDropNew, nullptr);
    // Unbuffered: every buffer is on disk once written, so a full disk loses nothing
    // that was reported written and a crash keeps what came.
    constexpr int kUnbuffered = 2;
    g_object_set(sink, "location", path.toUtf8().constData(), "buffer-mode", kUnbuffered, "sync",
                 FALSE, "async", FALSE, nullptr);
    if (filter) {
        GstCaps* fileCaps = gst_caps_from_string(format.fileCaps);
        g_object_set(filter, "caps", fileCaps, nullptr);
        gst_caps_unref(fileCaps);
    }
    gst_bin_add_many(GST_BIN(pipeline), source, parser, sink, nullptr);
    GstElement* last = parser;
    bool linked = gst_element_link(source, parser);
    for (GstElement* next : {filter, muxer}) {
        if (!next) continue;
        gst_bin_add(GST_BIN(pipeline), next);
        linked = linked && gst_element_link(last, next);
        last = next;
    }
    linked = linked && gst_element_link(last, sink);
    if (!linked) {
        qCWarning(lcPipeline) << "cannot link the recording for" << format.parser;
        gst_object_unref(gst_object_ref_sink(pipeline));
        return nullptr;
    }
    *sourceOut = source;
    return pipeline;
}

void pushStreamHeaders(GstElement* source, const GstCaps* caps) {
    const GValue* headers =
        gst_structure_get_value(gst_caps_get_structure(caps, 0), "streamheader");
    if (!headers || !GST_VALUE_HOLDS_ARRAY(headers)) return;
    for (guint i = 0; i < gst_value_array_get_size(headers); ++i) {
        const GValue* header = gst_value_array_get_value(headers, i);
        if (!GST_VALUE_HOLDS_BUFFER(header)) continue;
        GstBuffer* copy = gst_buffer_copy(gst_value_get_buffer(header));
        GST_BUFFER_FLAG_SET(copy, GST_BUFFER_FLAG_HEADER);
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", copy, &ret);
        gst_buffer_unref(copy);
    }
}

}  // namespace recording
