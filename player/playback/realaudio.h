#pragma once

#include "streamplayer.h"

#include <QObject>
#include <QString>

// The RealAudio component: the source is handed over, then play() starts it; its progress is
// reported as the RealAudio control's play states (old state, new state).
class RealAudio : public QObject {
    Q_OBJECT
public:
    enum State {
        kStopped = 0,
        kContacting = 1,
        kBuffering = 2,
        kPlaying = 3,
        kPaused = 4,
        kSeeking = 5
    };

    explicit RealAudio(QObject* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);
    void play();
    void stop();
    int state() const { return state_; }
    // What the engine does now: Playing only while sound reaches the output.
    StreamPlayer::Stage stage() const { return engine_.stage(); }
    // The engine underneath, for its own stream volume and a recording of what it plays.
    StreamPlayer& engine() { return engine_; }
    const StreamPlayer& engine() const { return engine_; }

Q_SIGNALS:
    void PlayStateChange(int oldState, int newState);
    // The station could not be played and was given up (after the change to kStopped).
    void ErrorMessage();
    // Any change of stage(), after the notifications above.
    void StageChanged();
    // The stream's "now playing" title; both empty when the stream stops.
    void StreamTitleChanged(const QString& title, const QString& artist);

private:
    void setState(int state);
    void onStage(StreamPlayer::Stage stage);

    QString source_;
    StreamPlayer engine_;
    int state_ = kStopped;
};
