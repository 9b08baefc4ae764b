#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

class Frmplayer;
namespace cast {
class CastController;
}

// The player on the session bus as org.mpris.MediaPlayer2.zunoradio, so media keys, desktop
// sound menus and playerctl can play and stop it and show what plays. Play, Stop and friends are
// requests the main window carries out with its own play button logic. Without a session bus
// nothing is registered and the player runs as before.
class MprisService : public QObject {
    Q_OBJECT
public:
    // `isplaying`: the main window's flag; `player`: the hidden player window, loaded on its
    // first use, which names the station it plays.
    MprisService(const short& isplaying, std::function<Frmplayer&()> player,
                 QObject* parent = nullptr);
    ~MprisService() override;

    // While a renderer plays the station, the status is the renderer's own transport state and
    // the title the station's name.
    void followCast(cast::CastController* controller);

    // Registers the service; false when there is no session bus or the name is taken.
    bool registerOnSessionBus();

    QString playbackStatus() const;  // "Playing", "Paused" or "Stopped"
    QVariantMap metadata() const;

    void play();
    void pause();
    void playPause();
    void stop();
    void raise();
    void quit();

    // Looks at the player again and announces what changed; called after every component
    // notification (queued, so the flags set right after a start or stop are seen).
    void refresh();
    void setStreamTitle(const QString& title, const QString& artist);

Q_SIGNALS:
    // Carried out at once by the main window (direct connections): the state they leave is
    // what the refresh right after announces.
    void playRequested();       // radioplay
    void stopRequested();       // radiostop
    void playPauseRequested();  // the play button
    void raiseRequested();
    void quitRequested();  // closing as the user would

private:
    void announce(const QString& interface, const QVariantMap& changed);

    const short& isplaying_;
    const std::function<Frmplayer&()> player_;
    QPointer<cast::CastController> cast_;
    bool registered_ = false;
    bool refreshQueued_ = false;
    QString status_;
    QVariantMap metadata_;
    QString title_;
    QString artist_;
    quint64 track_ = 0;
};
