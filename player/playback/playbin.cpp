#include "playbin.h"

#include "pipelineteardown.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcPlaybin, "zunoradio.playback.playbin")

namespace gstreamer {

namespace {
// The steps on the way to the first sound, traced for the playback benchmark.
enum TraceStep : unsigned {
    kTraceSource,      // the source is made and about to connect
    kTraceHeaders,     // the server's response headers arrived
    kTraceTypeFound,   // typefinding named the stream's format
    kTraceCompressed,  // the first compressed buffer reached the decoder
    kTraceDecoded,     // the first decoded buffer reached the cushion
    kTraceSink,        // the first buffer reached the audio sink
    kTracePlaying,     // the pipeline reached PLAYING
};
constexpr const char* kTraceNames[] = {"source",  "headers", "typefound", "compressed",
                                       "decoded", "sink",    "playing"};

// With ZUNO_PLAYBACK_TRACE set, the first moment of each step of every pipeline goes to
// standard output as "trace <step> <monotonic µs>". Read once; costs nothing when unset.
bool tracing() {
    static const bool on = qEnvironmentVariableIsSet("ZUNO_PLAYBACK_TRACE");
    return on;
}
}  // namespace

namespace {
std::shared_future<void>& preloadDone() {
    static std::shared_future<void> done;
    return done;
}

// A pulsesink held open (READY) from the plugins' loading on: every pulsesink of the process
// shares the sound server connection of one already open, so the first start's output opens
// without the connection's handshake (4-14 ms of its way to the first sound, measured). Only
// pulsesink: a sink that opens a device (alsasink) would hold the device itself. Let go after a
// pipeline's error (releaseWarmOutput), so that no later start shares a connection that failed.
std::mutex warmOutputLock;
GstElement* warmOutput = nullptr;

void warmTheOutput() {
    GstElement* sink = gst_element_factory_make("pulsesink", "zuno-warm-output");
    if (!sink) return;
    gst_object_ref_sink(sink);
    if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_SUCCESS) {
        gst_element_set_state(sink, GST_STATE_NULL);  // no sound server: nothing to share
        gst_object_unref(sink);
        return;
    }
    std::lock_guard<std::mutex> locker(warmOutputLock);
    std::swap(warmOutput, sink);
    if (sink) teardown::retire(sink, [] {});
}

// On a worker thread: loads the plugins on the way from an HTTP station to the first sound
// (the output and its probe of the sound server, the source, ICY, typefinding, MP3 and Vorbis),
// which the first start otherwise loads one by one as the pipeline gets to them (about 60 ms
// of its way to the first sound, measured). A plugin that is absent is left to the plugin
// check. Loading is thread-safe; a plugin loaded here is the one the pipeline uses.
void startPreload() {
    std::promise<void> promise;
    preloadDone() = promise.get_future().share();
    std::thread([promise = std::move(promise)]() mutable {
        for (const char* name : {"playback", "coreelements", "autodetect", "pulseaudio", "soup",
                                 "icydemux", "typefindfunctions", "audioparsers", "mpg123", "ogg",
                                 "vorbis", "volume", "audioconvert", "audioresample"})
            if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
        // decodebin matches the stream's format against every decodable factory's input
        // formats, read from the registry's text the first time each is asked (some 20 ms,
        // measured on the way to the first sound). Asked here once, they are ready.
        GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE,
                                                                 GST_RANK_MARGINAL);
        GstCaps* mp3 = gst_caps_from_string("audio/mpeg, mpegversion=(int)1, layer=(int)3");
        GList* matching = gst_element_factory_list_filter(factories, mp3, GST_PAD_SINK, FALSE);
        gst_plugin_feature_list_free(matching);
        gst_caps_unref(mp3);
        gst_plugin_feature_list_free(factories);
        promise.set_value();
        warmTheOutput();  // after: a sound server slow to answer holds nothing else back
    }).detach();
}

// Set by initialiseInBackground: the preload waits for preloadPlugins().
std::atomic<bool> preloadHeld{false};

void startPreloadOnce() {
    static std::once_flag started;
    std::call_once(started, startPreload);
}
}  // namespace

