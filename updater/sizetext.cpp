/*
 * Turns byte counts into short size texts and fractions into percentages; sizetext picks a unit by
 * thresholds and hands megabyte and gigabyte values to oneDecimal for rounding.
 */
#include "sizetext.h"

#include <cmath>

namespace {
// One decimal, rounded half away from zero, thousands grouped with a comma when asked, and
// every ".0" removed.
QString oneDecimal(double value, bool grouped) {
    // Rounding works on the magnitude in tenths, with the sign added back later; 1.25 gives 12.5 +
    // 0.5, floored to 13, shown as "1.3".
    const qint64 tenths = static_cast<qint64>(std::floor(std::fabs(value) * 10.0 + 0.5));
    QString whole = QString::number(tenths / 10);
    if (grouped)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    QString text = (value < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') +
                   QString::number(tenths % 10);
    return text.remove(QStringLiteral(".0"));
}
}  // namespace

QString sizetext(qint32 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QLatin1Char('b');
    if (bytes < 1048576) return QString::number(bytes / 1024) + QLatin1Char('k');
    // Whole kilobytes are taken before dividing, so 1,572,864 bytes is 1536k, and 1536 / 1024.0
    // gives "1.5M".
    if (bytes < 536870912) return oneDecimal((bytes / 1024) / 1024.0, false) + QLatin1Char('M');
    return oneDecimal((bytes / 1048576) / 1024.0, true) + QLatin1Char('G');
}

QString percenttext(float fraction) {
    const double percent = static_cast<double>(fraction) * 100.0;
    const qint64 whole = static_cast<qint64>(std::floor(std::fabs(percent) + 0.5));
    return (percent < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) +
           QLatin1Char('%');
}
