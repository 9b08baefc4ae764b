#include "fakeengine.h"

#include <algorithm>
#include <cmath>

bool FakeEngine::open(quint64 generation, const QUrl& url, const resolve::Headers& headers) {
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
    opens.append({clock_.nowMs(), url, generation, headers.userAgent});
    later(kConnectMs / 2, [this] { Q_EMIT opening(generation_); });
    later(kConnectMs, [this] {
        const quint64 g = generation_;
        if (!server_.listening || server_.answer == FakeServer::Answer::NotFound) {
            Q_EMIT failed(g, false);
            return;
        }
        Q_EMIT answered(g, false);
        if (server_.answer == FakeServer::Answer::NotAudio) {
            later(kReportMs, [this] { Q_EMIT failed(generation_, true); });
            return;
        }
        if (server_.answer == FakeServer::Answer::Silent) return;
        Q_EMIT streamStarted(g);
        connected_ = true;
        levelMs_ = server_.burstMs;
        settledUs_ = clock_.nowUs();
        tryToPlay();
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
    const quint64 token = opened_;
    clock_.after(ms, [this, token, step = std::move(step)] {
        if (open_ && token == opened_) step();
    });
}

void FakeEngine::settle() const {
    const qint64 now = clock_.nowUs();
    const double dtMs = double(now - settledUs_) / 1000.0;
    if (dtMs <= 0) return;
    if (!open_ || !connected_) {
        settledUs_ = now;
        return;
    }
    const double in = inputEnded_ ? 0.0 : pace_ * dtMs;
    const double out = playing_ ? dtMs : 0.0;
    const double before = levelMs_;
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
    if (levelMs_ > 0 && (levelMs_ >= minimumMs || inputEnded_)) {
        playing_ = true;
        later(kReportMs, [this] { Q_EMIT playingChanged(generation_, true); });
        return;
    }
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
}

void FakeEngine::outputStalls() {
    settle();
    outputStalled_ = true;
}

void FakeEngine::connectionBreaks() {
    setPace(0);
    later(kReportMs, [this] { Q_EMIT failed(generation_, false); });
}

void FakeEngine::serverCloses() {
    settle();
    inputEnded_ = true;
    watchForEnd();
}

// The end reaches the output once the cushion has played out.
void FakeEngine::watchForEnd() {
    settle();
    if (playing_ && levelMs_ <= 0) {
        Q_EMIT ended(generation_);
        return;
    }
    later(playing_ ? std::max(1, int(levelMs_)) : 100, [this] { watchForEnd(); });
}