void preloadPlugins() {
    if (ensureInitialised()) startPreloadOnce();
}

void releaseWarmOutput() {
    GstElement* sink = nullptr;
    {
        std::lock_guard<std::mutex> locker(warmOutputLock);
        std::swap(warmOutput, sink);
    }
    if (sink) teardown::retire(sink, [] {});
}

bool pluginsPreloaded(int timeoutMs) {
    const std::shared_future<void>& done = preloadDone();
    return done.valid() &&
           done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

namespace {
// Shoutcast and Icecast titles come without a declared encoding, and many Chinese stations send
// theirs in GBK/GB18030. icydemux keeps a title that is valid UTF-8 and otherwise tries the
// encodings this variable names before falling back to Windows-1252, which turns Chinese into
// mojibake. GB18030 is a superset of GBK and GB2312. It is set before gst_init, so before any
// streaming thread that reads it exists; a value the user has set is kept.
void setTitleEncoding() {
    g_setenv("GST_ICY_TAG_ENCODING", "GB18030", FALSE);
}

// Every pipeline of this program plays or passes on sound only (playbin without its video flag,
// the recorder, the cast relay), yet at every start playbin pairs each decoder it knows with
// each sink it might use, video ones included: about 10 ms of every start's way to the first
// sound, measured, for the 280 video and image decoders and sinks on this system. They leave
// this process's registry. A station's video track is then left undecoded (a "missing plugin"
// line in the log) while its sound plays, and a stream with no sound at all fails as one that
// is no audio, as it should.
void forgetVideoDecodersAndSinks(GstRegistry* registry) {
    GList* factories = gst_registry_get_feature_list(registry, GST_TYPE_ELEMENT_FACTORY);
    for (GList* f = factories; f; f = f->next) {
        const gchar* klass = gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(f->data),
                                                              GST_ELEMENT_METADATA_KLASS);
        if (!klass || strstr(klass, "Audio")) continue;
        if ((strstr(klass, "Video") || strstr(klass, "Image")) &&
            (strstr(klass, "Decoder") || strstr(klass, "Sink")))
            gst_registry_remove_feature(registry, GST_PLUGIN_FEATURE(f->data));
    }
    gst_plugin_feature_list_free(factories);
}

// Runs on the streaming thread that asks, on the cushion's input. An allocation query waits in a
// queue behind the audio ahead of it, and while the pipeline stays paused for the cushion to fill
// that audio waits at the prerolled sink: a decoder that negotiates again after its first buffer
// (faad does, as soon as the sink asks to reconfigure) would stop there until the pipeline plays,
// with the cushion nearly empty. The output proposes nothing for allocation, so the answer given
// here at once, with no pool and no parameters, is the one the sink would give.
GstPadProbeReturn answerAllocationAtOnce(GstPad*, GstPadProbeInfo* info, gpointer) {
    return GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION
               ? GST_PAD_PROBE_HANDLED
               : GST_PAD_PROBE_OK;
}
}  // namespace

void initialiseInBackground() {
    // The environment changes here, on the calling thread, while no other thread reads it.
    setTitleEncoding();
    preloadHeld = true;
    std::thread([] { ensureInitialised(); }).detach();
}

