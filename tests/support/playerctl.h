#pragma once

#include <QString>
#include <QStringList>

// Runs `playerctl --player=zunoradio <args>` and returns its output, trimmed. The player answers
// from this process's event loop, so the wait keeps it running; bounded at 10 s.
QString playerctl(const QStringList& args);
