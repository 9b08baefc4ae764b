/*
 * Maps the player components' numeric state notifications to the Chinese texts of the status line;
 * a state without an entry yields nullopt, so the caller keeps the text it shows. The texts are
 * fixed literals, except stopped(), which comes from medianames.
 */
#include "statustext.h"

#include "medianames.h"
#include "realaudio.h"
#include "windowsmediaplayer.h"

namespace statustext {

QString stopped() {
    return medianames::stopped();
}

QString failed() {
    return QStringLiteral("无法播放该电台");
}

std::optional<QString> forWmpOpenState(int newState) {
    switch (newState) {
        // A closed Windows Media component shows the same text as a stopped station.
        case WindowsMediaPlayer::kClosed:
            return stopped();
        case WindowsMediaPlayer::kPlaylistChanging:
        case WindowsMediaPlayer::kPlaylistLocating:
            return QStringLiteral("正在载入...");
        case WindowsMediaPlayer::kPlaylistConnecting:
            return QStringLiteral("正在寻找服务器...");
        case WindowsMediaPlayer::kPlaylistOpening:
            return QStringLiteral("正在打开...");
        case WindowsMediaPlayer::kPlaylistOpenNoMedia:
            return QStringLiteral("正在连接...");
        default:
            return std::nullopt;
    }
}

QString forWmpBuffering(bool) {
    return QStringLiteral("正在播放...");
}

// Only the four states below change the text; any other value, known or not, yields nullopt.
std::optional<QString> forRealAudioPlayState(int newState) {
    switch (newState) {
        case RealAudio::kContacting:
            return QStringLiteral("正在连接...");
        case RealAudio::kBuffering:
            return QStringLiteral("正在缓冲...");
        case RealAudio::kPlaying:
            return QStringLiteral("正在播放...");
        case RealAudio::kSeeking:
            return QStringLiteral("正在寻找...");
        default:
            return std::nullopt;
    }
}

}  // namespace statustext
