#include "recorder.h"

#include "pipelineteardown.h"
#include "recordingname.h"
#include "streamplayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcRecorder, "zunoradio.playback.recorder")

namespace {

// What a compressed stream becomes in a file: its parser, for the Ogg codecs the muxer, and
// the caps the file takes (AAC from an MPEG-TS or MP4 stream is written with ADTS headers).
struct Format {
    const char* parser;
    const char* muxer = nullptr;
    const char* fileCaps = nullptr;
    QString extension;
};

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

QEvent::Type feedEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// From the tap to the user-interface thread: the window's length is written (`complete`), or
// the station's format changed after a reconnect.
class FeedEvent : public QEvent {
public:
    FeedEvent(quint64 recording, bool complete)
        : QEvent(feedEventType()), recording(recording), complete(complete) {}
    const quint64 recording;
    const bool complete;
};

}  // namespace

// Shared between the recording pipeline's threads, the teardown worker and the user-interface
// thread; freed by the bus handler's notify once no call of the handler can run any more (as in
// Playbin).
struct Recorder::BusLink {
    QMutex lock;
    QObject* receiver = nullptr;
    quint64 generation = 0;
    bool awaited = false;  // end-of-stream sent, not yet at the bus (under Unsettled's lock)
};

namespace {

// The recordings of the process whose end-of-stream is on its way to their files: the end of
// the program waits for them (Recorder::waitForFiles, and the teardown worker for those of a
// recorder that went away).
struct Unsettled {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
Unsettled& unsettled() {
    static auto* const all = new Unsettled;  // also used by threads left at exit
    return *all;
}

template <typename Link>
void await(Link* link) {
    Unsettled& u = unsettled();
    std::lock_guard guard(u.lock);
    if (link->awaited) return;
    link->awaited = true;
    ++u.count;
}

// Any thread: the end-of-stream arrived, or is given up.
template <typename Link>
void settle(Link* link) {
    Unsettled& u = unsettled();
    std::lock_guard guard(u.lock);
    if (!link->awaited) return;
    link->awaited = false;
    --u.count;
    u.changed.notify_all();
}

// Hands a recording's pipeline over to the teardown worker, which stops and frees it off the
// user-interface thread (the file sink closes the file then) and clears its bus handler, which
// frees the link. `settle` runs on the worker before the pipeline is stopped, `after` once it
// is.
void retirePipeline(GstElement* pipeline, std::function<void()> settle = {},
                    std::function<void()> after = {}) {
    gstreamer::teardown::retire(
        pipeline,
        [pipeline, after = std::move(after)] {
            GstBus* bus = gst_element_get_bus(pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            if (after) after();
        },
        std::move(settle));
}

// A file without a single audio buffer (a disk full from the start, a stop before the window's
// first second) is no recording.
bool removeIfEmpty(const QString& path, bool wroteAudio) {
    if (wroteAudio && QFileInfo(path).size() > 0) return false;
    QFile::remove(path);
    return true;
}

}  // namespace

// The tap: runs on the decoder's streaming thread of whichever pipeline plays the station.
// It never waits: the recording's appsrc queues, and drops what does not fit.
class Recorder::Feed : public gstreamer::StreamTap {
public:
    Feed(QObject* owner, quint64 recording, Window window)
        : owner_(owner), recording_(recording), window_(window), fromUs_(window.fromUs) {}
    ~Feed() override {
        if (source_) gst_object_unref(source_);
        if (caps_) gst_caps_unref(caps_);
        dropHeld();
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // User-interface thread: the file's pipeline is ready (its header packets are in). What was
    // held and falls in the window goes first, before any later buffer.
    void attach(GstElement* source, GstCaps* caps) {
        QMutexLocker locker(&lock_);
        if (closed_) return;
        source_ = GST_ELEMENT(gst_object_ref(source));
        caps_ = gst_caps_ref(caps);
        // Ogg counts Vorbis in samples at the stream's rate and Opus at 48 kHz.
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int rate = 0;
        if (gst_structure_has_name(s, "audio/x-opus"))
            granuleRate_ = 48000;
        else if (gst_structure_has_name(s, "audio/x-vorbis") &&
                 gst_structure_get_int(s, "rate", &rate) && rate > 0)
            granuleRate_ = guint64(rate);
        if (live_) flush();
    }

    void push(quint64 generation, GstCaps* caps, GstBuffer* buffer) override {
        // The header packets went first, from the caps; a reconnect sends them again.
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) return;
        QMutexLocker locker(&lock_);
        if (closed_) return;
        if (!window_.isSet()) {
            if (source_) write(generation, caps, buffer);
            return;
        }
        admit(generation, caps, buffer, g_get_monotonic_time());
    }

