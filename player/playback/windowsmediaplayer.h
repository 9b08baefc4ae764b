#pragma once

#include "streamplayer.h"

#include <QObject>
#include <QString>

// The Windows Media Player component: setting URL starts playback by itself; its progress is
// reported with the Windows Media Player's open-state codes and buffering notification.
class WindowsMediaPlayer : public QObject {
    Q_OBJECT
public:
    // Open-state codes (as the Windows Media Player numbers them) this component raises.
    enum OpenState {
        kClosed = 0,               // wmposUndefined: nothing open
        kPlaylistChanging = 1,     // a new address was handed over
        kPlaylistLocating = 2,     // fetching the station's playlist
        kPlaylistConnecting = 3,   // looking up and contacting the server
        kPlaylistOpening = 5,      // the source is opening the address
        kPlaylistOpenNoMedia = 6,  // the server answered; the stream is being connected
    };
    // Play-state codes (wmpps*).
    enum PlayState { kStopped = 1, kBuffering = 6, kTransitioning = 9, kPlaying = 3 };

    explicit WindowsMediaPlayer(QObject* parent = nullptr);

    QString URL() const { return url_; }
    // What the engine does now: Playing only while sound reaches the output.
    StreamPlayer::Stage stage() const { return engine_.stage(); }
    // The engine underneath, for its own stream volume and a recording of what it plays.
    StreamPlayer& engine() { return engine_; }
    const StreamPlayer& engine() const { return engine_; }
    void setURL(const QString& url);
    void close();

Q_SIGNALS:
    void OpenStateChange(int NewState);
    void Buffering(bool Start);
    void PlayStateChange(int NewState);
    // The station could not be played and was given up (after PlayStateChange(kStopped)).
    void MediaError();
    // Any change of stage(), after the notifications above.
    void StageChanged();
    // The stream's "now playing" title; both empty when the stream stops.
    void StreamTitleChanged(const QString& title, const QString& artist);

private:
    void onStage(StreamPlayer::Stage stage);

    QString url_;
    StreamPlayer engine_;
};
