#pragma once

#include <QString>

// The texts the design fixes and several units compare or show: the two media names a station
// row can carry (compared exactly: any other text does not play), the status line's text when
// nothing plays, and the schedule's one-off entry that stops playback.
namespace medianames {

inline QString windowsMedia() {
    return QStringLiteral("Windows Media Play");
}
inline QString realplay() {
    return QStringLiteral("Realplay");
}
// The status line while nothing plays.
inline QString stopped() {
    return QStringLiteral("播放停止");
}
// The first entry of the schedule's one-off station picker.
inline QString stopItem() {
    return QStringLiteral("停止播放");
}

}  // namespace medianames