    // No buffer goes to the file after this returns.
    void close() {
        {
            QMutexLocker ownerLocker(&ownerLock_);
            owner_ = nullptr;
        }
        QMutexLocker locker(&lock_);
        closed_ = true;
        if (source_) gst_object_unref(source_);
        source_ = nullptr;
        dropHeld();
    }

    qint64 recordedNs() const { return recordedNs_.load(std::memory_order_relaxed); }
    bool wroteAudio() const { return wrote_.load(std::memory_order_relaxed); }

private:
    struct Held {
        quint64 generation;
        GstCaps* caps;
        GstBuffer* buffer;
    };
    // A burst faster than this much over two seconds is not live yet (1.15 times real time).
    static constexpr qint64 kJitterUs = 300000;
    static constexpr qint64 kSettleUs = 2000000;
    // Held audio beyond this is taken as it is: a stream that never settles is still recorded.
    static constexpr qint64 kMaxHeldUs = 40000000;

    static qint64 nowUs() { return g_get_monotonic_time(); }
    static qint64 startUs(GstBuffer* b) { return qint64(GST_BUFFER_PTS(b) / 1000); }
    static qint64 durationUs(GstBuffer* b) {
        return GST_BUFFER_DURATION_IS_VALID(b) ? qint64(GST_BUFFER_DURATION(b) / 1000) : 0;
    }

    void dropHeld() {
        for (const Held& h : held_) {
            gst_caps_unref(h.caps);
            gst_buffer_unref(h.buffer);
        }
        held_.clear();
        heldUs_ = 0;
    }

    // Window recordings: every buffer waits here until the stream's arrival has settled, and
    // until the file exists; then each is written or dropped by its broadcast time.
    void admit(quint64 generation, GstCaps* caps, GstBuffer* buffer, qint64 nowUs) {
        if (complete_) return;
        if (generation != gateGeneration_) {
            // A new pipeline: its timestamps start afresh and a reconnect brings a burst of its
            // own; the file goes on from the broadcast time where it ended.
            if (gateGeneration_ != 0 && !held_.empty() && live_) flush();
            gateGeneration_ = generation;
            live_ = false;
            offsetKnown_ = false;
            settled_ = false;
            if (writtenEndUs_) fromUs_ = std::max(fromUs_, *writtenEndUs_);
        }
        if (GST_BUFFER_PTS_IS_VALID(buffer)) {
            // Arrival minus the end of its audio: smallest for the live edge, larger for every
            // buffer of a burst, which came early.
            const qint64 endUs = startUs(buffer) + durationUs(buffer);
            const qint64 offset = nowUs - endUs;
            if (!offsetKnown_ || offset < referenceUs_ - kJitterUs) {
                referenceUs_ = offset;
                referenceAtUs_ = nowUs;
                referenceEndUs_ = endUs;
            }
            if (!offsetKnown_ || offset < offsetUs_) offsetUs_ = offset;
            offsetKnown_ = true;
            // Live: for two seconds the audio came as fast as it plays, no faster. A pause in
            // the middle of a burst (a busy machine) is no proof: the audio did not go on.
            settled_ = nowUs - referenceAtUs_ >= kSettleUs &&
                       endUs - referenceEndUs_ >= kSettleUs - kJitterUs;
        }
        held_.push_back({generation, gst_caps_ref(caps), gst_buffer_ref(buffer)});
        heldUs_ += durationUs(buffer);
        if (!live_) {
            if (!offsetKnown_) return;
            if (!settled_ && heldUs_ < kMaxHeldUs) return;
            live_ = true;
        }
        if (source_) flush();
    }

