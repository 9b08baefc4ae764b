#pragma once

#include "playbackengine.h"

#include <memory>

namespace playback {

// The engine over GStreamer: one Playbin at a time. Its bus messages arrive here as posted
// events on the user-interface thread and go on as the engine's reports; those of a replaced
// pipeline are dropped by their generation. A dropped Playbin is retired to the teardown
// worker, so drop() and open() never wait for a pipeline to stop.
class GstreamerEngine : public PlaybackEngine {
    Q_OBJECT
public:
    explicit GstreamerEngine(QObject* parent = nullptr);
    ~GstreamerEngine() override;

    bool open(quint64 generation, const QUrl& url, const resolve::Headers& headers) override;
    void drop() override;
    bool isOpen() const override { return playbin_ != nullptr; }
    void setPlaying(bool playing) override;
    void setCushionMinimumUs(qint64 us) override;
    void watchCushion(qint64 lowUs, qint64 refillUs) override;
    void watchStartCushion(qint64 levelUs) override;
    void setVolume(double linear) override;
    qint64 lastAudioUs() const override;
    qint64 bufferedUs() const override;
    bool inputEnded() const override;
    bool hasDuration() const override;
    void setTap(std::shared_ptr<gstreamer::StreamTap> tap) override;
    GstCaps* compressedCaps() const override;

protected:
    void customEvent(QEvent* event) override;

private:
    void handleBusMessage(GstMessage* message);
    void onError(GstMessage* message);
    void onStateChanged(GstMessage* message);
    void onElement(GstMessage* message);
    void onTag(GstMessage* message);

    void applyState();

    std::unique_ptr<gstreamer::Playbin> playbin_;
    // What the owner asked for: play once the cushion holds cushionMinimumUs_. Until then the
    // pipeline stays paused (prerolled, the cushion filling).
    bool wantPlaying_ = false;
    qint64 cushionMinimumUs_ = 0;
    GstState asked_ = GST_STATE_VOID_PENDING;
    std::shared_ptr<gstreamer::StreamTap> tap_;
    QUrl url_;
};

}  // namespace playback
