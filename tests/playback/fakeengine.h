#pragma once

#include "playback/playbackengine.h"
#include "virtualclock.h"

#include <QList>
#include <QUrl>

// The far end of a fake station: whether its host takes connections and what it answers.
struct FakeServer {
    enum class Answer {
        Plays,     // an audio stream
        NotFound,  // an error status
        NotAudio,  // bytes no decoder takes
        Silent,    // takes the request, sends nothing
    };
    bool listening = true;  // false: connections refused (the stream and the probe alike)
    Answer answer = Answer::Plays;
    double pace = 1.0;         // seconds of audio it sends per second
    int burstMs = 1000;        // audio it sends at once on connecting
    bool file = false;         // a file with a length, not a live stream
    bool probeHangs = false;   // a probe gets no answer at all (a host that drops packets)
    QList<qint64> probesAtMs;  // when a probe was sent
};

// A stream as the engine would play it, on a VirtualClock: a connect takes kConnectMs, the
// cushion fills at the server's pace and empties at the output's while playing, and audio
// reaches the output while the cushion holds some. Reports come later through the clock, as
// the real engine's come from its bus.
class FakeEngine : public playback::PlaybackEngine {
    Q_OBJECT
public:
    static constexpr int kConnectMs = 40;
    static constexpr int kReportMs = 5;

    struct Open {
        qint64 atMs;
        QUrl url;
        quint64 generation;
        QByteArray userAgent;
    };

    FakeEngine(VirtualClock& clock, FakeServer& server) : clock_(clock), server_(server) {}

    bool open(quint64 generation, const QUrl& url, const resolve::Headers& headers) override;
    void drop() override;
    bool isOpen() const override { return open_; }
    void setPlaying(bool playing) override;
    void setCushionMinimumUs(qint64 us) override;
    void watchCushion(qint64 lowUs, qint64 refillUs) override;
    void watchStartCushion(qint64 levelUs) override;
    void setVolume(double linear) override { volume_ = linear; }
    qint64 lastAudioUs() const override;
    qint64 bufferedUs() const override;
    bool inputEnded() const override { return open_ && inputEnded_; }
    bool hasDuration() const override { return open_ && server_.file; }
    void setTap(std::shared_ptr<gstreamer::StreamTap> tap) override { tap_ = std::move(tap); }
    GstCaps* compressedCaps() const override { return nullptr; }

    // What happens to the stream that plays now.
    void serverStops();       // the server keeps the connection and sends nothing more
    void outputStalls();      // data keeps coming, but none reaches the output in time
    void connectionBreaks();  // an error (a reset)
    void serverCloses();      // the end of the stream: what the cushion holds plays out first
    void setPace(double pace);

    QList<Open> opens;
    bool playing() const { return playing_; }
    quint64 generation() const { return generation_; }
    double volume() const { return volume_; }

private:
    void later(int ms, std::function<void()> step);
    void settle() const;  // brings the cushion and the audio time up to now
    void tryToPlay();
    void watchForEnd();
    void rewatch();       // schedules the watch's next report for the level's present course
    void rewatchStart();  // the same for the start watch

    VirtualClock& clock_;
    FakeServer& server_;
    bool open_ = false;
    quint64 generation_ = 0;
    quint64 opened_ = 0;  // counts open() and drop(): what was scheduled for another is void
    bool connected_ = false;
    bool wantPlaying_ = false;
    bool playing_ = false;
    bool inputEnded_ = false;
    bool outputStalled_ = false;
    double pace_ = 1.0;
    qint64 minimumUs_ = 0;
    double volume_ = 1.0;
    std::shared_ptr<gstreamer::StreamTap> tap_;
    enum class Watch { None, Low, Refill } watch_ = Watch::None;
    double lowMs_ = 0;
    double refillMs_ = 0;
    quint64 watchToken_ = 0;  // a newer schedule voids the older ones
    double startLevelMs_ = 0;
    quint64 startToken_ = 0;
    qint64 connectedUs_ = 0;  // when the first audio came
    mutable double levelMs_ = 0;
    mutable qint64 settledUs_ = 0;
    mutable qint64 lastAudioUs_ = 0;
};

// The connect probe against a FakeServer: answers kAnswerMs later, or never when it hangs.
class FakeProbe : public playback::ConnectProbe {
public:
    static constexpr int kAnswerMs = 2;
    FakeProbe(VirtualClock& clock, FakeServer& server) : clock_(clock), server_(server) {}
    void connectTo(const QString&, quint16) override {
        server_.probesAtMs.append(clock_.nowMs());
        pending_ = true;
        const quint64 asked = ++asked_;
        if (server_.probeHangs) return;
        clock_.after(kAnswerMs, [this, asked] {
            if (!pending_ || asked != asked_) return;
            pending_ = false;
            answer(server_.listening);
        });
    }
    void abort() override {
        pending_ = false;
        ++asked_;
    }
    bool pending() const override { return pending_; }

private:
    VirtualClock& clock_;
    FakeServer& server_;
    bool pending_ = false;
    quint64 asked_ = 0;
};
