// The scheduled recordings without widgets: what a typed item becomes or which message refuses
// it, which ticks start and stop a recording, and the schedule's own tables in a real station
// database, also one made before they existed.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/stationstore.h"
#include "schedule/gentlestart.h"
#include "schedule/recordingschedule.h"

namespace {

// An invalid string gives an invalid QDateTime; ticks checks for this before using the value.
QDateTime at(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "name HH:mm minutes [yyyy-MM-dd]": a daily item, or a one-off on that date.
RecordingItem item(const QString& spec, qint64 id) {
    // The spec needs at least three space-separated fields, so a station name cannot contain a
    // space; 乙'台 is still a single field.
    const QStringList parts = spec.split(u' ');
    RecordingItem i;
    i.id = id;
    i.radioname = parts.at(0);
    // "HH:mm" here needs a two-digit hour, unlike recording::parse, which accepts "7:30".
    i.start = QTime::fromString(parts.at(1), QStringLiteral("HH:mm"));
    i.minutes = parts.at(2).toInt();
    // Only a fourth field sets a date; otherwise date keeps its default, which these specs treat
    // as daily.
    if (parts.size() > 3) i.date = QDate::fromString(parts.at(3), QStringLiteral("yyyy-MM-dd"));
    return i;
}

// Every schema statement of a table, to see that it is exactly as it was.
QString tableSql(const QString& path, const QString& table) {
    QString sql;
    // The connection name comes from the address of a local, so it does not collide with a
    // connection already registered under another name.
    const QString name = QStringLiteral("tst-%1").arg(quintptr(&sql));
    {
        // db and q live in the inner block, so both are gone before removeDatabase; removing a
        // connection that is still in use makes Qt warn.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // sqlite_master holds each table's CREATE statement; a missing table leaves sql empty,
            // which is how the tests tell that recordtime does not exist yet.
            q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"));
            q.addBindValue(table);
            if (q.exec() && q.next()) sql = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return sql;
}

// A store that cannot be read gives an empty list through value_or; each row is joined with '|' so
// it can be compared as one string.
QStringList timeRows(const StationStore& store) {
    QStringList rows;
    for (const TimeItem& i : store.timeItems().value_or(QList<TimeItem>()))
        rows << i.starttm + u'|' + i.radioname + u'|' + i.name;
    return rows;
}

}  // namespace

// Drives the schedule's logic with fixed date-times and no widgets, and its tables through real
// SQLite files.
class TestRecordingSchedule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("date");  // empty: daily
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("result");  // the item as the list shows it, or the message
        // Now is fixed at 2026-12-13 12:00:30 in parse, so later is tomorrow.
        const QString later = QStringLiteral("2026-12-14");
        // The hour is zero-padded in the list text, and sound is false in every input, so each
        // accepted item ends with 静音.
        QTest::newRow("daily") << "甲台"
                               << "7:30"
                               << ""
                               << "60"
                               << "每天 07:30 甲台 60分钟 静音";
        // A full-width colon is read as an ordinary one.
        QTest::newRow("full-width colon") << "甲台"
                                          << "07：30"
                                          << ""
                                          << "1"
                                          << "每天 07:30 甲台 1分钟 静音";
        // 1440 minutes, one whole day, is the largest length accepted.
        QTest::newRow("one-off tomorrow") << "甲台"
                                          << "00:00" << later << "1440"
                                          << "2026-12-14 00:00 甲台 1440分钟 静音";
        // 12:01 today is after 12:00:30, so it is accepted.
        QTest::newRow("one-off later today") << "甲台"
                                             << "12:01"
                                             << "2026-12-13"
                                             << "5"
                                             << "2026-12-13 12:01 甲台 5分钟 静音";
        const QString past = QStringLiteral("这个开始时间已经过去，请选择以后的时间");
        // 12:00 today is already before now at 12:00:30, so it counts as passed even though it is
        // the current minute.
        QTest::newRow("one-off this minute") << "甲台"
                                             << "12:00"
                                             << "2026-12-13"
                                             << "5" << past;
        QTest::newRow("one-off yesterday") << "甲台"
                                           << "23:00"
                                           << "2026-12-12"
                                           << "5" << past;
        QTest::newRow("no station") << ""
                                    << "7:30"
                                    << ""
                                    << "60"
                                    << "请选择要录音的电台";
        const QString badTime = QStringLiteral("开始时间应写成 时:分（24小时制），例如 07:30");
        // Hours run from 0 to 23, so 24:00 is refused, as are a dot, seconds and an empty time
        // below.
        QTest::newRow("hour 24") << "甲台"
                                 << "24:00"
                                 << ""
                                 << "60" << badTime;
        QTest::newRow("dot") << "甲台"
                             << "7.30"
                             << ""
                             << "60" << badTime;
        QTest::newRow("seconds") << "甲台"
                                 << "07:30:00"
                                 << ""
                                 << "60" << badTime;
        QTest::newRow("empty time") << "甲台"
                                    << ""
                                    << ""
                                    << "60" << badTime;
        const QString badLength = QStringLiteral("录音时长应为 1 到 1440 之间的整分钟数");
        // Lengths must be whole numbers from 1 to 1440; the "words" row shows that a valid future
        // date does not bypass this check.
        QTest::newRow("zero minutes") << "甲台"
                                      << "7:30"
                                      << ""
                                      << "0" << badLength;
        QTest::newRow("negative") << "甲台"
                                  << "7:30"
                                  << ""
                                  << "-5" << badLength;
        QTest::newRow("over a day") << "甲台"
                                    << "7:30"
                                    << ""
                                    << "1441" << badLength;
        QTest::newRow("fraction") << "甲台"
                                  << "7:30"
                                  << ""
                                  << "1.5" << badLength;
        QTest::newRow("words") << "甲台"
                               << "7:30" << later << "一小时" << badLength;
    }
    void parse() {
        QFETCH(QString, station);
        QFETCH(QString, start);
        QFETCH(QString, date);
        QFETCH(QString, minutes);
        QFETCH(QString, result);
        // The daily flag is set when the date is empty, in which case the date is invalid; sound
        // is always false.
        const RecordingInput input{
            station, start, date.isEmpty(), QDate::fromString(date, QStringLiteral("yyyy-MM-dd")),
            minutes, false};
        const auto parsed = recording::parse(input, at(QStringLiteral("2026-12-13 12:00:30")));
        const auto* item = std::get_if<RecordingItem>(&parsed);
        // The result holds either an item or a message; both are compared as the one string the
        // list or the notice would show.
        QCOMPARE(item ? item->text() : std::get<QString>(parsed), result);
    }

