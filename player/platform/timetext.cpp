#include "timetext.h"

#include <QLocale>
#include <QRegularExpression>

namespace platform {
namespace {
struct ClockOverride {
    std::function<QTime()> now;
    std::function<QDate()> today;
    QString format;
};
ClockOverride& clockOverride() {
    static ClockOverride state;
    return state;
}
}  // namespace

QString systemTimeFormat() {
    if (!clockOverride().format.isEmpty()) return clockOverride().format;
    static const QString format = [] {
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        // The long format ends (or starts) with the zone name, which the clock must not show.
        f.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
        return f.trimmed();
    }();
    return format;
}

QString timeText(const QTime& time) {
    return QLocale::system().toString(time, systemTimeFormat());
}

QString currentTimeText() {
    const auto& o = clockOverride();
    return timeText(o.now ? o.now() : QTime::currentTime());
}

QDateTime currentDateTime() {
    const auto& o = clockOverride();
    return QDateTime(o.today ? o.today() : QDate::currentDate(),
                     o.now ? o.now() : QTime::currentTime());
}

void setDateForTesting(std::function<QDate()> today) {
    clockOverride().today = std::move(today);
}

void setClockForTesting(std::function<QTime()> now, const QString& format) {
    clockOverride().now = std::move(now);
    clockOverride().format = format;
}

}  // namespace platform