    void flush() {
        const qint64 endUs = window_.fromUs + window_.lengthUs;
        while (!held_.empty() && !complete_) {
            const Held h = held_.front();
            held_.pop_front();
            heldUs_ -= durationUs(h.buffer);
            if (GST_BUFFER_PTS_IS_VALID(h.buffer) && h.generation == gateGeneration_) {
                const qint64 at = startUs(h.buffer) + offsetUs_;
                const qint64 middle = at + durationUs(h.buffer) / 2;
                if (middle >= endUs) {
                    complete_ = true;
                    QMutexLocker ownerLocker(&ownerLock_);
                    if (owner_)
                        QCoreApplication::postEvent(owner_, new FeedEvent(recording_, true));
                } else if (middle < fromUs_) {
                    ++dropped_;
                } else {
                    // Where the file starts against the window, for a report of a late start.
                    if (!writtenEndUs_)
                        qCInfo(lcRecorder)
                            << "the window's audio starts" << (at - fromUs_) / 1000
                            << "ms after its start by the broadcast clock;" << dropped_
                            << "earlier buffers left out; decided"
                            << (nowUs() - window_.fromUs) / 1000 << "ms after the start";
                    write(h.generation, h.caps, h.buffer);
                    writtenEndUs_ = at + durationUs(h.buffer);
                }
            } else if (writtenEndUs_ && h.generation == gateGeneration_) {
                write(h.generation, h.caps, h.buffer);  // no time of its own: it follows
            }
            gst_caps_unref(h.caps);
            gst_buffer_unref(h.buffer);
        }
        if (complete_) dropHeld();
    }

    void write(quint64 generation, GstCaps* caps, GstBuffer* buffer) {
        if (!source_) return;
        if (generation != generation_) {
            // A new pipeline (a reconnect, or the first buffer): its timestamps start afresh,
            // so they are moved to go on where the file ends.
            if (generation_ != 0 && !sameFormat(caps_, caps)) {
                gst_object_unref(source_);
                source_ = nullptr;
                QMutexLocker ownerLocker(&ownerLock_);
                if (owner_) QCoreApplication::postEvent(owner_, new FeedEvent(recording_, false));
                return;
            }
            generation_ = generation;
            shiftKnown_ = false;
        }
        GstBuffer* copy = gst_buffer_copy(buffer);  // shares the memory, not the timestamps
        const GstClockTime pts = GST_BUFFER_PTS(copy);
        qint64 at = next_;
        if (GST_CLOCK_TIME_IS_VALID(pts)) {
            if (!shiftKnown_) {
                shift_ = next_ - qint64(pts);
                shiftKnown_ = true;
            }
            at = std::max<qint64>(0, qint64(pts) + shift_);
        }
        GST_BUFFER_PTS(copy) = GstClockTime(at);
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        // Ogg granule positions are the station's own, and a reconnect starts them elsewhere:
        // they follow the moved timestamps. The parser holds back packets without one.
        GST_BUFFER_OFFSET(copy) = GST_BUFFER_OFFSET_NONE;
        GST_BUFFER_OFFSET_END(copy) = GST_BUFFER_OFFSET_NONE;
        if (granuleRate_ > 0 && GST_BUFFER_DURATION_IS_VALID(copy)) {
            GST_BUFFER_OFFSET(copy) = gst_util_uint64_scale(guint64(at), granuleRate_, GST_SECOND);
            GST_BUFFER_OFFSET_END(copy) = gst_util_uint64_scale(
                guint64(at) + GST_BUFFER_DURATION(copy), granuleRate_, GST_SECOND);
        }
        if (GST_BUFFER_DURATION_IS_VALID(copy))
            next_ = std::max(next_, at + qint64(GST_BUFFER_DURATION(copy)));
        recordedNs_.store(next_, std::memory_order_relaxed);
        wrote_.store(true, std::memory_order_relaxed);
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(source_, "push-buffer", copy, &ret);
        gst_buffer_unref(copy);
    }

    QMutex lock_;
    GstElement* source_ = nullptr;
    GstCaps* caps_ = nullptr;
    bool closed_ = false;
    QMutex ownerLock_;
    QObject* owner_;
    const quint64 recording_;
    quint64 generation_ = 0;
    bool shiftKnown_ = false;
    qint64 shift_ = 0;
    qint64 next_ = 0;
    guint64 granuleRate_ = 0;  // Vorbis and Opus: granules a second
    std::atomic<qint64> recordedNs_{0};
    std::atomic_bool wrote_{false};

