#include "windowsmediaplayer.h"

WindowsMediaPlayer::WindowsMediaPlayer(QObject* parent) : QObject(parent), engine_(this) {
    connect(&engine_, &StreamPlayer::stageChanged, this, &WindowsMediaPlayer::onStage);
    connect(&engine_, &StreamPlayer::titleChanged, this, &WindowsMediaPlayer::StreamTitleChanged);
}

void WindowsMediaPlayer::setURL(const QString& url) {
    engine_.stop();
    url_ = url;
    if (url.isEmpty()) return;
    Q_EMIT OpenStateChange(kPlaylistChanging);
    engine_.start(url);
}

void WindowsMediaPlayer::close() {
    const bool open = engine_.stage() != StreamPlayer::Stage::Stopped;
    engine_.stop();
    if (open || !url_.isEmpty()) Q_EMIT OpenStateChange(kClosed);
}

// Runs on the user-interface thread, from the engine's bus handling or from a call of ours.
void WindowsMediaPlayer::onStage(StreamPlayer::Stage stage) {
    using Stage = StreamPlayer::Stage;
    switch (stage) {
        case Stage::Resolving:
            Q_EMIT OpenStateChange(kPlaylistLocating);
            break;
        case Stage::Starting:
            Q_EMIT PlayStateChange(kTransitioning);
            Q_EMIT OpenStateChange(kPlaylistConnecting);
            break;
        case Stage::Opening:
            Q_EMIT OpenStateChange(kPlaylistOpening);
            break;
        case Stage::Connected:
            Q_EMIT OpenStateChange(kPlaylistOpenNoMedia);
            break;
        case Stage::Buffering:
            Q_EMIT Buffering(true);
            Q_EMIT PlayStateChange(kBuffering);
            break;
        case Stage::Playing:
            // Streams that never post buffering messages still get one notification when
            // sound starts, so the host always learns that the stream plays.
            Q_EMIT Buffering(false);
            Q_EMIT PlayStateChange(kPlaying);
            break;
        case Stage::Stopped:
            Q_EMIT PlayStateChange(kStopped);
            break;
        case Stage::Failed:
            Q_EMIT PlayStateChange(kStopped);
            Q_EMIT MediaError();
            break;
    }
    Q_EMIT StageChanged();
}
