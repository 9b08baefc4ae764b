#pragma once

#include <QObject>
#include <QString>

namespace cast {

// Where the volume window's slider goes while a renderer is chosen: the renderer's own volume
// (0..100), read and set asynchronously; the answers come on the owning thread's loop, so the
// window never waits for the network.
class VolumeTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Answers with volumeRead, or failed.
    virtual void read() = 0;
    // Sets 0..100; a value asked while another is on its way replaces any still waiting.
    // Answers with volumeSet, or failed.
    virtual void set(int volume) = 0;

Q_SIGNALS:
    void volumeRead(int volume);
    // The renderer took `volume`.
    void volumeSet(int volume);
    // A read or a set failed (a SOAP fault, no answer in time, the renderer gone); values
    // still waiting are dropped. `message` is for the user.
    void failed(const QString& message);
};

}  // namespace cast