bool ensureInitialised() {
    static const bool ok = [] {
        setTitleEncoding();
        GError* error = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &error);
        if (!started) {
            qCWarning(lcPlaybin) << "GStreamer did not start:" << (error ? error->message : "");
            g_clear_error(&error);
            return false;
        }
        // Decoders ahead of libav's: libav's plugin loads libav with its many libraries the first
        // time one of its decoders is made (about 14 MiB more resident memory, and some 100 ms
        // of the way to the first sound, measured on MP3 and on HLS AAC). avdec_mp3 shares
        // mpg123's rank and would win by its name; avdec_aac ranks above faad. faad decodes the
        // AAC stations send (LC, HE-AAC and HE-AACv2, as ADTS or in MP4); LATM stays libav's.
        const std::pair<const char*, int> ranks[] = {{"mpg123audiodec", GST_RANK_PRIMARY + 1},
                                                     {"faad", GST_RANK_PRIMARY + 1}};
        for (const auto& [name, rank] : ranks)
            if (GstElementFactory* factory = gst_element_factory_find(name)) {
                gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), guint(rank));
                gst_object_unref(factory);
            }
        // Typefinding calls every typefinder in the registry (rank only orders them) until one
        // is certain, and an MP3 stream behind icydemux is only "likely": so libav's own
        // typefinders (avtype_*, for game and old video containers no station sends) ran and
        // loaded libav, some runs and not others, even with mpg123 decoding (about 30 MiB more
        // resident memory, measured). They leave the registry of this process; the decoders
        // libav alone has (avdec_cook, avdec_wmav2) stay, and load libav only when a stream
        // needs them.
        GstRegistry* registry = gst_registry_get();
        GList* features = gst_registry_get_feature_list_by_plugin(registry, "libav");
        for (GList* f = features; f; f = f->next)
            if (GST_IS_TYPE_FIND_FACTORY(f->data))
                gst_registry_remove_feature(registry, GST_PLUGIN_FEATURE(f->data));
        gst_plugin_feature_list_free(features);
        forgetVideoDecodersAndSinks(registry);
        if (!preloadHeld) startPreloadOnce();
        return true;
    }();
    return ok;
}

qint64 monotonicNowUs() {
    return g_get_monotonic_time();
}

BusMessageEvent::BusMessageEvent(GstMessage* message, quint64 generation)
    : QEvent(eventType()), message_(gst_message_ref(message)), generation_(generation) {}

BusMessageEvent::~BusMessageEvent() {
    gst_message_unref(message_);
}

QEvent::Type BusMessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Shared between the pipeline's threads and the user-interface thread. The sync handler may
// still run on a streaming or libsoup thread while the Playbin is being destroyed, so the
// receiver is cleared under the lock first; GStreamer frees this through the handler's notify
// once no call of the handler can be running any more.
struct Playbin::Delivery {
    QMutex lock;
    QObject* receiver = nullptr;
    quint64 generation = 0;
    std::atomic<qint64> lastAudioUs{0};
    std::atomic<qint64> sinkOffsetNs{0};  // the output's ts-offset (onFirstAudio)
    // The cushion and the level it is to report (setCushionMinimumUs); the pipeline owns it.
    GstElement* cushion = nullptr;
    GstElement* pipeline = nullptr;
    std::atomic<qint64> cushionMinimumNs{0};
    std::atomic_bool inputEnded{false};
    // The owner's watch (setCushionWatch): what it waits for next, and the two levels.
    enum Watch { kNoWatch, kWatchLow, kWatchRefill };
    std::atomic<int> watch{kNoWatch};
    std::atomic<qint64> lowNs{0};
    std::atomic<qint64> refillNs{0};
    // The start watch (setStartWatch): the level to report, and when the first buffer came in.
    std::atomic<qint64> startLevelNs{0};
    std::atomic<qint64> firstInUs{0};
    std::atomic<qint64> leadingSilenceNs{0};  // dropped by dropLeadingSilence
    std::atomic<unsigned> traced{0};          // the trace steps already written
    Options options;
    // The decoder's input, for recording: the pad and the tap are set on the user-interface
    // thread or the thread that builds the decoder, and read on its streaming thread.
    QMutex tapLock;
    GstPad* decoderPad = nullptr;
    std::shared_ptr<StreamTap> tap;
    Delivery() = default;
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() {
        if (decoderPad) gst_object_unref(decoderPad);
    }
    // Any streaming thread: an application message to the owner, by the bus.
    void post(GstStructure* structure) {
        gst_element_post_message(pipeline,
                                 gst_message_new_application(GST_OBJECT(pipeline), structure));
    }
    void post(const char* name) { post(gst_structure_new_empty(name)); }
    // Any streaming thread: the watch moves from `from` to `to` once, and the owner hears of it.
    void crossed(int from, int to, const char* messageName) {
        if (watch.compare_exchange_strong(from, to)) post(messageName);
    }
    // Any thread: writes the step's first moment, once.
    void trace(TraceStep step) {
        if (!tracing()) return;
        const unsigned bit = 1u << step;
        if (traced.fetch_or(bit) & bit) return;
        std::printf("trace %s %lld\n", kTraceNames[step], static_cast<long long>(monotonicNowUs()));
        std::fflush(stdout);
    }
};

