#include "recorder.h"

#include "pipelineteardown.h"
#include "recordingfeed.h"
#include "recordingname.h"
#include "recordingpipeline.h"
#include "streamplayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcRecorder, "zunoradio.playback.recorder")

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

// The recordings of the process whose end-of-stream is on its way to their files: the teardown
// worker waits for those of a recorder that went away.
struct Unsettled {
    std::mutex lock;
    std::condition_variable changed;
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
}

// Any thread: the end-of-stream arrived, or is given up.
template <typename Link>
void settle(Link* link) {
    Unsettled& u = unsettled();
    std::lock_guard guard(u.lock);
    if (!link->awaited) return;
    link->awaited = false;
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

qint64 Recorder::recordedMs() const {
    return feed_ ? feed_->recordedNs() / 1000000 : endedMs_;
}

void Recorder::hold(StreamPlayer& engine, const Window& window) {
    if (pipeline_) end(End::Stopped);
    dropHold();
    if (!window.isSet()) return;
    feed_ = std::make_shared<RecordingFeed>(this, ++generation_, window);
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
    std::shared_ptr<RecordingFeed> held;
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
    const std::optional<recording::Format> format = recording::formatFor(caps);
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

    GstElement* source = nullptr;
    GstElement* pipeline = recording::makePipeline(*format, caps, path, &source);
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
    recording::pushStreamHeaders(source, caps);
    feed_ = held ? held : std::make_shared<RecordingFeed>(this, generation_, window);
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
    if (event->type() == RecordingFeed::Event::eventType()) {
        const auto* feed = static_cast<RecordingFeed::Event*>(event);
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
