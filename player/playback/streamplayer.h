#pragma once

#include "playbackengine.h"
#include "resolve/stationresolver.h"

#include <QObject>
#include <QUrl>
#include <memory>

// The station under both player components: takes a station address, resolves playlists to
// their entries, plays the first entry that works through its engine (GStreamer, see
// playbackengine.h), and reports its progress as one small state that changes only on a real
// change, and the stream's "now playing" title. The rules below live here; the engine only
// plays, pauses and reports, so they run as well on a test's engine and clock.
//
// Decoded audio waits in a cushion in front of the output. The first sound comes once a burst
// on connecting (audio arriving at least twice as fast as it plays) brought kStartCushionMs, or
// else once the cushion holds kNoBurstCushionMs, which lasts a server 3 % slower than the sound
// card for a minute. Later the pipeline pauses when the cushion falls under kLowCushionMs until
// it holds kRefillCushionMs, so a slow server costs a short pause now and then instead of long
// silences.
//
// When to go on and when to give up:
// - A station whose sound reached the output is never given up: when its stream breaks (the
//   connection drops, the server ends it, no sound reaches the output for kStallMs) or the
//   computer wakes from suspend, the pipeline is thrown away and the station's address opened
//   afresh, after a pause that grows from kFirstRetryPauseMs to kMaxRetryPauseMs, until the
//   user stops it. Between two tries a TCP connect to the server every kProbeIntervalMs notices
//   a server that refused connections and now takes them, and the station is opened at once;
//   so is it when the network comes back.
// - A station that has not played yet is opened at most kStartOpens times (every entry of its
//   playlist each time), then given up: the stage becomes Failed. A 404, a refused connection,
//   an unknown host, a bad certificate or a stream that is not audio all end there, after a few
//   seconds; a server that accepts and sends nothing after kStartTimeoutMs per try.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Stopped,    // nothing plays (also after the end of a file)
        Failed,     // nothing plays: the station could not be played and was given up
        Resolving,  // fetching a playlist
        Starting,   // pipeline started, looking up and contacting the server; also the pause
                    // before a reconnect
        Opening,    // the source is opening the address
        Connected,  // the server answered; data is on its way to the decoder
        Buffering,  // waiting for the cushion to fill before (or while) playing
        Playing,
    };
    Q_ENUM(Stage)

    // A candidate that reaches no sound by then counts as failed (a server that accepts the
    // connection and says nothing, an unreachable host).
    static constexpr int kStartTimeoutMs = 20000;
    static constexpr int kMaxAttempts = resolve::kMaxAttempts;
    static constexpr int kStartOpens = 3;
    static constexpr int kStallMs = 10000;
    static constexpr int kFirstRetryPauseMs = 1000;
    static constexpr int kMaxRetryPauseMs = 5000;
    static constexpr int kProbeIntervalMs = 1000;
    static constexpr int kStartCushionMs = 700;
    static constexpr int kNoBurstCushionMs = 2000;
    static constexpr int kLowCushionMs = 100;
    static constexpr int kRefillCushionMs = 3000;

    // Over GStreamer, QTimer and a TCP connect probe.
    explicit StreamPlayer(QObject* parent = nullptr);
    // Over the given parts; `clock` outlives the player.
    StreamPlayer(std::unique_ptr<playback::PlaybackEngine> engine, playback::Clock& clock,
                 std::unique_ptr<playback::ConnectProbe> probe, QObject* parent = nullptr);
    ~StreamPlayer() override;

    void start(const QString& address);
    void stop();
    Stage stage() const { return stage_; }
    QUrl currentStream() const;  // the address the pipeline plays now, empty when none
    QString title() const { return title_; }
    QString artist() const { return artist_; }

    // The station's own volume, 0 to 1, set on its pipeline and on every pipeline of a
    // reconnect; the system mixer is not touched. start() and stop() put it back to 1 and end a
    // fade, so a station the user starts always plays at full level.
    void setStreamVolume(double volume);
    double streamVolume() const { return volume_; }
    // Silent at first, then up to full level over `ms`, counted from the first sound: a fade
    // asked for while the station still connects waits for it. The level follows a cubic
    // curve, which the ear hears as an even rise.
    void fadeIn(int ms);
    bool fading() const { return fadeMs_ > 0; }
    // The compressed stream of every pipeline from now on, across reconnects, also goes to
    // `tap` (null: to none); see Recorder.
    void setTap(std::shared_ptr<gstreamer::StreamTap> tap);
    // The caps of the compressed stream playing now (a new reference), null when none plays.
    GstCaps* compressedCaps() const;

    // Opens a station that has played afresh at once (after the computer woke up: the old
    // connection is dead). Does nothing when stopped or when the station never played.
    void restart();

    // mms:// and mmsh:// have no GStreamer source here: the same host and path over http://.
    static QUrl streamAddress(const QString& address) { return resolve::streamAddress(address); }
    // A stream title as shown: numeric character references (&#27979; &#x6D4B;), which Icecast
    // sends for characters outside the mount's charset, decoded.
    static QString decodeTitle(const QString& text);