Playbin::Playbin(QObject* receiver, quint64 generation, const QString& uri, const Options& options)
    : generation_(generation), options_(options) {
    if (!ensureInitialised()) return;
    element_ = gst_element_factory_make("playbin", nullptr);
    if (!element_) {
        qCWarning(lcPlaybin) << "no playbin element";
        return;
    }
    gst_object_ref_sink(element_);
    // Audio only, with the volume in the pipeline: a video track (ASF, RealMedia) is never
    // decoded, which saves memory and CPU.
    constexpr guint kFlagAudio = 1u << 1, kFlagSoftVolume = 1u << 4;
    g_object_set(element_, "flags", kFlagAudio | kFlagSoftVolume, nullptr);
    g_object_set(element_, "uri", uri.toUtf8().constData(), nullptr);

    delivery_ = new Delivery;
    delivery_->receiver = receiver;
    delivery_->generation = generation;
    delivery_->options = options;
    g_signal_connect(element_, "source-setup", G_CALLBACK(&Playbin::onSourceSetup), delivery_);
    g_signal_connect(element_, "element-setup", G_CALLBACK(&Playbin::onElementSetup), delivery_);
    // The output: a queue of decoded audio, then the sink playbin would pick by itself. The
    // queue is the cushion the owner watches (bufferedUs); it holds up to kCushionLimitNs, and
    // the sink's probe tells when audio really reaches the output.
    constexpr guint64 kCushionLimitNs = 20 * GST_SECOND;
    GstElement* output = gst_bin_new("zuno-output");
    GstElement* queue = gst_element_factory_make("queue", "zuno-cushion");
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (queue && sink) {
        g_object_set(queue, "max-size-time", kCushionLimitNs, "max-size-bytes", 0u,
                     "max-size-buffers", 0u, nullptr);
        gst_bin_add_many(GST_BIN(output), queue, sink, nullptr);
        gst_element_link(queue, sink);
        GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
        gst_element_add_pad(output, gst_ghost_pad_new("sink", queueSink));
        // First, so that what it drops is neither counted nor traced.
        gst_pad_add_probe(
            queueSink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Playbin::dropLeadingSilence, delivery_, nullptr);
        gst_pad_add_probe(queueSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Playbin::onCushionEvent,
                          delivery_, nullptr);
        gst_pad_add_probe(queueSink, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &answerAllocationAtOnce,
                          nullptr, nullptr);
        gst_pad_add_probe(
            queueSink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Playbin::onCushionBuffer, delivery_, nullptr);
        delivery_->cushion = queue;
        delivery_->pipeline = element_;
        if (tracing())
            gst_pad_add_probe(
                queueSink,
                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                    static_cast<Delivery*>(data)->trace(kTraceDecoded);
                    return GST_PAD_PROBE_REMOVE;
                },
                delivery_, nullptr);
        gst_object_unref(queueSink);
        GstPad* queueSource = gst_element_get_static_pad(queue, "src");
        gst_pad_add_probe(
            queueSource,
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Playbin::onCushionOutput, delivery_, nullptr);
        gst_object_unref(queueSource);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Playbin::onFirstAudio, delivery_, nullptr);
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Playbin::onAudioData, delivery_, nullptr);
        gst_object_unref(pad);
        cushion_ = queue;
        g_object_set(element_, "audio-sink", output, nullptr);
    } else {
        qCWarning(lcPlaybin) << "no queue or audio sink element";
        if (queue) gst_object_unref(queue);
        if (sink) gst_object_unref(sink);
        gst_object_unref(output);
    }
    GstBus* bus = gst_element_get_bus(element_);
    gst_bus_set_sync_handler(bus, &Playbin::onBusMessage, delivery_,
                             [](gpointer data) { delete static_cast<Delivery*>(data); });
    gst_object_unref(bus);
}

