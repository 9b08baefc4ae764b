/*
 * Coalesces one renderer's volume changes. set() keeps only the latest value in waiting_, and
 * sendNext() sends it only when no SetVolume is on its way; each volumeSet answer calls sendNext()
 * again. Reads go straight to the session.
 */
#include "cast/renderervolume.h"

#include "cast/castsession.h"

namespace cast {

RendererVolume::RendererVolume(const Renderer& renderer, QObject* parent)
    : VolumeTarget(parent), session_(new CastSession(renderer, this)), name_(renderer.name) {
    connect(session_, &CastSession::volumeRead, this, &VolumeTarget::volumeRead);
    connect(session_, &CastSession::volumeSet, this, [this](int volume) {
        sending_ = false;
        Q_EMIT volumeSet(volume);
        sendNext();
    });
    // The session's only actions are the volume's: a failure is the read's or the set's.
    connect(session_, &CastSession::failed, this, [this](const QString& why) {
        // sending_ tells whether the set or the read failed. The waiting value is dropped, so the
        // next set() starts afresh.
        const QString what = sending_ ? QStringLiteral("无法调节投送设备“%1”的音量。")
                                      : QStringLiteral("无法读取投送设备“%1”的音量。");
        sending_ = false;
        waiting_.reset();
        Q_EMIT failed(what.arg(name_) + u'\n' + why);
    });
}

RendererVolume::~RendererVolume() = default;

void RendererVolume::read() {
    session_->readVolume();
}

void RendererVolume::set(int volume) {
    // Clamped to 0–100, so 130 becomes 100; any value already waiting is replaced.
    waiting_ = qBound(0, volume, 100);
    sendNext();
}

void RendererVolume::sendNext() {
    if (sending_ || !waiting_) return;
    sending_ = true;
    const int volume = *waiting_;
    waiting_.reset();
    session_->setVolume(volume);
}

}  // namespace cast
