/*
 * Models a stream's cushion as a level in milliseconds of audio, on the VirtualClock: it rises at
 * the server's pace and falls one to one while playing. open() schedules the connect. settle()
 * brings the level up to the clock's present, and methods that change pace, playing or the end
 * call it before they change anything. Delayed steps go through later(), which voids them once the
 * stream is dropped or reopened; the two cushion watches also carry their own tokens, so that a
 * reschedule voids the older callback.
 */
#include "fakeengine.h"

#include <algorithm>
#include <cmath>

bool FakeEngine::open(quint64 generation, const QUrl& url, const resolve::Headers& headers) {
    // drop() raises opened_, so every step scheduled for the previous stream no longer runs.
    drop();
    open_ = true;
    generation_ = generation;
    pace_ = server_.pace;
    minimumUs_ = 0;
    levelMs_ = 0;
    settledUs_ = clock_.nowUs();
    lastAudioUs_ = 0;
    inputEnded_ = false;
    outputStalled_ = false;
    wantPlaying_ = false;
    watch_ = Watch::None;
    startLevelMs_ = 0;
    opens.append({clock_.nowMs(), url, generation, headers.userAgent});
    // opening comes halfway through the connect, at 20 ms.
    later(kConnectMs / 2, [this] { Q_EMIT opening(generation_); });
    later(kConnectMs, [this] {
        const quint64 g = generation_;
        // A refused connection and an error status both fail at kConnectMs, without an answer.
        if (!server_.listening || server_.answer == FakeServer::Answer::NotFound) {
            Q_EMIT failed(g, false);
            return;
        }
        Q_EMIT answered(g, false);
        if (server_.answer == FakeServer::Answer::NotAudio) {
            // NotAudio is answered, then fails with true kReportMs later.
            later(kReportMs, [this] { Q_EMIT failed(generation_, true); });
            return;
        }
        // Silent is answered but never connects, so its level never rises and it never plays.
        if (server_.answer == FakeServer::Answer::Silent) return;
        Q_EMIT streamStarted(g);
        connected_ = true;
        // The burst fills the cushion at once: with burstMs 1000 it holds a second before any
        // paced input.
        levelMs_ = server_.burstMs;
        settledUs_ = clock_.nowUs();
        connectedUs_ = settledUs_;
        tryToPlay();
        rewatchStart();
    });
    return true;
}

void FakeEngine::drop() {
    open_ = false;
    ++opened_;
    connected_ = false;
    playing_ = false;
}

void FakeEngine::later(int ms, std::function<void()> step) {
    // The count at scheduling time; the step runs only if nothing was opened or dropped since.
    const quint64 token = opened_;
    clock_.after(ms, [this, token, step = std::move(step)] {
        if (open_ && token == opened_) step();
    });
}

void FakeEngine::settle() const {
    const qint64 now = clock_.nowUs();
    const double dtMs = double(now - settledUs_) / 1000.0;
    if (dtMs <= 0) return;
    // Time passed unconnected adds nothing, and settledUs_ moves on so that it is never credited
    // later.
    if (!open_ || !connected_) {
        settledUs_ = now;
        return;
    }
    const double in = inputEnded_ ? 0.0 : pace_ * dtMs;
    const double out = playing_ ? dtMs : 0.0;
    const double before = levelMs_;
    // With level 500, pace 0, playing and 800 ms elapsed: 500 + 0 - 800 clamps to 0, and the
    // branch below dates the last audio 500 ms after the previous settle.
    levelMs_ = std::clamp(levelMs_ + in - out, 0.0, 20000.0);
    if (playing_ && !outputStalled_) {
        if (levelMs_ > 0 || in > 0)
            lastAudioUs_ = now;
        else if (before > 0)
            lastAudioUs_ = settledUs_ + qint64(before * 1000);  // when it ran dry
    }
    settledUs_ = now;
}

qint64 FakeEngine::lastAudioUs() const {
    settle();
    return open_ ? lastAudioUs_ : 0;
}

qint64 FakeEngine::bufferedUs() const {
    settle();
    return open_ ? qint64(levelMs_ * 1000) : 0;
}

void FakeEngine::setPlaying(bool playing) {
    settle();
    wantPlaying_ = playing;
    if (playing) {
        tryToPlay();
    } else if (playing_) {
        playing_ = false;
        later(kReportMs, [this] { Q_EMIT playingChanged(generation_, false); });
    }
    rewatch();
    rewatchStart();
}

void FakeEngine::watchCushion(qint64 lowUs, qint64 refillUs) {
    lowMs_ = double(lowUs) / 1000.0;
    refillMs_ = double(refillUs) / 1000.0;
    watch_ = lowUs > 0 ? Watch::Low : Watch::None;
    rewatch();
}

