#pragma once

#include <QString>

// Version texts are plain text and compare ordinally: character by character by character code,
// the first difference deciding, a prefix being the smaller, letter case counting. So 6.10 is
// newer than 6.04, 10.0 is older than 9.0, and every published text is newer than an empty one.
bool isNewerVersion(const QString& published, const QString& installed);