    // The window's gate (all in microseconds, the monotonic clock).
    const Window window_;
    qint64 fromUs_;  // moved on after a reconnect, to where the file's broadcast time ends
    std::deque<Held> held_;
    qint64 heldUs_ = 0;
    quint64 gateGeneration_ = 0;
    bool live_ = false;
    bool complete_ = false;
    bool offsetKnown_ = false;
    qint64 offsetUs_ = 0;        // the live edge: broadcast time = timestamp + this
    qint64 referenceUs_ = 0;     // the offset when arrival last ran ahead of real time
    qint64 referenceAtUs_ = 0;   // and when
    qint64 referenceEndUs_ = 0;  // and where the audio ended then
    bool settled_ = false;
    std::optional<qint64> writtenEndUs_;
    int dropped_ = 0;  // buffers before the window, for the log
};

Recorder::Recorder(QObject* parent) : QObject(parent) {}

// Nobody is told any more (the windows go at the same time). The files are finished on the
// teardown worker: it waits there for each end-of-stream (bounded), then closes the file.
Recorder::~Recorder() {
    blockSignals(true);
    if (pipeline_) end(End::Stopped);
    for (const Finishing& f : finishing_) {
        {
            QMutexLocker locker(&f.link->lock);
            f.link->receiver = nullptr;
        }
        BusLink* link = f.link;
        retirePipeline(
            f.pipeline,
            [link] {
                // On the teardown worker; the link lives until the pipeline's bus handler goes.
                Unsettled& u = unsettled();
                std::unique_lock locker(u.lock);
                u.changed.wait_for(locker, std::chrono::milliseconds(kExitWaitMs),
                                   [link] { return !link->awaited; });
                locker.unlock();
                settle(link);
            },
            [path = f.path, wroteAudio = f.wroteAudio] { removeIfEmpty(path, wroteAudio); });
    }
    finishing_.clear();
    dropHold();
}

bool Recorder::waitForFiles(int ms) {
    Unsettled& u = unsettled();
    std::unique_lock locker(u.lock);
    return u.changed.wait_for(locker, std::chrono::milliseconds(ms), [&u] { return u.count == 0; });
}

qint64 Recorder::recordedMs() const {
    return feed_ ? feed_->recordedNs() / 1000000 : endedMs_;
}

void Recorder::hold(StreamPlayer& engine, const Window& window) {
    if (pipeline_) end(End::Stopped);
    dropHold();
    if (!window.isSet()) return;
    feed_ = std::make_shared<Feed>(this, ++generation_, window);
    heldEngine_ = &engine;
    engine.setTap(feed_);
}

void Recorder::dropHold() {
    if (!heldEngine_ && (pipeline_ || !feed_)) return;
    if (heldEngine_) heldEngine_->setTap(nullptr);
    heldEngine_.clear();
    if (!pipeline_ && feed_) {
        feed_->close();
        feed_.reset();
    }
}

bool Recorder::start(StreamPlayer& engine, const QString& station, const Window& window) {
    lastError_.clear();
    if (pipeline_) end(End::Stopped);
    // What hold() took serves this recording only if it tapped this engine for this window.
    std::shared_ptr<Feed> held;
    if (feed_ && heldEngine_ == &engine && window.isSet()) held = feed_;
    if (!held) dropHold();
    heldEngine_.clear();
    endedMs_ = 0;
    const auto refuse = [&] {
        if (held) {
            engine.setTap(nullptr);
            held->close();
            feed_.reset();
        }
        return false;
    };
    GstCaps* caps = engine.compressedCaps();
    if (!caps) {
        lastError_ = QStringLiteral("没有正在播放的电台，无法录音。");
        return refuse();
    }
    const std::optional<Format> format = formatFor(caps);
    if (!format) {
        gchar* text = gst_caps_to_string(caps);
        qCInfo(lcRecorder) << "cannot record" << text;
        g_free(text);
        gst_caps_unref(caps);
        lastError_ = QStringLiteral("这个电台的音频格式不能录音。");
        return refuse();
    }
    const QString folder = recording::folder();
    const QString path =
        recording::createFile(folder, station, QDateTime::currentDateTime(), format->extension);
    if (path.isEmpty()) {
        gst_caps_unref(caps);
        qCWarning(lcRecorder) << "cannot create a recording in" << folder;
        lastError_ = QStringLiteral("无法在“%1”中建立录音文件，录音没有开始。").arg(folder);
        return refuse();
    }

    GstElement* pipeline = gst_pipeline_new("zuno-recording");
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* parser = gst_element_factory_make(format->parser, nullptr);
    GstElement* filter =
        format->fileCaps ? gst_element_factory_make("capsfilter", nullptr) : nullptr;
    GstElement* muxer = format->muxer ? gst_element_factory_make(format->muxer, nullptr) : nullptr;
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    const bool made =
        source && parser && sink && (!format->fileCaps || filter) && (!format->muxer || muxer);
    if (made) {
        // Not live and never blocking: up to 4 MiB wait for the disk, then new buffers are
        // dropped (a gap in the file, never in the sound).
        constexpr guint64 kQueueBytes = 4 * 1024 * 1024;
        constexpr int kDropNew = 1;  // GST_APP_LEAKY_TYPE_UPSTREAM
        g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block",
                     FALSE, "max-bytes", kQueueBytes, "leaky-type", kDropNew, nullptr);
        // Unbuffered: every buffer is on disk once written, so a full disk loses nothing
        // that was reported written and a crash keeps what came.
        constexpr int kUnbuffered = 2;
        g_object_set(sink, "location", path.toUtf8().constData(), "buffer-mode", kUnbuffered,
                     "sync", FALSE, "async", FALSE, nullptr);
        if (filter) {
            GstCaps* fileCaps = gst_caps_from_string(format->fileCaps);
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
        if (!linked) qCWarning(lcRecorder) << "cannot link the recording for" << format->parser;
        if (!linked) {
            gst_object_unref(gst_object_ref_sink(pipeline));
            pipeline = nullptr;
        }
    } else {
        qCWarning(lcRecorder) << "missing element for recording:" << format->parser;
        for (GstElement* e : {source, parser, filter, muxer, sink})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(pipeline));
        pipeline = nullptr;
    }
    if (!pipeline) {
        gst_caps_unref(caps);
        QFile::remove(path);
        lastError_ = QStringLiteral("缺少录音所需的GStreamer组件，录音没有开始。");
        return refuse();
    }