Q_SIGNALS:
    void stageChanged(StreamPlayer::Stage stage);
    // The stream's current title and artist (empty when it names none); both empty after stop.
    void titleChanged(const QString& title, const QString& artist);

private:
    void setStage(Stage stage);
    void setTitle(const QString& title, const QString& artist);
    void openStation();
    void tryNext();
    void play(const resolve::Candidate& candidate);
    void failCurrent(bool tryAsPlaylist);
    void finish();
    void end();
    void giveUp();
    void dropPipeline();
    void reconnect(const char* why);
    void scheduleRetry();
    void retryNow(const char* why);
    void probe();
    void onProbeResult(bool listening);
    bool audioArrived() const;
    void checkData();
    void checkCushion();
    void onCushionLow();
    void onCushionReached(qint64 fillingMs);
    void onCushionRefilled();

    void stepFade();
    void endFade();

    // The engine's reports, on this thread; those of another generation are stale.
    bool isCurrent(quint64 generation) const;
    void onFailed(bool notAudio);
    void onEnded();
    void onPlayingChanged(bool playing);
    void onAnswered(bool playlist);
    void onTags(const playback::StreamTags& tags);

    std::unique_ptr<playback::PlaybackEngine> engine_;
    playback::Clock& clock_;
    std::unique_ptr<playback::ConnectProbe> probe_;
    Stage stage_ = Stage::Stopped;
    QString address_;  // the station's address as given, opened again on a reconnect
    resolve::StationResolver resolver_;
    resolve::Candidate current_;  // the stream playing, or the playlist being fetched
    quint64 generation_ = 0;
    // The timers of the rules, all on this thread: the start timeout; while a pipeline plays,
    // the data watch (has audio stopped coming?); while one exists, the cushion watch (play or
    // pause by the cushion); the pause before the station is opened again; while a retry
    // waits, the probe's (is the server listening again?); while a fade rises, the fade's.
    std::unique_ptr<playback::Clock::Timer> startTimeout_;
    std::unique_ptr<playback::Clock::Timer> dataWatch_;
    std::unique_ptr<playback::Clock::Timer> cushionWatch_;
    std::unique_ptr<playback::Clock::Timer> retryPause_;
    std::unique_ptr<playback::Clock::Timer> probeTimer_;
    std::unique_ptr<playback::Clock::Timer> fadeTimer_;
    double volume_ = 1.0;
    int fadeMs_ = 0;  // the length of the fade under way, 0 when none
    qint64 fadeStartUs_ = 0;
    bool serverSeenDown_ = false;  // a probe of this pause found nothing listening
    int nextPauseMs_ = kFirstRetryPauseMs;
    int failedOpens_ = 0;         // opens of a station that has not played yet, all failed
    bool stationPlayed_ = false;  // audio of this station reached the output since start()
    qint64 playingSinceUs_ = 0;
    QString title_;
    QString artist_;
    bool wantPlaying_ = false;  // the pipeline was told to play (not to wait for the cushion)
    bool everPlayed_ = false;   // this pipeline reached PLAYING once
    qint64 lastLevelMs_ = 0;    // the cushion at the last look, and when it last changed
    qint64 levelChangedUs_ = 0;
    qint64 firstAudioUs_ = 0;     // when this pipeline's cushion was first seen holding audio
    qint64 streamStartedUs_ = 0;  // when its data went on to the decoder; 0 while not yet
};
