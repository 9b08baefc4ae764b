#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class frmmain;

// The player on the session bus as org.mpris.MediaPlayer2.zunoradio, so media keys, desktop
// sound menus and playerctl can play and stop it and show what plays. Play, Stop and friends go
// through the main window's own play button logic. Without a session bus nothing is registered
// and the player runs as before.
class MprisService : public QObject {
    Q_OBJECT
public:
    explicit MprisService(frmmain& main, QObject* parent = nullptr);
    ~MprisService() override;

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

private:
    void announce(const QString& interface, const QVariantMap& changed);

    frmmain& main_;
    bool registered_ = false;
    bool refreshQueued_ = false;
    QString status_;
    QVariantMap metadata_;
    QString title_;
    QString artist_;
    quint64 track_ = 0;
};
