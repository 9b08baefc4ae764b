#pragma once

#include <gst/gst.h>
#include <QByteArray>
#include <QEvent>
#include <QString>

class QObject;

namespace gstreamer {

// gst_init once per process; false when GStreamer cannot start.
bool ensureInitialised();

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

// One `playbin` for one address, audio only, into the desktop's default output (autoaudiosink).
// Its bus messages arrive at `receiver` as BusMessageEvent on the receiver's thread. Destroying
// it stops the pipeline and cuts the delivery before anything is freed.
class Playbin {
public:
    struct Options {
        bool liveHttp = true;  // souphttpsrc is-live: see the comment in playbin.cpp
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
    // True once the source was set up as a live source (its buffering must not pause playback).
    bool isLive() const;
    GstStateChangeReturn setState(GstState state);
    // When audio last reached the output (monotonicNowUs), 0 while none has. A buffer probe on
    // the audio sink stores it on the streaming thread; reading it is one atomic load.
    qint64 lastAudioUs() const;
    // True when the stream has a known length (a file), false for a live stream.
    bool hasDuration() const;

    // Application message posted when playbin has created its source element.
    static const char* sourceSetupMessageName();

private:
    struct Delivery;
    static void onSourceSetup(GstElement* playbin, GstElement* source, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    static GstPadProbeReturn onAudioData(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    quint64 generation_;
    GstElement* element_ = nullptr;
    Delivery* delivery_ = nullptr;  // owned by the bus' sync handler (freed by its notify)
    Options options_;
};

}  // namespace gstreamer
