#pragma once

#include <gst/gst.h>
#include <QByteArray>
#include <QEvent>
#include <QString>
#include <memory>

class QObject;

namespace gstreamer {

// gst_init once per process; false when GStreamer cannot start. The first call also starts
// loading, on a worker thread, the plugins an internet station's first sound needs.
bool ensureInitialised();
// Starts ensureInitialised() on a worker thread, so that the plugin registry loads while the
// caller goes on; a later ensureInitialised() waits for it. The plugins' loading then waits for
// preloadPlugins(), so that it does not compete with the start-up for the processor. Call it
// before other threads that read the environment exist (at the top of main).
void initialiseInBackground();
// Starts the plugins' loading that initialiseInBackground() held back (once the window is up).
void preloadPlugins();
// Waits up to `timeoutMs` for that loading to end; true once it has.
bool pluginsPreloaded(int timeoutMs);
// Lets go of the sound server connection that loading opened ahead of the first start (see
// startPreload). Any thread; returns at once. After a pipeline's error, so that a dead server's
// connection is not shared with the next try.
void releaseWarmOutput();

// The monotonic clock the data watch uses, in microseconds (g_get_monotonic_time).
qint64 monotonicNowUs();

// A bus message handed to the user-interface thread. It holds its own reference to the message
// and the generation of the pipeline that posted it, so that the receiver can drop messages of
// a pipeline it has already replaced.
class BusMessageEvent : public QEvent {
public:
    BusMessageEvent(GstMessage* message, quint64 generation);
    ~BusMessageEvent() override;
    BusMessageEvent(const BusMessageEvent&) = delete;
    BusMessageEvent& operator=(const BusMessageEvent&) = delete;

    static QEvent::Type eventType();
    GstMessage* message() const { return message_; }
    quint64 generation() const { return generation_; }

private:
    GstMessage* message_;
    quint64 generation_;
};

// Takes the compressed stream in front of the decoder, as the decoder gets it (framed by its
// parser), for a recording that needs no re-encoding.
class StreamTap {
public:
    virtual ~StreamTap() = default;
    // Runs on the decoder's streaming thread for every buffer; `caps` describe it and
    // `generation` is the pipeline's. Must not block: the sound waits for it.
    virtual void push(quint64 generation, GstCaps* caps, GstBuffer* buffer) = 0;
};

// One `playbin` for one address, audio only, through a queue of decoded audio (the cushion)
// into the desktop's default output (autoaudiosink). The pipeline is not live: its owner starts
// it paused and lets it play once the cushion holds enough, and pauses it when the cushion runs
// dry.
// Its bus messages arrive at `receiver` as BusMessageEvent on the receiver's thread. Destroying
// it cuts the delivery and the tap and mutes it at once; the pipeline is stopped and freed on
// the teardown worker (pipelineteardown.h), so the destructor never waits for it.
class Playbin {
public:
    struct Options {
        QByteArray userAgent;  // empty: GStreamer's own
        QByteArray pragma;     // extra "Pragma" request header, empty for none
    };

    Playbin(QObject* receiver, quint64 generation, const QString& uri, const Options& options);
    ~Playbin();
    Playbin(const Playbin&) = delete;
    Playbin& operator=(const Playbin&) = delete;

    bool isValid() const { return element_ != nullptr; }
    quint64 generation() const { return generation_; }
    GstElement* element() const { return element_; }
    GstStateChangeReturn setState(GstState state);
    // When audio that is due now last reached the output (monotonicNowUs), 0 while none has.
    // A buffer probe on the audio sink stores it on the streaming thread; audio that arrives
    // after its time (the sink drops or skips it) does not count. Reading it is one atomic load.
    qint64 lastAudioUs() const;
    // Decoded audio waiting in front of the output, in microseconds: the cushion against a
    // server that sends a little slower than the output plays.
    qint64 bufferedUs() const;
    // True once the end of the stream has passed into that cushion: what is left plays out.
    bool inputEnded() const;
    // Digital silence dropped at the stream's start, before its first sound, in microseconds
    // (see dropLeadingSilence).
    qint64 leadingSilenceDroppedUs() const;
    // Once the cushion holds `us` of audio (0: never), the bus gets an application message
    // named cushionReadyMessageName(), once per call. The owner keeps the pipeline paused until
    // then: the cushion's own minimum (min-threshold-time) lets go of its audio whenever a tag
    // event or a query comes last in it, so it cannot hold the first sound back.
    void setCushionMinimumUs(qint64 us);
    // Watches the cushion for its owner, who pauses the pipeline while it refills: the bus gets
    // cushionLowMessageName() once the audio leaving the cushion leaves less than `lowUs` in it,
    // then cushionRefilledMessageName() once the audio entering it brings `refillUs` (or the
    // stream's end enters it), then low again, and so on. 0, 0: no watch.
    void setCushionWatch(qint64 lowUs, qint64 refillUs);
    // Once the cushion first holds `levelUs` (0: never), the bus gets cushionReachedMessageName()
    // with "filling-us", the microseconds from its first buffer in to then; once per call.
    void setStartWatch(qint64 levelUs);
    // The pipeline's own volume, a factor on the samples (1: as the stream comes, 0: silent).
    // The system mixer is not touched.
    void setVolume(double linear);
    // True when the stream has a known length (a file), false for a live stream.
    bool hasDuration() const;
    // From now on every compressed buffer also goes to `tap` (null: to none).
    void setTap(std::shared_ptr<StreamTap> tap);
    // The caps of the compressed stream the decoder takes now (a new reference), null while
    // no decoder has them.
    GstCaps* compressedCaps() const;

    // Application message posted when playbin has created its source element.
    static const char* sourceSetupMessageName();
    static const char* cushionReadyMessageName();
    static const char* cushionLowMessageName();
    static const char* cushionRefilledMessageName();
    static const char* cushionReachedMessageName();

private:
    struct Delivery;
    static void onSourceSetup(GstElement* playbin, GstElement* source, gpointer data);
    static void onElementSetup(GstElement* playbin, GstElement* element, gpointer data);
    static GstPadProbeReturn onCompressedData(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    static GstPadProbeReturn onFirstAudio(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onAudioData(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onCushionEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn dropLeadingSilence(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onCushionBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onCushionOutput(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    quint64 generation_;
    GstElement* element_ = nullptr;
    GstElement* cushion_ = nullptr;  // the queue in front of the output (owned by the pipeline)
    Delivery* delivery_ = nullptr;   // owned by the bus' sync handler (freed by its notify)
    Options options_;
};

}  // namespace gstreamer