    void ticks_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("ticks");  // "yyyy-MM-dd HH:mm:ss"
        QTest::addColumn<QStringList>(
            "events");  // per tick: "", "start 甲台", "stop", "stop start 乙台"
        // The stop comes two seconds after the length: the last second's audio is in by then.
        QTest::newRow("daily: start on time, stop once the last second is in")
            << QStringList{"甲台 07:00 2"}
            << QStringList{"2026-12-13 06:59:59", "2026-12-13 07:00:00", "2026-12-13 07:00:01",
                           "2026-12-13 07:02:00", "2026-12-13 07:02:01", "2026-12-13 07:02:02",
                           "2026-12-13 07:02:03"}
            << QStringList{"", "start 甲台", "", "", "", "stop", ""};
        // One minute plus the two seconds gives a stop at 07:01:02; the next day the item starts
        // again, once.
        QTest::newRow("daily: again the next day, once")
            << QStringList{"甲台 07:00 1"}
            << QStringList{"2026-12-13 07:00:00", "2026-12-13 07:01:02", "2026-12-14 06:59:59",
                           "2026-12-14 07:00:00", "2026-12-14 07:00:01"}
            << QStringList{"start 甲台", "stop", "", "start 甲台", ""};
        // 23:30 plus 60 minutes ends at 00:30, so the stop comes at 00:30:02 and not at 00:30:01,
        // even across the date change.
        QTest::newRow("crossing midnight")
            << QStringList{"甲台 23:30 60"}
            << QStringList{"2026-12-13 23:29:59", "2026-12-13 23:30:00", "2026-12-13 23:59:59",
                           "2026-12-14 00:00:00", "2026-12-14 00:30:01", "2026-12-14 00:30:02"}
            << QStringList{"", "start 甲台", "", "", "", "stop"};
        // The tick jumps from 23:59:59 to 00:00:01, skipping 00:00:00, yet the start still happens
        // because it falls within the length.
        QTest::newRow("a tick across midnight at the start")
            << QStringList{"甲台 00:00 1"}
            << QStringList{"2026-12-13 23:59:59", "2026-12-14 00:00:01", "2026-12-14 00:01:02"}
            << QStringList{"", "start 甲台", "stop"};
        QTest::newRow("one-off: its date only")
            << QStringList{"甲台 07:00 1 2026-12-14"}
            << QStringList{"2026-12-13 06:59:59", "2026-12-13 07:00:00", "2026-12-14 06:59:59",
                           "2026-12-14 07:00:00", "2026-12-14 07:01:02", "2026-12-15 07:00:00"}
            << QStringList{"", "", "", "start 甲台", "stop", ""};
        // A start missed by three seconds still happens late; the stop is at 07:01:05, past
        // 07:01:02.
        QTest::newRow("skipped seconds: late, not lost")
            << QStringList{"甲台 07:00 1"}
            << QStringList{"2026-12-13 06:59:58", "2026-12-13 07:00:03", "2026-12-13 07:01:05"}
            << QStringList{"", "start 甲台", "stop"};
        // At 07:01:00 the one minute from 07:00 has already run out, so a first tick then starts
        // nothing.
        QTest::newRow("a gap past the whole length: nothing")
            << QStringList{"甲台 07:00 1"}
            << QStringList{"2026-12-13 06:59:58", "2026-12-13 07:01:00"} << QStringList{"", ""};
        // A schedule first ticked in the middle of an item's length does not join it; the item
        // waits for its next day.
        QTest::newRow("started mid-length: waits for the next day")
            << QStringList{"甲台 07:00 10"}
            << QStringList{"2026-12-13 07:05:00", "2026-12-13 07:10:00"} << QStringList{"", ""};
        // After the clock moves back to 06:59:59, reaching 07:00 again does not start a second
        // recording; the stop stays at 07:05:02.
        QTest::newRow("clock set back: no second start")
            << QStringList{"甲台 07:00 5"}
            << QStringList{"2026-12-13 07:00:00", "2026-12-13 07:01:00", "2026-12-13 06:59:59",
                           "2026-12-13 07:00:00", "2026-12-13 07:05:02"}
            << QStringList{"start 甲台", "", "", "", "stop"};
        // At 07:10 the running 甲台 is stopped and 乙台 started in one tick; 乙台 stops at 07:15:02, and
        // 甲台's own end at 07:30 does nothing.
        QTest::newRow("a later item ends the one under way")
            << QStringList{"甲台 07:00 30", "乙台 07:10 5"}
            << QStringList{"2026-12-13 07:00:00", "2026-12-13 07:10:00", "2026-12-13 07:15:02",
                           "2026-12-13 07:30:00"}
            << QStringList{"start 甲台", "stop start 乙台", "stop", ""};
    }
    void ticks() {
        QFETCH(QStringList, items);
        QFETCH(QStringList, ticks);
        QFETCH(QStringList, events);
        QList<RecordingItem> list;
        // Ids are numbered from 1 in spec order.
        for (const QString& spec : items) list << item(spec, list.size() + 1);
        RecordingSchedule schedule;
        schedule.setItems(list);
        QStringList seen;
        for (const QString& tick : ticks) {
            QVERIFY(at(tick).isValid());
            const auto actions = schedule.tick(at(tick));
            QStringList e;
            // Stop is written before start, giving "stop start 乙台" when one tick does both.
            if (actions.stop) e << QStringLiteral("stop");
            if (actions.start) e << QStringLiteral("start ") + actions.start->radioname;
            seen << e.join(u' ');
        }
        QCOMPARE(seen, events);
    }

    // A station database made before the schedule's tables: they are created on first use,
    // items go in and come back, and table time keeps its rows and its definition.
    void olderDatabaseGetsTheTables() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("radio.mdb"));
        // The catalogue is made with the current tables and then the schedule's tables are
        // dropped, leaving a file shaped like an older one.
        QVERIFY(fixtures::makeCatalogue(db, {}));
        QVERIFY(fixtures::execute(db, QStringLiteral("DROP TABLE recordtime")));
        QVERIFY(fixtures::execute(db, QStringLiteral("DROP TABLE fadein")));
        // Files of that time carry no schema version.
        QVERIFY(fixtures::execute(db, QStringLiteral("PRAGMA user_version = 0")));
        const StationStore store(db);
        QVERIFY(store.insertTimeItem(
            {QStringLiteral("07:00:00"), QStringLiteral("甲台"), QStringLiteral("起床")}));
        // The time table's rows and CREATE statement are captured before the schedule's tables are
        // created, so any change to them can be detected at the end.
        const QStringList timeBefore = timeRows(store);
        const QString timeSql = tableSql(db, QStringLiteral("time"));
        QVERIFY(tableSql(db, QStringLiteral("recordtime")).isEmpty());

        const RecordingStore recordings(db);
        // Reading items creates the missing table and reports success with an empty list.
        const auto none = recordings.items();
        QVERIFY(none && none->isEmpty());
        QVERIFY(!tableSql(db, QStringLiteral("recordtime")).isEmpty());
        RecordingItem daily = item(QStringLiteral("甲台 23:30 90"), 0);
        // The apostrophe in the name checks that the value is stored without breaking the SQL;
        // this item is a one-off dated 2026-12-31.
        RecordingItem once = item(QStringLiteral("乙'台 07:05 5 2026-12-31"), 0);
        once.sound = false;
        QVERIFY(recordings.insert(daily));
        QVERIFY(recordings.insert(once));
        auto items = recordings.items();
        QVERIFY(items && items->size() == 2);
        // The store assigns the ids; copying them in lets the whole items be compared, in the
        // order they were inserted.
        daily.id = items->at(0).id;
        once.id = items->at(1).id;
        QVERIFY(*items == (QList<RecordingItem>{daily, once}));
        QVERIFY(recordings.remove(daily.id));
        QVERIFY(recordings.items() == QList<RecordingItem>{once});

        // A name with no fade set reads 0, and setting 0 again reads back as 0.
        QCOMPARE(gentlestart::seconds(db, QStringLiteral("起床")), 0);
        QVERIFY(gentlestart::setSeconds(db, QStringLiteral("起床"), 4));
        QCOMPARE(gentlestart::seconds(db, QStringLiteral("起床")), 4);
        QVERIFY(gentlestart::setSeconds(db, QStringLiteral("起床"), 0));
        QCOMPARE(gentlestart::seconds(db, QStringLiteral("起床")), 0);

        QCOMPARE(timeRows(store), timeBefore);
        QCOMPARE(tableSql(db, QStringLiteral("time")), timeSql);
    }

    // A row written by hand that does not read as an item is left out; a missing file stays
    // missing.
    void unreadableRowsAndMissingFile() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("radio.mdb"));
        QVERIFY(fixtures::makeCatalogue(db, {}));
        // The columns run station, start, date, minutes, sound; the rows hold zero minutes, hour
        // 25, a date that is not a date, and one valid row with sound '0'.
        QVERIFY(fixtures::execute(
            db, QStringLiteral("INSERT INTO recordtime VALUES ('甲台','7:30','','0','1'),"
                               "('乙台','25:00','','5','1'),('丙台','08:00','明天','5','1'),"
                               "('丁台','08:00','','5','0')")));
        const auto items = RecordingStore(db).items();
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        // Only the valid row is read, and its '0' sound field gives sound false.
        QCOMPARE(items->at(0).radioname, QStringLiteral("丁台"));
        QVERIFY(!items->at(0).sound);

        const QString missing = dir.filePath(QStringLiteral("none.mdb"));
        // A missing file makes items fail, and insert fail as well, without creating the file.
        QVERIFY(!RecordingStore(missing).items());
        QVERIFY(!RecordingStore(missing).insert(items->at(0)));
        QVERIFY(!QFile::exists(missing));
    }
};

QTEST_MAIN(TestRecordingSchedule)
#include "tst_recordingschedule.moc"
