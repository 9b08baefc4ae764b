#pragma once

#include <QString>
#include <optional>

// The status line's texts for the two player components' notifications. nullopt: the
// notification leaves the text as it is.
namespace statustext {

QString stopped();  // medianames::stopped()
QString failed();   // "无法播放该电台": the component gave the station up

std::optional<QString> forWmpOpenState(int newState);
QString forWmpBuffering(bool start);  // the same text whether buffering begins or ends
std::optional<QString> forRealAudioPlayState(int newState);

}  // namespace statustext
