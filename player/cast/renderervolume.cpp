#include "cast/renderervolume.h"

#include "cast/castsession.h"

namespace cast {

RendererVolume::RendererVolume(const Renderer& renderer, QObject* parent)
    : VolumeTarget(parent), session_(new CastSession(renderer, this)) {
    connect(session_, &CastSession::volumeRead, this, &VolumeTarget::volumeRead);
    connect(session_, &CastSession::volumeSet, this, [this] {
        sending_ = false;
        sendNext();
    });
    connect(session_, &CastSession::failed, this, [this](const QString& message) {
        sending_ = false;
        waiting_.reset();
        Q_EMIT failed(message);
    });
}

RendererVolume::~RendererVolume() = default;

void RendererVolume::read() {
    session_->readVolume();
}

void RendererVolume::set(int volume) {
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
