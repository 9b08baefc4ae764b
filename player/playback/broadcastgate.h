#pragma once

#include <QtGlobal>
#include <optional>

// Broadcast time to record, on the monotonic clock of g_get_monotonic_time(). No length:
// everything from the start on, until the recording is stopped.
struct RecordingWindow {
    qint64 fromUs = 0;
    qint64 lengthUs = 0;
    bool isSet() const { return lengthUs > 0; }
};

// Which of a station's buffers fall in a window of broadcast time. A server's burst on connect
// (seconds of past audio at once) and the live stream are told apart by their arrival against
// the monotonic clock: while audio comes faster than it plays, nothing is decided; once it comes
// at the rate it plays, each buffer's broadcast time is its timestamp plus the steady offset.
//
// The caller holds the buffers in arrival order: arrive() for each as it comes, place() for each
// as it leaves the queue, in the same order. Not thread-safe; the recorder's tap calls it under
// its lock, on the decoder's streaming thread.
class BroadcastGate {
public:
    // A buffer as the gate sees it: the player's pipeline it came from, where its audio starts
    // (none without a timestamp) and how long it plays, in microseconds.
    struct Piece {
        quint64 generation = 0;
        std::optional<qint64> startUs;
        qint64 durationUs = 0;
    };
    enum class Verdict {
        Write,     // in the window
        Drop,      // before the window, or no time of its own and nothing written yet
        Complete,  // the window's length is reached: neither this one nor any later is written
    };

    explicit BroadcastGate(const RecordingWindow& window);

    // A buffer of a pipeline other than the last one's: its timestamps start afresh and a
    // reconnect brings a burst of its own. Whatever is held of the previous pipeline is to be
    // placed first, when live(), before open() starts the new one.
    bool opens(quint64 generation) const { return generation != generation_; }
    // The new pipeline: nothing decided about its arrival; the window goes on from the broadcast
    // time where the written audio ended.
    void open(quint64 generation);
    // A buffer arrived at `nowUs` and is now held. True once the held buffers may be placed:
    // the arrival has settled (or more than kMaxHeldUs is held).
    bool arrive(const Piece& piece, qint64 nowUs);
    // The oldest held buffer leaves the queue: what to do with it. `nowUs` is for the log only.
    Verdict place(const Piece& piece, qint64 nowUs);
    // Every held buffer was thrown away.
    void clearHeld() { heldUs_ = 0; }

    bool live() const { return live_; }
    bool complete() const { return complete_; }
    // The previous pipeline's generation, 0 before the first buffer.
    quint64 generation() const { return generation_; }

    // A burst faster than this much over two seconds is not live yet (1.15 times real time).
    static constexpr qint64 kJitterUs = 300000;
    static constexpr qint64 kSettleUs = 2000000;
    // Held audio beyond this is taken as it is: a stream that never settles is still recorded.
    static constexpr qint64 kMaxHeldUs = 40000000;

private:
    const RecordingWindow window_;
    qint64 fromUs_;  // moved on after a reconnect, to where the file's broadcast time ends
    qint64 heldUs_ = 0;
    quint64 generation_ = 0;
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
