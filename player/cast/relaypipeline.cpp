#include "cast/relaypipeline.h"

#include "playback/pipelineteardown.h"
#include "playback/playbin.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcRelayPipeline, "zunoradio.cast.pipeline")

namespace cast {

// What the streaming threads reach: the owner while it listens, null once it stopped.
struct RelayPipeline::Tap {
    QMutex lock;
    RelayPipeline* owner = nullptr;
    quint64 run = 0;
};

namespace {

// The caps of the appsink: what a renderer takes as it is. parsebin's audio is linked when it
// shows (linkParsed): AAC through aacparse, which frames the raw AAC of MP4 segments as ADTS.
const char kDemux[] =
    "souphttpsrc name=src ! parsebin name=parse "
    "aacparse name=aac ! appsink name=sink sync=false max-buffers=200 "
    "caps=\"audio/mpeg,mpegversion=4,stream-format=adts;audio/mpeg,mpegversion=1,layer=3\"";
const char kToMp3[] =
    "souphttpsrc name=src ! decodebin ! audioconvert ! audioresample ! "
    "lamemp3enc name=enc target=bitrate cbr=true ! "
    "appsink name=sink sync=false max-buffers=200 caps=\"audio/mpeg,mpegversion=1\"";

// On a streaming thread, as parsebin adds a stream: its audio goes to the appsink, AAC through
// aacparse, MP3 straight; other streams (timed metadata) are not the renderer's.
void linkParsed(GstElement*, GstPad* pad, gpointer data) {
    GstBin* pipeline = GST_BIN(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_is_empty(caps) ? nullptr : gst_caps_get_structure(caps, 0);
    int version = 0;
    const bool audio = s && gst_structure_has_name(s, "audio/mpeg") &&
                       gst_structure_get_int(s, "mpegversion", &version);
    gst_caps_unref(caps);
    if (!audio) return;
    GstElement* aac = gst_bin_get_by_name(pipeline, "aac");
    GstElement* sink = gst_bin_get_by_name(pipeline, "sink");
    if (version != 4) gst_element_unlink(aac, sink);
    GstPad* target = gst_element_get_static_pad(version == 4 ? aac : sink, "sink");
    if (!gst_pad_is_linked(target) && gst_pad_link(pad, target) != GST_PAD_LINK_OK)
        qCWarning(lcRelayPipeline) << "cannot pass on the stream's audio, MPEG version" << version;
    gst_object_unref(target);
    gst_object_unref(sink);
    gst_object_unref(aac);
}

QByteArray contentTypeOf(GstCaps* caps) {
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int version = 1;
    if (s) gst_structure_get_int(s, "mpegversion", &version);
    return version == 4 ? QByteArray("audio/aac") : QByteArray("audio/mpeg");
}

}  // namespace

RelayPipeline::RelayPipeline(QObject* parent) : QObject(parent) {
    bus_.setInterval(200);
    connect(&bus_, &QTimer::timeout, this, &RelayPipeline::watchBus);
}

RelayPipeline::~RelayPipeline() {
    stop();
}

bool RelayPipeline::start(const QUrl& url, Mode mode, const QByteArray& userAgent) {
    stop();
    if (!gstreamer::ensureInitialised()) return false;
    mode_ = mode;
    formatSent_ = false;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(mode == Mode::Demux ? kDemux : kToMp3, &error);
    if (!pipeline || error) {
        qCWarning(lcRelayPipeline)
            << "cannot build the pipeline:" << (error ? error->message : "unknown");
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // The address is a property, never part of the description that is parsed.
    g_object_set(src, "location", url.toString(QUrl::FullyEncoded).toUtf8().constData(), "timeout",
                 15u, nullptr);
    if (!userAgent.isEmpty()) g_object_set(src, "user-agent", userAgent.constData(), nullptr);
    if (GstElement* enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc")) {
        g_object_set(enc, "bitrate", kMp3Kbps, nullptr);
        gst_object_unref(enc);
    }
    gst_object_unref(src);
    if (GstElement* parse = gst_bin_get_by_name(GST_BIN(pipeline), "parse")) {
        g_signal_connect(parse, "pad-added", G_CALLBACK(linkParsed), pipeline);
        gst_object_unref(parse);
    }

    tap_ = std::make_shared<Tap>();
    tap_->owner = this;
    tap_->run = ++run_;
    auto* held = new std::shared_ptr<Tap>(tap_);
    GstAppSinkCallbacks callbacks{};
    // On a streaming thread: the bytes go to the owner's loop while it listens.
    callbacks.new_sample = [](GstAppSink* appsink, gpointer user) -> GstFlowReturn {
        const std::shared_ptr<Tap>& tap = *static_cast<std::shared_ptr<Tap>*>(user);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample) return GST_FLOW_EOS;
        QByteArray bytes;
        if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                bytes = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
                gst_buffer_unmap(buffer, &map);
            }
        }
        const QByteArray type = contentTypeOf(gst_sample_get_caps(sample));
        gst_sample_unref(sample);
        QMutexLocker locker(&tap->lock);
        if (!tap->owner) return GST_FLOW_FLUSHING;
        RelayPipeline* owner = tap->owner;
        const quint64 run = tap->run;
        QMetaObject::invokeMethod(
            owner, [owner, run, bytes, type] { owner->deliver(run, type, bytes); },
            Qt::QueuedConnection);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, held, [](gpointer user) {
        delete static_cast<std::shared_ptr<Tap>*>(user);
    });
    gst_object_unref(sink);

    pipeline_ = pipeline;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        return false;
    }
    bus_.start();
    return true;
}

void RelayPipeline::deliver(quint64 run, const QByteArray& type, const QByteArray& bytes) {
    // What came before the end of a stream still goes out; a stopped run's bytes do not.
    if (run != run_) return;
    if (!formatSent_) {
        formatSent_ = true;
        Q_EMIT format(type);
    }
    if (!bytes.isEmpty()) Q_EMIT data(bytes);
}

void RelayPipeline::stop() {
    bus_.stop();
    if (tap_) {
        QMutexLocker locker(&tap_->lock);
        tap_->owner = nullptr;
    }
    tap_.reset();
    if (!pipeline_) return;
    GstElement* pipeline = pipeline_;
    pipeline_ = nullptr;
    // A stalled source can hold the state change for seconds: off this thread.
    gstreamer::teardown::retire(pipeline, {});
}

// On the owning thread, from the timer: errors and the end of the stream.
void RelayPipeline::watchBus() {
    if (!pipeline_) return;
    GstBus* bus = gst_element_get_bus(pipeline_);
    QString reason;
    while (GstMessage* message =
               gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            reason = QString::fromUtf8(error ? error->message : "error");
            if (error) g_error_free(error);
        } else {
            reason = QStringLiteral("end of stream");
        }
        gst_message_unref(message);
        if (!reason.isEmpty()) break;
    }
    gst_object_unref(bus);
    if (reason.isEmpty()) return;
    qCInfo(lcRelayPipeline) << "pipeline ended:" << reason;
    stop();
    Q_EMIT ended(reason);
}

}  // namespace cast
