#pragma once

#include "cast/renderer.h"
#include "cast/soapclient.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace cast {

// One station on one renderer: SetAVTransportURI with its DIDL-Lite, then Play; Stop; the
// transport state read while it plays; the renderer's volume. Every action is asynchronous and
// bounded (SoapClient); the answers come on the owning thread's loop.
class CastSession : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, Starting, Playing, Stopping, Stopped, Failed };
    Q_ENUM(Stage)

    static constexpr int kPollMs = 2000;
    // Polls in a row without an answer before the renderer counts as gone.
    static constexpr int kMissedPolls = 3;

    explicit CastSession(const Renderer& renderer, QObject* parent = nullptr);
    ~CastSession() override;

    const Renderer& renderer() const { return renderer_; }
    Stage stage() const { return stage_; }
    // The renderer's own word: PLAYING, TRANSITIONING, STOPPED, ... (empty before the first)
    QString transportState() const { return transportState_; }

    void play(const QUrl& uri, const QString& stationName, const QByteArray& contentType);
    void stop();
    // Reads the volume (0..100): volumeRead, or failed with a message.
    void readVolume();
    void setVolume(int volume);

    // The Chinese text a user sees for a failed action.
    static QString messageFor(const SoapResult& result);

Q_SIGNALS:
    void stageChanged(cast::CastSession::Stage stage);
    void transportStateChanged(const QString& state);
    void volumeRead(int volume);
    // The renderer took the volume asked with setVolume.
    void volumeSet(int volume);
    // An action failed or the renderer stopped answering; `message` is for the user.
    void failed(const QString& message);

private:
    void setStage(Stage stage);
    void action(const QUrl& control, const char* service, const QString& name,
                const SoapArguments& args, std::function<void(const SoapResult&)> done);
    void poll();
    void fail(const SoapResult& result);

    Renderer renderer_;
    SoapClient* soap_;
    QTimer poll_;
    Stage stage_ = Stage::Idle;
    QString transportState_;
    int missed_ = 0;
    bool polling_ = false;
};

}  // namespace cast
