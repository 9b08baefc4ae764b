#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTime>
#include <optional>
#include <variant>

// One scheduled recording of table recordtime.
struct RecordingItem {
    qint64 id = 0;  // the row's rowid, by which it is deleted
    QString radioname;
    QTime start;  // to the minute
    QDate date;   // the day of a one-off recording; null for a daily one
    int minutes = 0;
    bool sound = true;  // heard while it records

    bool daily() const { return !date.isValid(); }
    // How the list of the window shows it, e.g. "每天 07:30 中国之声 60分钟 静音".
    QString text() const;
    bool operator==(const RecordingItem&) const = default;
};

// What the user typed for a new item, as the window reads it.
struct RecordingInput {
    QString radioname;
    QString start;  // "H:mm" or "HH:mm"
    bool daily = true;
    QDate date;  // used when not daily
    QString minutes;
    bool sound = true;
};

namespace recording {

constexpr int kMaxMinutes = 24 * 60;

// The item the input describes, or the Chinese message that says what is wrong with it. A
// one-off recording must start after `now`.
std::variant<RecordingItem, QString> parse(const RecordingInput& input, const QDateTime& now);

}  // namespace recording

// The items of table recordtime in the station database. Each call opens its own connection;
// the table is created in an older file on first use. User-interface thread.
class RecordingStore {
public:
    explicit RecordingStore(QString databasePath);

    // In table order; nullopt when the file cannot be read. Rows that do not parse are left out.
    std::optional<QList<RecordingItem>> items() const;
    bool insert(const RecordingItem& item) const;  // true when stored; sets no id
    bool remove(qint64 id) const;                  // true when carried out

private:
    QString path_;
};

// Decides at each tick of the schedule timer which recording starts and when the one under way
// stops. Ticks may come late or skip seconds (a busy event loop, a suspended computer): an item
// starts at the first tick at or after its start time, as long as its length has not run out,
// and each day's (or the one date's) recording starts once. The first tick looks back one
// second only: a player started in the middle of an item's length does not record the rest.
// One recording at a time: an item due while another records ends that one.
// The stop comes kTailSeconds after the item's end: a station sends its last second after it
// was broadcast (an Ogg page holds a second or more), and the recorder ends the file at the
// exact length by itself once that is in.
class RecordingSchedule {
public:
    static constexpr int kTailSeconds = 2;

    struct Actions {
        bool stop = false;                   // end the recording under way (before any start)
        std::optional<RecordingItem> start;  // start this one
    };

    void setItems(const QList<RecordingItem>& items);
    const QList<RecordingItem>& items() const { return items_; }

    Actions tick(const QDateTime& now);

    // The recording under way, and when its length ends (the stop comes kTailSeconds later).
    const std::optional<RecordingItem>& active() const { return active_; }
    QDateTime activeEnd() const { return activeEnd_; }
    // When the recording under way was due: its file starts with what was broadcast then.
    QDateTime activeStart() const {
        return active_ ? activeEnd_.addSecs(-qint64(active_->minutes) * 60) : QDateTime();
    }

    // Forgets the recording under way without a stop (the user ended it).
    void clearActive();

private:
    QList<RecordingItem> items_;
    std::optional<RecordingItem> active_;
    QDateTime activeEnd_;
    QDateTime lastTick_;
    QSet<QString> fired_;  // "id@start" of every occurrence already started
};
