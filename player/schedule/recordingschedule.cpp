#include "schedule/recordingschedule.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "schedule/scheduledatabase.h"

Q_LOGGING_CATEGORY(lcRecording, "zunoradio.schedule.recording")

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

std::optional<QTime> parseTime(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,2})[:：]([0-9]{2})$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt());
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<int> parseMinutes(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch()) return std::nullopt;
    const int minutes = t.toInt();
    if (minutes < 1 || minutes > recording::kMaxMinutes) return std::nullopt;
    return minutes;
}

}  // namespace

QString RecordingItem::text() const {
    return QStringLiteral("%1 %2 %3 %4分钟%5")
        .arg(daily() ? QStringLiteral("每天") : date.toString(kDateFormat),
             start.toString(kTimeFormat), radioname)
        .arg(minutes)
        .arg(sound ? QString() : QStringLiteral(" 静音"));
}

namespace recording {

std::variant<RecordingItem, QString> parse(const RecordingInput& input, const QDateTime& now) {
    RecordingItem item;
    item.radioname = input.radioname;
    if (item.radioname.trimmed().isEmpty()) return QStringLiteral("请选择要录音的电台");
    const auto start = parseTime(input.start);
    if (!start) return QStringLiteral("开始时间应写成 时:分（24小时制），例如 07:30");
    item.start = *start;
    const auto minutes = parseMinutes(input.minutes);
    if (!minutes) return QStringLiteral("录音时长应为 1 到 %1 之间的整分钟数").arg(kMaxMinutes);
    item.minutes = *minutes;
    item.sound = input.sound;
    if (!input.daily) {
        if (!input.date.isValid()) return QStringLiteral("请选择录音的日期");
        item.date = input.date;
        if (QDateTime(item.date, item.start) <= now)
            return QStringLiteral("这个开始时间已经过去，请选择以后的时间");
    }
    return item;
}

}  // namespace recording

RecordingStore::RecordingStore(QString databasePath) : path_(std::move(databasePath)) {}

std::optional<QList<RecordingItem>> RecordingStore::items() const {
    QList<RecordingItem> items;
    const bool ok = scheduledb::withTables(path_, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid, radioname, starttm, startdate, minutes, sound "
                                   "FROM recordtime ORDER BY rowid"))) {
            qCWarning(lcRecording) << "cannot read the recordings" << q.lastError().text();
            return false;
        }
        while (q.next()) {
            RecordingItem item;
            item.id = q.value(0).toLongLong();
            item.radioname = q.value(1).toString();
            const auto start = parseTime(q.value(2).toString());
            const auto minutes = parseMinutes(q.value(4).toString());
            const QString date = q.value(3).toString();
            item.date = date.isEmpty() ? QDate() : QDate::fromString(date, kDateFormat);
            item.sound = q.value(5).toString() != QLatin1String("0");
            if (!start || !minutes || (!date.isEmpty() && !item.date.isValid())) {
                qCWarning(lcRecording) << "skipping a recording row that does not read:" << item.id;
                continue;
            }
            item.start = *start;
            item.minutes = *minutes;
            items.append(item);
        }
        return !q.lastError().isValid();
    });
    if (!ok) return std::nullopt;
    return items;
}

bool RecordingStore::insert(const RecordingItem& item) const {
    return scheduledb::withTables(path_, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("INSERT INTO recordtime (radioname, starttm, startdate, minutes, "
                           "sound) VALUES (?, ?, ?, ?, ?)"));
        q.addBindValue(item.radioname);
        q.addBindValue(item.start.toString(kTimeFormat));
        q.addBindValue(item.daily() ? QString() : item.date.toString(kDateFormat));
        q.addBindValue(QString::number(item.minutes));
        q.addBindValue(item.sound ? QStringLiteral("1") : QStringLiteral("0"));
        if (q.exec()) return true;
        qCWarning(lcRecording) << "cannot store a recording" << q.lastError().text();
        return false;
    });
}

bool RecordingStore::remove(qint64 id) const {
    return scheduledb::withTables(path_, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM recordtime WHERE rowid = ?"));
        q.addBindValue(id);
        if (q.exec()) return true;
        qCWarning(lcRecording) << "cannot delete a recording" << q.lastError().text();
        return false;
    });
}

void RecordingSchedule::setItems(const QList<RecordingItem>& items) {
    items_ = items;
}

void RecordingSchedule::clearActive() {
    active_.reset();
    activeEnd_ = QDateTime();
}

RecordingSchedule::Actions RecordingSchedule::tick(const QDateTime& now) {
    Actions actions;
    // The first tick looks back one second; a clock set back looks at this second alone.
    const QDateTime since = lastTick_.isValid() && lastTick_ < now ? lastTick_ : now.addSecs(-1);
    lastTick_ = now;

    if (active_ && now >= activeEnd_.addSecs(kTailSeconds)) {
        actions.stop = true;
        clearActive();
    }
    for (const RecordingItem& item : items_) {
        // The start of each occurrence that may have come since the last tick: a daily item's of
        // the last tick's day and of today (a tick that crosses midnight).
        QList<QDateTime> starts;
        if (item.daily()) {
            starts << QDateTime(since.date(), item.start);
            if (now.date() != since.date()) starts << QDateTime(now.date(), item.start);
        } else {
            starts << QDateTime(item.date, item.start);
        }
        for (const QDateTime& start : starts) {
            const QDateTime end = start.addSecs(qint64(item.minutes) * 60);
            const QString key =
                QStringLiteral("%1@%2").arg(item.id).arg(start.toString(Qt::ISODate));
            if (start <= since || start > now || end <= now || fired_.contains(key)) continue;
            fired_.insert(key);
            if (active_) {
                actions.stop = true;
                clearActive();
            }
            active_ = item;
            activeEnd_ = end;
            actions.start = item;
        }
    }
    return actions;
}