// Runs on the user-interface thread and returns at once. Everything that leads from the
// pipeline to its owner is cut here: the bus handler delivers no more messages (the owner also
// drops those already posted, by their generation) and the tap takes no more buffers. The
// pipeline is muted, so what it still plays until it stops is not heard over the next one. The
// state change to NULL, which joins the streaming threads, runs on the teardown worker; only
// then are the handlers and delivery_ (which the probes still read until then) freed.
Playbin::~Playbin() {
    if (!element_) return;
    {
        QMutexLocker locker(&delivery_->lock);
        delivery_->receiver = nullptr;
    }
    {
        QMutexLocker locker(&delivery_->tapLock);
        delivery_->tap.reset();
    }
    g_object_set(element_, "mute", TRUE, nullptr);
    Delivery* delivery = delivery_;
    GstElement* element = element_;
    teardown::retire(element, [element, delivery] {
        // On the teardown worker, after the state change to NULL.
        g_signal_handlers_disconnect_by_data(element, delivery);
        GstBus* bus = gst_element_get_bus(element);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);  // frees delivery
        gst_object_unref(bus);
    });
}

qint64 Playbin::bufferedUs() const {
    if (!cushion_) return 0;
    guint64 level = 0;
    g_object_get(cushion_, "current-level-time", &level, nullptr);
    return qint64(level / 1000);
}

void Playbin::setCushionMinimumUs(qint64 us) {
    if (delivery_) delivery_->cushionMinimumNs = std::max<qint64>(us, 0) * 1000;
}

void Playbin::setCushionWatch(qint64 lowUs, qint64 refillUs) {
    if (!delivery_) return;
    delivery_->lowNs = std::max<qint64>(lowUs, 0) * 1000;
    delivery_->refillNs = std::max<qint64>(refillUs, 0) * 1000;
    delivery_->watch = lowUs > 0 ? Delivery::kWatchLow : Delivery::kNoWatch;
}

void Playbin::setStartWatch(qint64 levelUs) {
    if (!delivery_) return;
    delivery_->firstInUs = 0;
    delivery_->startLevelNs = std::max<qint64>(levelUs, 0) * 1000;
}

void Playbin::setTap(std::shared_ptr<StreamTap> tap) {
    if (!delivery_) return;
    QMutexLocker locker(&delivery_->tapLock);
    delivery_->tap = std::move(tap);
}

GstCaps* Playbin::compressedCaps() const {
    if (!delivery_) return nullptr;
    QMutexLocker locker(&delivery_->tapLock);
    return delivery_->decoderPad ? gst_pad_get_current_caps(delivery_->decoderPad) : nullptr;
}

bool Playbin::inputEnded() const {
    return delivery_ && delivery_->inputEnded.load();
}

qint64 Playbin::leadingSilenceDroppedUs() const {
    return delivery_ ? delivery_->leadingSilenceNs.load() / 1000 : 0;
}

GstStateChangeReturn Playbin::setState(GstState state) {
    if (!element_) return GST_STATE_CHANGE_FAILURE;
    return gst_element_set_state(element_, state);
}

qint64 Playbin::lastAudioUs() const {
    return delivery_ ? delivery_->lastAudioUs.load(std::memory_order_relaxed) : 0;
}

void Playbin::setVolume(double linear) {
    if (element_) g_object_set(element_, "volume", linear, nullptr);
}

bool Playbin::hasDuration() const {
    gint64 duration = 0;
    return element_ && gst_element_query_duration(element_, GST_FORMAT_TIME, &duration) &&
           duration > 0;
}

