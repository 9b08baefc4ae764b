#pragma once

#include <QString>

// The gentle start of the daily items: a daily item whose row in table fadein names it starts
// its station silent and fades up to full level over the seconds stored there. Kept apart from
// table time, whose columns stay as they are. Each call opens its own connection; the table is
// created in an older file on first use. User-interface thread.
namespace gentlestart {

constexpr int kDefaultSeconds = 30;
constexpr int kMaxSeconds = 600;

// The fade of the item `name` in seconds, 0 when it starts at full level (also when the file
// cannot be read). Names compare without regard to letter case, as table time's do.
int seconds(const QString& databasePath, const QString& name);

// Stores the fade of the item (0 removes it). True when stored.
bool setSeconds(const QString& databasePath, const QString& name, int seconds);

}  // namespace gentlestart