// The level moves in a straight line between two changes (of pace, of playing, of the end), so
// the moment it crosses the watched line is known; the real engine notices it at the buffer.
void FakeEngine::rewatch() {
    const quint64 token = ++watchToken_;
    if (!open_ || !connected_ || watch_ == Watch::None) return;
    settle();
    // With pace 0.5 while playing, the net is -0.5 ms per ms.
    const double netPerMs = (inputEnded_ ? 0.0 : pace_) - (playing_ ? 1.0 : 0.0);
    double waitMs = 0;
    if (watch_ == Watch::Low) {
        if (!playing_) return;  // only audio leaving for the output tells
        if (levelMs_ >= lowMs_) {
            if (netPerMs >= 0) return;
            // With level 3000, low 1000 and net -0.5, the wait is 4000 ms.
            waitMs = (levelMs_ - lowMs_) / -netPerMs;
        }
    } else if (levelMs_ < refillMs_ && !inputEnded_) {
        if (netPerMs <= 0) return;
        waitMs = (refillMs_ - levelMs_) / netPerMs;
    }
    // Rounding up and adding 1 ms lands the callback just past the crossing; it checks again and
    // reschedules if the course has changed.
    later(int(std::ceil(waitMs)) + 1, [this, token] {
        if (token != watchToken_) return;
        settle();
        const bool low = watch_ == Watch::Low;
        const bool crossed =
            low ? playing_ && levelMs_ < lowMs_ : levelMs_ >= refillMs_ || inputEnded_;
        if (crossed) {
            // Each crossing switches the watch between Low and Refill.
            watch_ = low ? Watch::Refill : Watch::Low;
            if (low)
                Q_EMIT cushionLow(generation_);
            else
                Q_EMIT cushionRefilled(generation_);
        }
        rewatch();
    });
}

void FakeEngine::watchStartCushion(qint64 levelUs) {
    startLevelMs_ = double(levelUs) / 1000.0;
    rewatchStart();
}

void FakeEngine::rewatchStart() {
    const quint64 token = ++startToken_;
    if (!open_ || !connected_ || startLevelMs_ <= 0) return;
    settle();
    if (levelMs_ >= startLevelMs_) {
        // Reported only once; the time is counted from the first audio.
        startLevelMs_ = 0;
        const qint64 fillingUs = clock_.nowUs() - connectedUs_;
        later(kReportMs, [this, fillingUs] { Q_EMIT cushionReached(generation_, fillingUs); });
        return;
    }
    const double netPerMs = (inputEnded_ ? 0.0 : pace_) - (playing_ ? 1.0 : 0.0);
    // A level that is not rising schedules nothing; setPace and setPlaying call this again.
    if (netPerMs <= 0) return;
    later(int(std::ceil((startLevelMs_ - levelMs_) / netPerMs)) + 1, [this, token] {
        if (token == startToken_) rewatchStart();
    });
}

void FakeEngine::setCushionMinimumUs(qint64 us) {
    minimumUs_ = us;
    tryToPlay();
}

// Plays once the cushion holds its minimum (and something at all), as a sink prerolls.
void FakeEngine::tryToPlay() {
    if (!open_ || !connected_ || !wantPlaying_ || playing_) return;
    settle();
    const double minimumMs = double(minimumUs_) / 1000.0;
    // Plays on reaching the minimum, or on an ended input with anything left.
    if (levelMs_ > 0 && (levelMs_ >= minimumMs || inputEnded_)) {
        playing_ = true;
        later(kReportMs, [this] { Q_EMIT playingChanged(generation_, true); });
        rewatch();
        return;
    }
    // Retries when the level should reach the minimum, or at least 1 ms: with level 0 and pace
    // 0.5, that is ceil(2) + 1 = 3 ms.
    if (pace_ > 0 && !inputEnded_)
        later(int(std::ceil((std::max(minimumMs, 1.0) - levelMs_) / pace_)) + 1,
              [this] { tryToPlay(); });
}

void FakeEngine::serverStops() {
    setPace(0);
}

void FakeEngine::setPace(double pace) {
    settle();
    pace_ = pace;
    tryToPlay();
    rewatch();
    rewatchStart();
}

void FakeEngine::outputStalls() {
    settle();
    outputStalled_ = true;
}

void FakeEngine::connectionBreaks() {
    // The pace drops to 0 first, so the cushion drains while the failure report is pending.
    setPace(0);
    later(kReportMs, [this] { Q_EMIT failed(generation_, false); });
}

void FakeEngine::serverCloses() {
    settle();
    inputEnded_ = true;
    watchForEnd();
    rewatch();
}

// The end reaches the output once the cushion has played out.
void FakeEngine::watchForEnd() {
    settle();
    if (playing_ && levelMs_ <= 0) {
        Q_EMIT ended(generation_);
        return;
    }
    // Polls every level's worth of milliseconds (at least 1) while playing, and every 100 ms
    // otherwise.
    later(playing_ ? std::max(1, int(levelMs_)) : 100, [this] { watchForEnd(); });
}
