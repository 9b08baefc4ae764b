#include "realaudio.h"

RealAudio::RealAudio(QObject* parent) : QObject(parent), engine_(this) {
    connect(&engine_, &StreamPlayer::stageChanged, this, &RealAudio::onStage);
    connect(&engine_, &StreamPlayer::titleChanged, this, &RealAudio::StreamTitleChanged);
}

// A new source takes effect with the next play(); clearing it stops what plays.
void RealAudio::setSource(const QString& source) {
    source_ = source;
    if (source.isEmpty()) stop();
}

void RealAudio::play() {
    if (source_.isEmpty()) return;
    engine_.start(source_);
}

void RealAudio::stop() {
    engine_.stop();
    setState(kStopped);
}

void RealAudio::setState(int state) {
    if (state == state_) return;
    const int old = state_;
    state_ = state;
    Q_EMIT PlayStateChange(old, state);
}

// Runs on the user-interface thread, from the engine's bus handling or from a call of ours.
void RealAudio::onStage(StreamPlayer::Stage stage) {
    using Stage = StreamPlayer::Stage;
    switch (stage) {
        case Stage::Resolving:
        case Stage::Starting:
        case Stage::Opening:
            setState(kContacting);
            break;
        case Stage::Connected:
        case Stage::Buffering:
            setState(kBuffering);
            break;
        case Stage::Playing:
            setState(kPlaying);
            break;
        case Stage::Stopped:
            setState(kStopped);
            break;
        case Stage::Failed:
            setState(kStopped);
            Q_EMIT ErrorMessage();
            break;
    }
    Q_EMIT StageChanged();
}