// Runs on the audio sink's streaming thread for every buffer: a clock read and an atomic
// store. Audio only counts while the sink plays and when it is not more than kLateNs behind its
// time: a sink that gets its data too late drops or skips it, and the output stays silent while
// buffers keep coming. delivery_ outlives it: the teardown worker stops the pipeline (joining
// that thread) before the bus handler's notify frees it.
GstPadProbeReturn Playbin::onAudioData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    constexpr GstClockTime kLateNs = GST_SECOND;
    static_cast<Delivery*>(data)->trace(kTraceSink);
    GstElement* sink = gst_pad_get_parent_element(pad);
    if (!sink) return GST_PAD_PROBE_OK;
    const bool playing = GST_STATE(sink) == GST_STATE_PLAYING;
    const GstClockTime now =
        playing ? gst_element_get_current_running_time(sink) : GST_CLOCK_TIME_NONE;
    gst_object_unref(sink);
    if (!playing) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                            ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                            : GST_PAD_PROBE_INFO_BUFFER(info);
    bool onTime = true;
    if (buffer && GST_CLOCK_TIME_IS_VALID(now) && GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            GstClockTime end = GST_BUFFER_PTS(buffer);
            if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
            const GstClockTime due = gst_segment_to_running_time(segment, GST_FORMAT_TIME, end);
            const qint64 offset = static_cast<Delivery*>(data)->sinkOffsetNs.load();
            onTime = !GST_CLOCK_TIME_IS_VALID(due) ||
                     qint64(due) + offset + qint64(kLateNs) >= qint64(now);
            gst_event_unref(event);
        }
    }
    if (onTime)
        static_cast<Delivery*>(data)->lastAudioUs.store(monotonicNowUs(),
                                                        std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// Runs on the audio sink's streaming thread, once, for the first buffer (during preroll). Some
// streams begin later than their segment: MPEG-TS from ffmpeg (HLS) starts 0.7 s after it, and
// the sink would hold the first sound back that long, in silence. The sink plays the first
// buffer at once instead and keeps the same distance for everything after it.
GstPadProbeReturn Playbin::onFirstAudio(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    constexpr GstClockTime kAlignFromNs = 20 * GST_MSECOND;
    GstBuffer* buffer = (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                            ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                            : GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_REMOVE;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return GST_PAD_PROBE_REMOVE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime start =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    if (!GST_CLOCK_TIME_IS_VALID(start) || start < kAlignFromNs) return GST_PAD_PROBE_REMOVE;
    if (GstElement* sink = gst_pad_get_parent_element(pad)) {
        static_cast<Delivery*>(data)->sinkOffsetNs = -qint64(start);
        g_object_set(sink, "ts-offset", -gint64(start), nullptr);
        gst_object_unref(sink);
    }
    return GST_PAD_PROBE_REMOVE;
}

// Runs on the decoder's streaming thread for every buffer entering the cushion: relaxed loads
// while no minimum is asked for and the owner waits for no refill and no start level.
GstPadProbeReturn Playbin::onCushionBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    const qint64 minimumNs = delivery->cushionMinimumNs.load(std::memory_order_relaxed);
    const bool refilling =
        delivery->watch.load(std::memory_order_relaxed) == Delivery::kWatchRefill;
    const qint64 startNs = delivery->startLevelNs.load(std::memory_order_relaxed);
    if (minimumNs <= 0 && !refilling && startNs <= 0) return GST_PAD_PROBE_OK;
    guint64 levelNs = 0;
    g_object_get(delivery->cushion, "current-level-time", &levelNs, nullptr);
    // The buffer on its way in counts too.
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (GST_BUFFER_DURATION_IS_VALID(buffer)) levelNs += GST_BUFFER_DURATION(buffer);
    }
    if (refilling && qint64(levelNs) >= delivery->refillNs.load())
        delivery->crossed(Delivery::kWatchRefill, Delivery::kWatchLow,
                          cushionRefilledMessageName());
    if (startNs > 0) {
        const qint64 nowUs = monotonicNowUs();
        qint64 none = 0;
        delivery->firstInUs.compare_exchange_strong(none, nowUs);
        qint64 expected = startNs;
        if (qint64(levelNs) >= startNs &&
            delivery->startLevelNs.compare_exchange_strong(expected, 0))
            delivery->post(gst_structure_new(cushionReachedMessageName(), "filling-us",
                                             G_TYPE_INT64,
                                             gint64(nowUs - delivery->firstInUs.load()), nullptr));
    }
    if (minimumNs <= 0 || qint64(levelNs) < minimumNs) return GST_PAD_PROBE_OK;
    qint64 expected = minimumNs;
    if (delivery->cushionMinimumNs.compare_exchange_strong(expected, 0))
        delivery->post(cushionReadyMessageName());
    return GST_PAD_PROBE_OK;
}

