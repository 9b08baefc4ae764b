// The station check against a local mix on 127.0.0.1: live streams of several codecs, playlists
// to live and dead streams, HLS, mms:// and rtsp://, a dead port, an untrusted certificate, a
// server that never answers, web pages, text, noise and error statuses. Also how many connections
// it holds at once, and that cancel closes them. Servers whose answers would fill memory
// (tests/playback/badserver.py): what the check takes of them and its resident size.
#include <QSignalSpy>
#include <QtTest>

#include "../playback/badserver.h"
#include "checkserver.h"
#include "stationcheck/stationchecker.h"

// Under AddressSanitizer freed memory stays resident in its quarantine (up to 256 MiB): a small
// one makes the resident size mean what it means in a release build. Read at start; options in
// ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}

using stationcheck::CheckResult;
using stationcheck::StationChecker;

namespace {
// Bounds the waits of a whole check: the slowest station takes its time-out.
constexpr int kTimeoutMs = 3000;
}  // namespace

class StationCheckerTest : public QObject {
    Q_OBJECT
private:
    CheckServer server_;

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZUNO_TEST_SERVICES"))
            QSKIP("needs the real services of scripts/test-services.sh");
        QVERIFY(server_.start());
    }

    // The whole mix in one check, as a user's catalogue is checked: every station gets the
    // result and codec it deserves, each exactly once.
    void eachStationGetsItsResult() {
        const QString icecast = CheckServer::env("ZUNO_TEST_ICECAST");
        const QString www = CheckServer::env("ZUNO_TEST_WWW");
        QString mms = www;
        mms.replace(QStringLiteral("http://"), QStringLiteral("mms://"));
        struct Case {
            const char* what;
            QString address;
            QString result;
            QString codec;
        };
        const QList<Case> cases{
            {"MP3 live", icecast + "/tone.mp3", "有响应", "MP3"},
            {"Ogg Vorbis live", icecast + "/tone.ogg", "有响应", "Ogg Vorbis"},
            {"AAC", server_.http("/aac"), "有响应", "AAC"},
            {"Ogg Opus", server_.http("/opus"), "有响应", "Ogg Opus"},
            {"FLAC", server_.http("/flac"), "有响应", "FLAC"},
            {"MP3 behind an ID3 tag", server_.http("/id3.mp3"), "有响应", "MP3"},
            {"Shoutcast's ICY status line", server_.http("/icy"), "有响应", "MP3"},
            {"MP3 joined mid-frame, like lyrics", server_.http("/lyrics.mp3"), "有响应", "MP3"},
            {"the same after ICY 200, no type", server_.http("/lyrics-icy"), "有响应", "MP3"},
            {".pls, dead entry first", server_.http("/live.pls"), "有响应", "MP3"},
            {"Icecast's .m3u", icecast + "/tone.ogg.m3u", "有响应", "Ogg Vorbis"},
            {"playlist as text at a stream address", server_.http("/listed"), "有响应", "MP3"},
            {"HLS", www + "/hls/live.m3u8", "有响应", "AAC (HLS)"},
            {"mms:// over HTTP", mms + "/tone.asf", "有响应", "WMA (ASF)"},
            {"rtsp://", server_.rtsp("/live"), "有响应", "MP3"},
            {"dead port", CheckServer::deadAddress(), "无响应（连接被拒绝）", ""},
            {".m3u to a dead port", server_.http("/dead.m3u"), "无响应（连接被拒绝）", ""},
            {"404", server_.http("/404"), "无响应（HTTP 404）", ""},
            {"untrusted certificate", server_.https("/aac"), "无响应（安全连接失败）", ""},
            {"rtsp:// 404", server_.rtsp("/gone"), "无响应（RTSP 404）", ""},
            {"never answers", server_.http("/hold"), "无响应（超时）", ""},
            {"no scheme", "不是地址", "无响应（地址无效）", ""},
            {"unknown scheme", "ftp://127.0.0.1/a.mp3", "无响应（地址无效）", ""},
            {"web page", server_.http("/html"), "不是音频（网页）", ""},
            {"text", server_.http("/text"), "不是音频（文本）", ""},
            {"web page at a playlist address", server_.http("/page.m3u"), "不是音频（网页）", ""},
            {"noise served as MP3", server_.http("/garbage"), "不是音频（未知数据）", ""},
            {"nothing served as MP3", server_.http("/empty"), "不是音频（未知数据）", ""},
        };
        QStringList addresses;
        for (const Case& c : cases) addresses << c.address;

        StationChecker checker;
        checker.setTimeoutMs(kTimeoutMs);
        QSignalSpy started(&checker, &StationChecker::stationStarted);
        QSignalSpy checked(&checker, &StationChecker::stationChecked);
        QSignalSpy progress(&checker, &StationChecker::progressChanged);
        QSignalSpy finished(&checker, &StationChecker::finished);
        checker.start(addresses);
        QVERIFY(checker.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 8 * kTimeoutMs);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!checker.isRunning());
        QCOMPARE(started.size(), cases.size());

        QMap<int, CheckResult> results;
        for (const auto& signal : std::as_const(checked)) {
            const int index = signal.at(0).toInt();
            QVERIFY2(!results.contains(index), qPrintable(QString::number(index)));
            results.insert(index, signal.at(1).value<CheckResult>());
        }
        QCOMPARE(results.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            const Case& c = cases.at(i);
            const CheckResult& r = results.value(i);
            const QString got = r.text() + QStringLiteral(" / ") + r.codec;
            QVERIFY2(got == c.result + QStringLiteral(" / ") + c.codec,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), got)));
        }
        QCOMPARE(progress.last(), (QVariantList{int(cases.size()), int(cases.size())}));
    }

    // 1 GiB and endless bodies, at playlist and stream addresses, all in one check: each gets
    // the result a small answer would get, within the station's time, while the server writes
    // little of them (a few MiB are the socket buffers of both ends on loopback) and the
    // check's memory stays where it was.
    void hugeAndEndlessBodiesAreNotRead() {
        BadServer bad;
        QVERIFY(bad.start(CheckServer::liveMp3()));
        struct Case {
            const char* path;
            QString result;
        };
        const QList<Case> cases{
            {"/huge-404/list.pls", "无响应（HTTP 404）"},
            {"/endless-404/list.pls", "无响应（HTTP 404）"},
            {"/huge-404/live", "无响应（HTTP 404）"},
            {"/endless-404/live", "无响应（HTTP 404）"},
            {"/huge/live", "不是音频（文本）"},
            {"/endless/live.mp3", "无响应（超时）"},
            {"/endless/list.pls", "无响应（超时）"},
        };
        QStringList addresses;
        for (const Case& c : cases) addresses << bad.http(c.path);
        const qint64 before = resident::now();
        QVERIFY(resident::resetPeak());

        StationChecker checker;
        checker.setTimeoutMs(kTimeoutMs);
        QSignalSpy checked(&checker, &StationChecker::stationChecked);
        QSignalSpy finished(&checker, &StationChecker::finished);
        checker.start(addresses);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 8 * kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(bad.stillSending(), 0, 10000);

        QCOMPARE(checked.size(), cases.size());
        for (const auto& signal : std::as_const(checked)) {
            const Case& c = cases.at(signal.at(0).toInt());
            const QString got = signal.at(1).value<CheckResult>().text();
            QVERIFY2(got == c.result,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.path), got)));
        }
        const qint64 bytes = bad.sentBytes();
        const qint64 peak = resident::peak();
        qInfo() << "server wrote" << bytes << "bytes; resident" << before << "->" << peak
                << "at most";
        QVERIFY2(bytes < qint64(cases.size()) * 8 * 1024 * 1024,
                 qPrintable(QString::number(bytes)));
        QVERIFY2(peak - before < 16 * 1024 * 1024, qPrintable(QString::number(peak - before)));
    }

    // Ten stations that never answer: four at a time, never more, and every one of them tried.
    void atMostFourConnectionsAtATime() {
        server_.reset();
        StationChecker checker;
        checker.setTimeoutMs(800);
        QSignalSpy finished(&checker, &StationChecker::finished);
        QStringList addresses;
        for (int i = 0; i < 10; ++i) addresses << server_.http("/hold");
        checker.start(addresses);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        const QJsonObject stats = server_.stats();
        QCOMPARE(stats.value(QStringLiteral("max")).toInt(), StationChecker::kMaxConnections);
        QCOMPARE(stats.value(QStringLiteral("total")).toInt(), 10);
        QTRY_COMPARE_WITH_TIMEOUT(server_.stats().value(QStringLiteral("open")).toInt(), 0, 10000);
    }

    // Cancel in the middle: finished(true) before cancel() returns, nothing more reported, and
    // the server sees every connection closed; no station is started afterwards.
    void cancelClosesEveryConnectionAtOnce() {
        server_.reset();
        StationChecker checker;  // its own time-out: far beyond this test
        QSignalSpy checked(&checker, &StationChecker::stationChecked);
        QSignalSpy finished(&checker, &StationChecker::finished);
        QStringList addresses;
        for (int i = 0; i < 8; ++i) addresses << server_.http("/hold");
        checker.start(addresses);
        QTRY_COMPARE_WITH_TIMEOUT(server_.stats().value(QStringLiteral("open")).toInt(), 4, 10000);

        checker.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!checker.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(server_.stats().value(QStringLiteral("open")).toInt(), 0, 10000);
        QTest::qWait(300);  // anything still queued would start a station now
        QCOMPARE(server_.stats().value(QStringLiteral("total")).toInt(), 4);
        QCOMPARE(checked.size(), 0);
        QCOMPARE(finished.size(), 1);
    }
};

QTEST_GUILESS_MAIN(StationCheckerTest)
#include "tst_stationchecker.moc"
