// A scheduled recording's window of broadcast time: the burst a server sends on connect is not
// taken for live audio, each buffer is placed by its broadcast time once the arrival settles,
// a stream that never settles is still recorded, and a reconnect goes on where the file ends
// without repeating what the burst of the new connection brings again.
#include "playback/broadcastgate.h"

#include <QList>
#include <QTest>
#include <deque>
#include <optional>

namespace {

constexpr qint64 kS = 1000000;
constexpr qint64 kPiece = 100000;  // every buffer plays 100 ms
constexpr qint64 kT0 = 1000 * kS;  // the monotonic time of the first connect

using Piece = BroadcastGate::Piece;

Piece timed(quint64 generation, qint64 startUs) {
    return Piece{generation, startUs, kPiece};
}

// Drives the gate as the recorder's tap does: holds what arrives, and once the gate says so
// places the held buffers in arrival order. The file exists from the start.
struct Run {
    explicit Run(const RecordingWindow& window) : gate(window) {}

    void feed(const Piece& piece, qint64 nowUs) {
        if (gate.complete()) return;
        if (gate.opens(piece.generation)) {
            if (gate.generation() != 0 && !held.empty() && gate.live()) placeHeld(nowUs);
            gate.open(piece.generation);
        }
        held.push_back(piece);
        if (gate.arrive(piece, nowUs)) {
            if (!liveAt) liveAt = nowUs;
            placeHeld(nowUs);
        }
    }
    void placeHeld(qint64 nowUs) {
        while (!held.empty() && !gate.complete()) {
            const Piece piece = held.front();
            held.pop_front();
            const qint64 start = piece.startUs.value_or(-1);
            switch (gate.place(piece, nowUs)) {
                case BroadcastGate::Verdict::Write:
                    written.append(start);
                    break;
                case BroadcastGate::Verdict::Drop:
                    dropped.append(start);
                    break;
                case BroadcastGate::Verdict::Complete:
                    completedAt = start;
                    break;
            }
        }
        if (gate.complete()) {
            held.clear();
            gate.clearHeld();
        }
    }

    BroadcastGate gate;
    std::deque<Piece> held;
    QList<qint64> written;  // where each written buffer starts in the stream, -1 for none
    QList<qint64> dropped;
    std::optional<qint64> completedAt;
    std::optional<qint64> liveAt;
};

}  // namespace

class BroadcastGateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server keeps 10 s of past audio and sends it at once on connect; the live edge is at
    // 10 s of the stream when the connection opens. On a busy machine the burst may stop half
    // way and come on later, all at once with what the server sent meanwhile.
    void burstThenLive_data() {
        QTest::addColumn<qint64>("stallUs");
        QTest::newRow("burst at once") << qint64(0);
        QTest::newRow("burst stalled half way") << 1500 * qint64(1000);
        QTest::newRow("burst stalled longer") << 2500 * qint64(1000);
    }
    void burstThenLive() {
        QFETCH(qint64, stallUs);
        // Broadcast time = stream time + kT0 - 10 s: the window holds stream time [8 s, 13 s).
        Run run(RecordingWindow{kT0 - 2 * kS, 5 * kS});
        const auto arrival = [&](qint64 endUs) {
            const qint64 live = kT0 + endUs - 10 * kS;
            return std::max(live, endUs <= 5 * kS ? kT0 : kT0 + stallUs);
        };
        run.feed(Piece{1, std::nullopt, 0}, kT0);  // no time, nothing written before it
        for (qint64 start = 0; start < 20 * kS && !run.completedAt; start += kPiece) {
            const qint64 now = arrival(start + kPiece);
            run.feed(timed(1, start), now);
            if (start == 10 * kS) run.feed(Piece{1, std::nullopt, 0}, now);  // follows 10.0 s
            // Nothing is decided while the audio comes faster than it plays.
            if (now < kT0 + stallUs + BroadcastGate::kSettleUs) {
                QVERIFY2(!run.liveAt, qPrintable(QString::number(start)));
            }
        }
        QVERIFY(run.liveAt);
        QVERIFY(*run.liveAt < kT0 + stallUs + BroadcastGate::kSettleUs + kS / 2);

        QCOMPARE(run.dropped.first(), qint64(-1));
        QCOMPARE(run.dropped.size(), 1 + 80);  // the untimed one and stream time [0, 8 s)
        QList<qint64> expected;
        for (qint64 start = 8 * kS; start < 13 * kS; start += kPiece) {
            expected.append(start);
            if (start == 10 * kS) expected.append(-1);
        }
        QCOMPARE(run.written, expected);
        QCOMPARE(run.completedAt, std::optional<qint64>(13 * kS));
        QVERIFY(run.gate.complete());
    }

    // Audio that keeps coming faster than it plays never settles: once 40 s are held it is
    // taken as it is.
    void neverSettles() {
        Run run(RecordingWindow{kT0, 600 * kS});
        const qint64 heldPieces = BroadcastGate::kMaxHeldUs / kPiece;
        for (qint64 i = 0; i < heldPieces + 10; ++i) {
            run.feed(timed(1, i * kPiece), kT0 + i * kPiece / 4);
            QCOMPARE(bool(run.liveAt), i + 1 >= heldPieces);
        }
        QVERIFY(run.held.empty());
        QVERIFY(!run.written.isEmpty());
        QVERIFY(!run.gate.complete());
    }

    // A reconnect's pipeline starts its stream time afresh and sends its own burst: what the
    // file holds already is not written again, the rest follows without a gap.
    void reconnectGoesOn() {
        Run run(RecordingWindow{kT0, 60 * kS});
        // First connection: live from its start, broadcast time = stream time + kT0.
        for (qint64 start = 0; start < 5 * kS; start += kPiece)
            run.feed(timed(1, start), kT0 + start + kPiece);
        QVERIFY(run.liveAt);
        QCOMPARE(run.written.size(), 50);
        // At kT0 + 6 s the station answers again with 3 s of past audio: its stream time 0 is
        // broadcast time kT0 + 3 s, so stream time [0, 2 s) is in the file already.
        run.written.clear();
        run.dropped.clear();
        for (qint64 start = 0; start < 8 * kS; start += kPiece)
            run.feed(timed(2, start), kT0 + 6 * kS + std::max<qint64>(0, start + kPiece - 3 * kS));
        QCOMPARE(run.dropped.size(), 20);
        QCOMPARE(run.dropped.last(), 2 * kS - kPiece);
        QVERIFY(!run.written.isEmpty());
        QCOMPARE(run.written.first(), 2 * kS);
        for (qsizetype i = 1; i < run.written.size(); ++i)
            QCOMPARE(run.written.at(i), run.written.at(i - 1) + kPiece);
    }
};

QTEST_GUILESS_MAIN(BroadcastGateTest)
#include "tst_broadcastgate.moc"