// Runs on the decoder's streaming thread for the buffers entering the cushion until the first
// that holds sound: drops those that are digital silence (every byte zero), up to
// kLeadingSilenceLimitNs. An MP3 decoder that joins a live stream mid-way, as every listener of
// a station does, mutes its first frames while its bit reservoir fills (mpg123: two frames, 52
// ms); played, they only hold back the first sound. The sink plays the first buffer that passes
// at once, whatever its time (onFirstAudio). A station that sends silence loses no more than the
// limit of it.
GstPadProbeReturn Playbin::dropLeadingSilence(GstPad*, GstPadProbeInfo* info, gpointer data) {
    constexpr qint64 kLeadingSilenceLimitNs = 200 * GST_MSECOND;
    auto* delivery = static_cast<Delivery*>(data);
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_REMOVE;  // a list
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const qint64 droppedNs = delivery->leadingSilenceNs.load(std::memory_order_relaxed);
    if (!buffer || !GST_BUFFER_DURATION_IS_VALID(buffer) ||
        droppedNs + qint64(GST_BUFFER_DURATION(buffer)) > kLeadingSilenceLimitNs)
        return GST_PAD_PROBE_REMOVE;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_REMOVE;
    const bool silent =
        map.size > 0 && map.data[0] == 0 && std::memcmp(map.data, map.data + 1, map.size - 1) == 0;
    gst_buffer_unmap(buffer, &map);
    if (!silent) return GST_PAD_PROBE_REMOVE;
    delivery->leadingSilenceNs.store(droppedNs + qint64(GST_BUFFER_DURATION(buffer)),
                                     std::memory_order_relaxed);
    return GST_PAD_PROBE_DROP;
}

// Runs on the decoder's streaming thread for every event entering the cushion.
GstPadProbeReturn Playbin::onCushionEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    auto* delivery = static_cast<Delivery*>(data);
    delivery->inputEnded = true;
    // Nothing more comes: what the cushion holds is all there is to play.
    delivery->crossed(Delivery::kWatchRefill, Delivery::kWatchLow, cushionRefilledMessageName());
    return GST_PAD_PROBE_OK;
}

// Runs on the cushion's streaming thread for every buffer leaving it for the output: a relaxed
// load unless the owner waits for the cushion to run low.
GstPadProbeReturn Playbin::onCushionOutput(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    if (delivery->watch.load(std::memory_order_relaxed) != Delivery::kWatchLow)
        return GST_PAD_PROBE_OK;
    guint64 levelNs = 0;
    g_object_get(delivery->cushion, "current-level-time", &levelNs, nullptr);
    if (qint64(levelNs) < delivery->lowNs.load())
        delivery->crossed(Delivery::kWatchLow, Delivery::kWatchRefill, cushionLowMessageName());
    return GST_PAD_PROBE_OK;
}

// Runs on the thread that adds the element (the user-interface thread or a streaming thread
// while decodebin plugs its chain), for every element of playbin and its bins. The audio
// decoder's input is the parsed compressed stream a recording writes as it is.
void Playbin::onElementSetup(GstElement*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    // The network queue need not measure its fill for messages nobody reads (see onBusMessage).
    if (factory && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "queue2"))
        g_object_set(element, "use-buffering", FALSE, nullptr);
    if (tracing() && factory &&
        g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "typefind"))
        g_signal_connect(element, "have-type",
                         G_CALLBACK(+[](GstElement*, guint, GstCaps*, gpointer delivery) {
                             static_cast<Delivery*>(delivery)->trace(kTraceTypeFound);
                         }),
                         data);
    const gchar* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !strstr(klass, "Decoder") || !strstr(klass, "Audio")) return;
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    if (!pad) return;
    auto* delivery = static_cast<Delivery*>(data);
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &Playbin::onCompressedData, delivery, nullptr);
    QMutexLocker locker(&delivery->tapLock);
    if (delivery->decoderPad) gst_object_unref(delivery->decoderPad);
    delivery->decoderPad = pad;
}