    link_ = new BusLink;
    link_->receiver = this;
    link_->generation = held ? generation_ : ++generation_;
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &Recorder::onBusMessage, link_,
                             [](gpointer data) { delete static_cast<BusLink*>(data); });
    gst_object_unref(bus);
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(pipeline));
    source_ = source;
    path_ = path;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCWarning(lcRecorder) << "the recording pipeline did not start";
        {
            QMutexLocker locker(&link_->lock);
            link_->receiver = nullptr;
        }
        retirePipeline(pipeline_);
        pipeline_ = nullptr;
        source_ = nullptr;
        link_ = nullptr;
        gst_caps_unref(caps);
        QFile::remove(path);
        path_.clear();
        lastError_ = QStringLiteral("无法开始录音。");
        return refuse();
    }
    // Vorbis, Opus and FLAC begin with their header packets, which passed long ago: the caps
    // carry them (streamheader), and the parser takes them in the stream.
    const GValue* headers =
        gst_structure_get_value(gst_caps_get_structure(caps, 0), "streamheader");
    if (headers && GST_VALUE_HOLDS_ARRAY(headers)) {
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
    feed_ = held ? held : std::make_shared<Feed>(this, generation_, window);
    feed_->attach(source, caps);
    gst_caps_unref(caps);
    engine_ = &engine;
    // Runs on the user-interface thread: the player stopping, switching or giving up ends the
    // recording; a reconnect (Starting) does not.
    stageConnection_ =
        connect(&engine, &StreamPlayer::stageChanged, this, [this](StreamPlayer::Stage stage) {
            if (stage == StreamPlayer::Stage::Stopped || stage == StreamPlayer::Stage::Failed)
                end(End::StationEnded);
        });
    engine.setTap(feed_);
    qCInfo(lcRecorder) << "recording into" << path_;
    Q_EMIT started(path_);
    return true;
}

void Recorder::stop() {
    if (pipeline_)
        end(End::Stopped);
    else
        dropHold();
}

// Runs on the user-interface thread and returns at once.
void Recorder::end(End how) {
    if (!pipeline_) return;
    disconnect(stageConnection_);
    if (engine_) engine_->setTap(nullptr);
    engine_.clear();
    feed_->close();
    const Finishing ended{link_->generation, pipeline_, link_, path_, how, feed_->wroteAudio()};
    GstElement* source = source_;
    endedMs_ = recordedMs();
    feed_.reset();
    pipeline_ = nullptr;
    source_ = nullptr;
    link_ = nullptr;
    finishing_.push_back(ended);
    // The muxer writes its last page on end-of-stream. After a write error nothing more goes
    // to the file, and a file without audio goes anyway.
    const bool finalise = ended.wroteAudio && how != End::DiskFull && how != End::WriteFailed;
    if (finalise) {
        await(ended.link);
        GstFlowReturn ret = GST_FLOW_OK;
        g_signal_emit_by_name(source, "end-of-stream", &ret);
    }
    Q_EMIT ending(ended.path);
    if (!finalise) {
        complete(ended.generation);
        return;
    }
    // A local file takes the last page in milliseconds; a stuck one is closed as it is.
    QTimer::singleShot(kFinishMs, this, [this, generation = ended.generation] {
        for (const Finishing& f : finishing_)
            if (f.generation == generation)
                qCWarning(lcRecorder) << "the recording's end did not reach" << f.path << "in"
                                      << kFinishMs << "ms; closed as it is";
        complete(generation);
    });
}

