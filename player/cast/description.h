#pragma once

#include "cast/renderer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace cast {

// A description larger than this is no renderer's: it is not read on.
inline constexpr qint64 kMaxDescriptionBytes = 256 * 1024;

// Reads a device description fetched from `location`: the MediaRenderer device (the root or an
// embedded one) with its AVTransport and RenderingControl control URLs resolved against
// URLBase or the location. The friendly name becomes plain text (markup is kept as characters,
// control characters dropped, cut to kMaxNameLength). Nothing when it is no renderer, it has no
// AVTransport, or a control URL leaves http:// on another host than the description's.
std::optional<Renderer> parseDescription(const QByteArray& xml, const QUrl& location);

// Text from the network made fit for a menu entry: control characters out, whitespace
// collapsed, at most `maxLength` characters.
QString plainName(const QString& text, int maxLength = kMaxNameLength);

}  // namespace cast