// Runs on the decoder's streaming thread for every buffer: nothing but a locked look while no
// recording taps the stream.
GstPadProbeReturn Playbin::onCompressedData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    delivery->trace(kTraceCompressed);
    std::shared_ptr<StreamTap> tap;
    {
        QMutexLocker locker(&delivery->tapLock);
        tap = delivery->tap;
    }
    if (!tap) return GST_PAD_PROBE_OK;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            tap->push(delivery->generation, caps, gst_buffer_list_get(list, i));
    } else {
        tap->push(delivery->generation, caps, GST_PAD_PROBE_INFO_BUFFER(info));
    }
    gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

const char* Playbin::sourceSetupMessageName() {
    return "zuno-source-setup";
}

const char* Playbin::cushionReadyMessageName() {
    return "zuno-cushion-ready";
}

const char* Playbin::cushionLowMessageName() {
    return "zuno-cushion-low";
}

const char* Playbin::cushionReachedMessageName() {
    return "zuno-cushion-reached";
}

const char* Playbin::cushionRefilledMessageName() {
    return "zuno-cushion-refilled";
}

// Runs on the thread that builds the source: the user-interface thread for most addresses,
// a streaming thread for sources made later (HLS fragments).
//
// The HTTP source is not live. A live source (is-live) started sound about 0.3 s sooner, but
// its pipeline keeps no cushion: a server sending at 99 % of the bitrate (its clock a little
// slower than the sound card's, common with real stations) fell behind by 10 ms a second, and
// once its buffers came later than their time the sink dropped them, leaving 25-36 s of
// silence under "正在播放...". Not live, the owner pauses while the cushion refills instead.
void Playbin::onSourceSetup(GstElement* playbin, GstElement* source, gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    delivery->trace(kTraceSource);
    GstElementFactory* factory = gst_element_get_factory(source);
    const bool http =
        factory &&
        g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "souphttpsrc");
    if (http) {
        if (!delivery->options.userAgent.isEmpty())
            g_object_set(source, "user-agent", delivery->options.userAgent.constData(), nullptr);
        if (!delivery->options.pragma.isEmpty()) {
            GstStructure* headers =
                gst_structure_new("extra-headers", "Pragma", G_TYPE_STRING,
                                  delivery->options.pragma.constData(), nullptr);
            g_object_set(source, "extra-headers", headers, nullptr);
            gst_structure_free(headers);
        }
    }
    gst_element_post_message(
        playbin, gst_message_new_application(GST_OBJECT(playbin),
                                             gst_structure_new_empty(sourceSetupMessageName())));
}

// Runs on whichever thread posted the message (streaming threads, libsoup's thread, or the
// user-interface thread itself): hand it over and drop it from the bus. A sync handler that
// answers GST_BUS_DROP owns the message and must unref it; each message holds a reference to
// the element that posted it, so a message kept here kept its whole pipeline alive (every
// pipeline of every start and reconnect stayed in memory until the program ended).
GstBusSyncReply Playbin::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    // The network queue's fill level, posted whenever its percentage moves (some 30 times a
    // second while a stream plays): the start cushion is ours, and nothing here reads them,
    // so they never wake the user-interface thread.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_BUFFERING) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    if (tracing()) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && structure &&
            gst_structure_has_name(structure, "http-headers"))
            delivery->trace(kTraceHeaders);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
            GST_IS_PIPELINE(GST_MESSAGE_SRC(message))) {
            GstState state = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING) delivery->trace(kTracePlaying);
        }
    }
    {
        QMutexLocker locker(&delivery->lock);
        if (delivery->receiver)
            QCoreApplication::postEvent(delivery->receiver,
                                        new BusMessageEvent(message, delivery->generation));
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace gstreamer