// Runs on the user-interface thread: the recording's end-of-stream reached its bus (or an
// error, or its time ran out). The pipeline is stopped on the teardown worker.
void Recorder::complete(quint64 generation) {
    const auto it =
        std::find_if(finishing_.begin(), finishing_.end(),
                     [generation](const Finishing& f) { return f.generation == generation; });
    if (it == finishing_.end()) return;
    const Finishing f = *it;
    finishing_.erase(it);
    settle(f.link);
    {
        QMutexLocker locker(&f.link->lock);
        f.link->receiver = nullptr;
    }
    retirePipeline(f.pipeline);
    report(f.path, f.how, f.wroteAudio);
}

void Recorder::report(const QString& path, End how, bool wroteAudio) {
    QString message;
    if (removeIfEmpty(path, wroteAudio)) {
        switch (how) {
            case End::DiskFull:
                message = QStringLiteral("磁盘已满，没有录下任何内容。");
                break;
            case End::WriteFailed:
                message = QStringLiteral("录音文件写入失败，没有录下任何内容。");
                break;
            default:
                message = QStringLiteral("录音已停止，没有录下任何内容。");
                break;
        }
        qCInfo(lcRecorder) << "recording ended with nothing recorded" << how << path;
        Q_EMIT finished(path, how, message);
        return;
    }
    switch (how) {
        case End::Stopped:
        case End::StationEnded:
            message = QStringLiteral("录音已保存：%1").arg(path);
            break;
        case End::DiskFull:
            message = QStringLiteral("磁盘已满，录音已停止，已录下的部分保存在：%1").arg(path);
            break;
        case End::WriteFailed:
            message =
                QStringLiteral("录音文件写入失败，录音已停止，已录下的部分保存在：%1").arg(path);
            break;
        case End::FormatChanged:
            message =
                QStringLiteral("电台的音频格式变了，录音已停止，已录下的部分保存在：%1").arg(path);
            break;
    }
    qCInfo(lcRecorder) << "recording ended" << how << path;
    Q_EMIT finished(path, how, message);
}

// Runs on the user-interface thread.
void Recorder::customEvent(QEvent* event) {
    if (event->type() == feedEventType()) {
        const auto* feed = static_cast<FeedEvent*>(event);
        if (feed->recording != generation_ || !pipeline_) return;
        if (feed->complete) {
            qCInfo(lcRecorder) << "the recording's length is written";
            end(End::Stopped);
        } else {
            qCInfo(lcRecorder) << "the station's format changed after a reconnect";
            end(End::FormatChanged);
        }
        return;
    }
    if (event->type() != gstreamer::BusMessageEvent::eventType()) return;
    auto* bus = static_cast<gstreamer::BusMessageEvent*>(event);
    GstMessage* message = bus->message();
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    GError* failure = nullptr;
    gchar* debug = nullptr;
    if (error) gst_message_parse_error(message, &failure, &debug);
    const bool full = error && failure->domain == GST_RESOURCE_ERROR &&
                      failure->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
    if (error)
        qCWarning(lcRecorder) << "recording failed:" << failure->message << (debug ? debug : "");
    g_clear_error(&failure);
    g_free(debug);
    if (pipeline_ && bus->generation() == generation_) {
        if (error) end(full ? End::DiskFull : End::WriteFailed);
        return;
    }
    // An ended recording: its end-of-stream is in the file, or the write of it failed.
    complete(bus->generation());
}

// Runs on whichever thread posted the message (the recording's streaming threads): errors and
// end-of-stream go to the user-interface thread, and settle the file for the end of the program.
GstBusSyncReply Recorder::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* link = static_cast<BusLink*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
        settle(link);
        QMutexLocker locker(&link->lock);
        if (link->receiver)
            QCoreApplication::postEvent(link->receiver,
                                        new gstreamer::BusMessageEvent(message, link->generation));
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}
