#pragma once

#include "cast/renderer.h"
#include "cast/volumetarget.h"

#include <optional>

namespace cast {

class CastSession;

// One renderer's RenderingControl volume. A slider dragged sends many values: one SetVolume is
// on its way at a time and only the latest value waits behind it. A failed read or set says
// which, with the renderer's name and why. On the window thread.
class RendererVolume : public VolumeTarget {
    Q_OBJECT
public:
    explicit RendererVolume(const Renderer& renderer, QObject* parent = nullptr);
    ~RendererVolume() override;

    void read() override;
    void set(int volume) override;

private:
    void sendNext();

    CastSession* session_;
    QString name_;
    std::optional<int> waiting_;
    bool sending_ = false;
};

}  // namespace cast
