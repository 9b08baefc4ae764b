#pragma once

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <deque>

#include "broadcastgate.h"
#include "playbin.h"

// The recorder's tap: runs on the decoder's streaming thread of whichever pipeline plays the
// station, and hands each compressed buffer to the recording's appsrc, its timestamps moved to
// go on where the file ends (a reconnect starts them afresh). It never waits: the appsrc
// queues, and drops what does not fit.
//
// With a window, every buffer waits in the feed until the BroadcastGate has seen the arrival
// settle and the file exists; then each is written or dropped by its broadcast time. The feed
// tells its owner by a FeedEvent when the window's length is written or the station's format
// changed after a reconnect.
class RecordingFeed : public gstreamer::StreamTap {
public:
    // From the tap to the user-interface thread: the window's length is written (`complete`),
    // or the station's format changed after a reconnect.
    class Event : public QEvent {
    public:
        Event(quint64 recording, bool complete)
            : QEvent(eventType()), recording(recording), complete(complete) {}
        static QEvent::Type eventType();
        const quint64 recording;
        const bool complete;
    };

    RecordingFeed(QObject* owner, quint64 recording, const RecordingWindow& window);
    ~RecordingFeed() override;
    RecordingFeed(const RecordingFeed&) = delete;
    RecordingFeed& operator=(const RecordingFeed&) = delete;

    // User-interface thread: the file's pipeline is ready (its header packets are in). What was
    // held and falls in the window goes first, before any later buffer.
    void attach(GstElement* source, GstCaps* caps);
    void push(quint64 generation, GstCaps* caps, GstBuffer* buffer) override;
    // No buffer goes to the file after this returns.
    void close();

    qint64 recordedNs() const { return recordedNs_.load(std::memory_order_relaxed); }
    bool wroteAudio() const { return wrote_.load(std::memory_order_relaxed); }

private:
    struct Held {
        BroadcastGate::Piece piece;
        GstCaps* caps;
        GstBuffer* buffer;
    };

    void dropHeld();
    void admit(quint64 generation, GstCaps* caps, GstBuffer* buffer, qint64 nowUs);
    void flush();
    void write(quint64 generation, GstCaps* caps, GstBuffer* buffer);
    void tellOwner(bool complete);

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

    // Window recordings only.
    const bool windowed_;
    BroadcastGate gate_;
    std::deque<Held> held_;
};
