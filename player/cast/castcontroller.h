#pragma once

#include "cast/castrelay.h"
#include "cast/castsession.h"
#include "cast/renderer.h"
#include "cast/volumetarget.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

namespace cast {

class RendererFinder;

// Where the sound plays: this computer ("本机", no target) or one renderer. Plays a station on
// the chosen renderer, directly when the renderer can open the station's own address (a plain
// http:// file that answers HEAD), through a CastRelay otherwise. On the window thread.
class CastController : public QObject {
    Q_OBJECT
public:
    enum class Route { None, Direct, Relay };
    Q_ENUM(Route)

    static constexpr int kProbeTimeoutMs = 5000;

    explicit CastController(RendererFinder* finder, QObject* parent = nullptr);
    ~CastController() override;

    RendererFinder* finder() const { return finder_; }

    // Chooses the renderer by UDN (empty: this computer). A cast in progress stops.
    void setTarget(const QString& udn);
    QString target() const { return target_; }
    QString targetName() const { return targetName_; }
    bool isCasting() const { return !target_.isEmpty(); }

    // Plays a station on the target; false when there is no target or no address.
    bool play(const QString& stationName, const QString& address);
    void stop();

    Route route() const { return route_; }
    CastSession* session() const { return session_; }
    CastRelay* relay() const { return relay_; }
    bool isPlaying() const;
    // The station last handed to the renderer (empty when none plays there).
    QString stationName() const { return stationName_; }
    // The chosen renderer's volume, for the volume window; null while "本机" is chosen.
    VolumeTarget* volumeTarget() const { return volume_; }

Q_SIGNALS:
    // The status line's text ("正在投送到 客厅音箱") while a cast runs.
    void statusChanged(const QString& text);
    // A cast failed; `message` is for the user, who may go back to this computer.
    void failed(const QString& message);
    void targetChanged(const QString& udn);
    // The renderer's transport state, as it reports it.
    void transportStateChanged(const QString& state);
    void stopped();

private:
    void probe(const QString& stationName, const QString& address);
    void startRelay(const QString& stationName, const QString& address);
    void startSession(const QUrl& uri, const QString& stationName, const QByteArray& contentType);
    void fail(const QString& message);
    void clear();
    QString playingText() const;

    RendererFinder* finder_;
    QNetworkAccessManager* network_;
    QString target_;
    QString targetName_;
    QPointer<CastSession> session_;
    QPointer<CastRelay> relay_;
    QPointer<VolumeTarget> volume_;
    QString stationName_;
    Route route_ = Route::None;
    quint64 generation_ = 0;  // of the play in progress, so late answers of an old one drop
};

}  // namespace cast
