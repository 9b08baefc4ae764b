#include "recordingfeed.h"

#include <QCoreApplication>
#include <algorithm>

#include "recordingpipeline.h"

namespace {

BroadcastGate::Piece pieceOf(quint64 generation, GstBuffer* b) {
    BroadcastGate::Piece piece;
    piece.generation = generation;
    if (GST_BUFFER_PTS_IS_VALID(b)) piece.startUs = qint64(GST_BUFFER_PTS(b) / 1000);
    piece.durationUs = GST_BUFFER_DURATION_IS_VALID(b) ? qint64(GST_BUFFER_DURATION(b) / 1000) : 0;
    return piece;
}

}  // namespace

QEvent::Type RecordingFeed::Event::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

RecordingFeed::RecordingFeed(QObject* owner, quint64 recording, const RecordingWindow& window)
    : owner_(owner), recording_(recording), windowed_(window.isSet()), gate_(window) {}

RecordingFeed::~RecordingFeed() {
    if (source_) gst_object_unref(source_);
    if (caps_) gst_caps_unref(caps_);
    dropHeld();
}

void RecordingFeed::attach(GstElement* source, GstCaps* caps) {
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
    if (gate_.live()) flush();
}

void RecordingFeed::push(quint64 generation, GstCaps* caps, GstBuffer* buffer) {
    // The header packets went first, from the caps; a reconnect sends them again.
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) return;
    QMutexLocker locker(&lock_);
    if (closed_) return;
    if (!windowed_) {
        if (source_) write(generation, caps, buffer);
        return;
    }
    admit(generation, caps, buffer, g_get_monotonic_time());
}

void RecordingFeed::close() {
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

void RecordingFeed::dropHeld() {
    for (const Held& h : held_) {
        gst_caps_unref(h.caps);
        gst_buffer_unref(h.buffer);
    }
    held_.clear();
    gate_.clearHeld();
}

void RecordingFeed::tellOwner(bool complete) {
    QMutexLocker ownerLocker(&ownerLock_);
    if (owner_) QCoreApplication::postEvent(owner_, new Event(recording_, complete));
}

void RecordingFeed::admit(quint64 generation, GstCaps* caps, GstBuffer* buffer, qint64 nowUs) {
    if (gate_.complete()) return;
    if (gate_.opens(generation)) {
        // A new pipeline: what is held of the last one goes out by that one's broadcast time.
        if (gate_.generation() != 0 && !held_.empty() && gate_.live()) flush();
        gate_.open(generation);
    }
    const BroadcastGate::Piece piece = pieceOf(generation, buffer);
    held_.push_back({piece, gst_caps_ref(caps), gst_buffer_ref(buffer)});
    if (gate_.arrive(piece, nowUs) && source_) flush();
}

void RecordingFeed::flush() {
    while (!held_.empty() && !gate_.complete()) {
        const Held h = held_.front();
        held_.pop_front();
        switch (gate_.place(h.piece, g_get_monotonic_time())) {
            case BroadcastGate::Verdict::Write:
                write(h.piece.generation, h.caps, h.buffer);
                break;
            case BroadcastGate::Verdict::Complete:
                tellOwner(true);
                break;
            case BroadcastGate::Verdict::Drop:
                break;
        }
        gst_caps_unref(h.caps);
        gst_buffer_unref(h.buffer);
    }
    if (gate_.complete()) dropHeld();
}

void RecordingFeed::write(quint64 generation, GstCaps* caps, GstBuffer* buffer) {
    if (!source_) return;
    if (generation != generation_) {
        // A new pipeline (a reconnect, or the first buffer): its timestamps start afresh,
        // so they are moved to go on where the file ends.
        if (generation_ != 0 && !recording::sameFormat(caps_, caps)) {
            gst_object_unref(source_);
            source_ = nullptr;
            tellOwner(false);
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
        GST_BUFFER_OFFSET_END(copy) = gst_util_uint64_scale(guint64(at) + GST_BUFFER_DURATION(copy),
                                                            granuleRate_, GST_SECOND);
    }
    if (GST_BUFFER_DURATION_IS_VALID(copy))
        next_ = std::max(next_, at + qint64(GST_BUFFER_DURATION(copy)));
    recordedNs_.store(next_, std::memory_order_relaxed);
    wrote_.store(true, std::memory_order_relaxed);
    GstFlowReturn ret = GST_FLOW_OK;
    g_signal_emit_by_name(source_, "push-buffer", copy, &ret);
    gst_buffer_unref(copy);
}
