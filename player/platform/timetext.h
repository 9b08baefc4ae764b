#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>

// The one conversion of a time of day to text in the program: the clock, the schedule's time
// boxes and the schedule's exact comparisons all use it, so a start time typed the way the clock
// shows it matches the tick's text character for character.
namespace platform {

// The system's long time format (which carries seconds) without the time-zone name.
QString systemTimeFormat();
QString timeText(const QTime& time);
QString currentTimeText();
// The current local date and time, from the same clock (seconds and below as it gives them).
QDateTime currentDateTime();

// Tests drive the clock: `now` supplies the time of day, `format` replaces the system format
// (empty: keep it). Pass an empty function to restore the real clock.
void setClockForTesting(std::function<QTime()> now, const QString& format = {});
// Tests that cross a day drive the date too; an empty function restores the real date.
void setDateForTesting(std::function<QDate()> today);

}  // namespace platform
