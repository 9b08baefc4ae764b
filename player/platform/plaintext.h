#pragma once

#include <QString>

// Text from outside the program (a stream, a playlist, a server, the database) in widgets that
// guess rich text. Labels and message boxes take it with Qt::PlainText; a tooltip has no such
// switch, so it goes in through this.
namespace platform {

// The tooltip text that shows `outside` literally: unchanged when no widget would take it for
// rich text, otherwise escaped inside a paragraph, so tags, links, pictures and entities show
// as the characters they are.
QString literalToolTip(const QString& outside);

}  // namespace platform
