#include "broadcastgate.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcGate, "zunoradio.playback.broadcastgate")

BroadcastGate::BroadcastGate(const RecordingWindow& window)
    : window_(window), fromUs_(window.fromUs) {}

void BroadcastGate::open(quint64 generation) {
    generation_ = generation;
    live_ = false;
    offsetKnown_ = false;
    settled_ = false;
    if (writtenEndUs_) fromUs_ = std::max(fromUs_, *writtenEndUs_);
}

bool BroadcastGate::arrive(const Piece& piece, qint64 nowUs) {
    if (piece.startUs) {
        // Arrival minus the end of its audio: smallest for the live edge, larger for every
        // buffer of a burst, which came early.
        const qint64 endUs = *piece.startUs + piece.durationUs;
        const qint64 offset = nowUs - endUs;
        // Ahead of real time (a burst), or behind it (a stall, after which the rest of a burst
        // may come at once): either way the steady pace has to be shown again from here.
        if (!offsetKnown_ || offset < referenceUs_ - kJitterUs ||
            (!live_ && offset > referenceUs_ + kJitterUs)) {
            referenceUs_ = offset;
            referenceAtUs_ = nowUs;
            referenceEndUs_ = endUs;
        }
        if (!offsetKnown_ || offset < offsetUs_) offsetUs_ = offset;
        offsetKnown_ = true;
        // Live: for two seconds the audio came as fast as it plays, no faster. A pause in
        // the middle of a burst (a busy machine) is no proof: the audio did not go on.
        settled_ =
            nowUs - referenceAtUs_ >= kSettleUs && endUs - referenceEndUs_ >= kSettleUs - kJitterUs;
    }
    heldUs_ += piece.durationUs;
    if (!live_) {
        if (!offsetKnown_) return false;
        if (!settled_ && heldUs_ < kMaxHeldUs) return false;
        live_ = true;
    }
    return true;
}

BroadcastGate::Verdict BroadcastGate::place(const Piece& piece, qint64 nowUs) {
    heldUs_ -= piece.durationUs;
    if (piece.startUs && piece.generation == generation_) {
        const qint64 at = *piece.startUs + offsetUs_;
        const qint64 middle = at + piece.durationUs / 2;
        if (middle >= window_.fromUs + window_.lengthUs) {
            complete_ = true;
            return Verdict::Complete;
        }
        if (middle < fromUs_) {
            ++dropped_;
            return Verdict::Drop;
        }
        // Where the file starts against the window, for a report of a late start.
        if (!writtenEndUs_)
            qCInfo(lcGate) << "the window's audio starts" << (at - fromUs_) / 1000
                           << "ms after its start by the broadcast clock;" << dropped_
                           << "earlier buffers left out; decided" << (nowUs - window_.fromUs) / 1000
                           << "ms after the start";
        writtenEndUs_ = at + piece.durationUs;
        return Verdict::Write;
    }
    if (writtenEndUs_ && piece.generation == generation_)
        return Verdict::Write;  // no time of its own: it follows
    return Verdict::Drop;
}
