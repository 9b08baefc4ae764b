#include "statustext.h"

namespace statustext {

QString stopped() {
    return QStringLiteral("播放停止");
}

QString failed() {
    return QStringLiteral("无法播放该电台");
}

std::optional<QString> forWmpOpenState(int newState) {
    switch (newState) {
        case 0:
            return stopped();
        case 1:
        case 2:
            return QStringLiteral("正在载入...");
        case 3:
            return QStringLiteral("正在寻找服务器...");
        case 5:
            return QStringLiteral("正在打开...");
        case 6:
            return QStringLiteral("正在连接...");
        default:
            return std::nullopt;
    }
}

QString forWmpBuffering(bool) {
    return QStringLiteral("正在播放...");
}

std::optional<QString> forRealAudioPlayState(int newState) {
    switch (newState) {
        case 1:
            return QStringLiteral("正在连接...");
        case 2:
            return QStringLiteral("正在缓冲...");
        case 3:
            return QStringLiteral("正在播放...");
        case 5:
            return QStringLiteral("正在寻找...");
        default:
            return std::nullopt;
    }
}

}  // namespace statustext
