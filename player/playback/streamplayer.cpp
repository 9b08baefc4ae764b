#include "streamplayer.h"

#include "gstreamerengine.h"
#include "sleepwatcher.h"
#include "tcpconnectprobe.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcStream, "zunoradio.playback.streamplayer")

// Errors met with real and test servers (GStreamer 1.22, libsoup 3), and what they mean here:
// - connection refused / unknown host: souphttpsrc "Could not connect to server" / "Could not
//   resolve server name" at once: the candidate failed, the next one is tried. A bad
//   certificate fails the same way ("Secure connection setup failed").
// - 404 and other error statuses: "Not Found" (GST_RESOURCE_ERROR_NOT_FOUND) at once.
// - a clean close by a live server: end-of-stream, no error; after sound it ends playback.
// - a reset mid-stream: souphttpsrc retries once with a Range header, a live server ignores it:
//   "Server does not support seeking".
// - a stall with the socket open: 15 s of silence (souphttpsrc timeout), then the same error.
// - a playlist served without a playlist name: typefind gives text/uri-list or text/plain and
//   decodebin fails with "Could not determine type of stream" or a missing decoder: the
//   address is fetched again and read as a playlist.
// - garbage bytes: typefind fails the same way; the playlist reader finds no entries.
// - a server sending a little slower than the output plays: with a live source the sink got
//   its buffers later and later and dropped them (silence while buffers kept coming); not live,
//   the cushion runs dry and the pipeline pauses to refill it.
// "Played" here means audio reached the output in time (PlaybackEngine::lastAudioUs).

namespace {
// A tick of a watch is this often.
constexpr int kDataWatchMs = 1000;
// Until the first sound the cushion is looked at more often, for a cushion that stops growing
// and for audio that came fast only after the first kStartCushionMs (the engine tells those).
constexpr int kStartWatchMs = 20;
constexpr int kFadeStepMs = 20;

// kStartCushionMs or more of audio that came at least twice as fast as it plays.
bool isBurst(qint64 levelMs, qint64 fillingMs) {
    return levelMs >= StreamPlayer::kStartCushionMs && 2 * fillingMs <= levelMs;
}
}  // namespace

StreamPlayer::StreamPlayer(QObject* parent)
    : StreamPlayer(std::make_unique<playback::GstreamerEngine>(), playback::Clock::system(),
                   std::make_unique<playback::TcpConnectProbe>(), parent) {}

StreamPlayer::StreamPlayer(std::unique_ptr<playback::PlaybackEngine> engine, playback::Clock& clock,
                           std::unique_ptr<playback::ConnectProbe> probe, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), clock_(clock), probe_(std::move(probe)) {
    // Every timer runs on this thread (the user-interface thread).
    startTimeout_ = clock_.timer(false, [this] {
        qCInfo(lcStream) << "no sound in time from" << current_.url;
        failCurrent(false);
    });
    // One look a second at an atomic the audio sink's probe writes: cheap enough to run for
    // hours, quick enough to notice a silent server long before souphttpsrc's own timeout.
    dataWatch_ = clock_.timer(true, [this] { checkData(); });
    // Only until the first sound (every kStartWatchMs): from then on the engine reports when
    // the cushion runs low and when it is full again, so a playing stream costs this thread
    // no wake-ups of its own.
    cushionWatch_ = clock_.timer(true, [this] { checkCushion(); });
    retryPause_ = clock_.timer(false, [this] { openStation(); });
    // Fifty steps a second: the steps of a fade are then too small to hear.
    fadeTimer_ = clock_.timer(true, [this] { stepFade(); });
    probeTimer_ = clock_.timer(true, [this] { this->probe(); });
    probe_->onAnswer([this](bool listening) { onProbeResult(listening); });

    // The engine reports on this thread, never from inside one of its calls.
    using E = playback::PlaybackEngine;
    connect(engine_.get(), &E::opening, this, [this](quint64 generation) {
        if (isCurrent(generation) && stage_ < Stage::Opening) setStage(Stage::Opening);
    });
    connect(engine_.get(), &E::answered, this, [this](quint64 generation, bool playlist) {
        if (isCurrent(generation)) onAnswered(playlist);
    });
    connect(engine_.get(), &E::streamStarted, this, [this](quint64 generation) {
        if (!isCurrent(generation)) return;
        streamStartedUs_ = clock_.nowUs();
        if (stage_ < Stage::Connected) setStage(Stage::Connected);
    });
    connect(engine_.get(), &E::playingChanged, this, [this](quint64 generation, bool playing) {
        if (isCurrent(generation)) onPlayingChanged(playing);
    });
    connect(engine_.get(), &E::cushionLow, this, [this](quint64 generation) {
        if (isCurrent(generation)) onCushionLow();
    });
    connect(engine_.get(), &E::cushionRefilled, this, [this](quint64 generation) {
        if (isCurrent(generation)) onCushionRefilled();
    });
    connect(engine_.get(), &E::cushionReached, this, [this](quint64 generation, qint64 fillingUs) {
        if (isCurrent(generation)) onCushionReached(fillingUs / 1000);
    });
    connect(engine_.get(), &E::failed, this, [this](quint64 generation, bool notAudio) {
        if (isCurrent(generation)) onFailed(notAudio);
    });
    connect(engine_.get(), &E::ended, this, [this](quint64 generation) {
        if (isCurrent(generation)) onEnded();
    });
    connect(engine_.get(), &E::tagsFound, this,
            [this](quint64 generation, const playback::StreamTags& tags) {
                if (isCurrent(generation)) onTags(tags);
            });

    // Runs on the user-interface thread. Without a backend (no network manager) nothing comes.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online)
                        retryNow("the network is back");
                });
    // The resolver's signals come on this thread, from tryNext() or a playlist's fetch.
    connect(&resolver_, &resolve::StationResolver::resolving, this,
            [this](const resolve::Candidate& list) {
                current_ = list;
                setStage(Stage::Resolving);
            });
    connect(&resolver_, &resolve::StationResolver::stream, this, &StreamPlayer::play);
    connect(&resolver_, &resolve::StationResolver::exhausted, this, &StreamPlayer::finish);
    // Runs on the user-interface thread (QtDBus delivers logind's signal there).
    connect(&SleepWatcher::instance(), &SleepWatcher::resumed, this, &StreamPlayer::restart);
}

StreamPlayer::~StreamPlayer() = default;

QString StreamPlayer::decodeTitle(const QString& text) {
    static const QRegularExpression reference(
        QStringLiteral("&#(?:([0-9]{1,7})|[xX]([0-9a-fA-F]{1,6}));"));
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        const uint code =
            m.capturedLength(1) ? m.captured(1).toUInt(&ok, 10) : m.captured(2).toUInt(&ok, 16);
        out += QStringView(text).mid(at, m.capturedStart() - at);
        const bool valid = ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured();  // not a character: keep the text as it came
        }
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

void StreamPlayer::setTap(std::shared_ptr<gstreamer::StreamTap> tap) {
    engine_->setTap(std::move(tap));
}

GstCaps* StreamPlayer::compressedCaps() const {
    return engine_->compressedCaps();
}

QUrl StreamPlayer::currentStream() const {
    return engine_->isOpen() ? current_.url : QUrl();
}

void StreamPlayer::setStage(Stage stage) {
    if (stage == stage_) return;
    stage_ = stage;
    // The fade's time runs from the first sound, not from the start of connecting.
    if (stage == Stage::Playing && fadeMs_ > 0 && !fadeTimer_->isActive()) {
        fadeStartUs_ = clock_.nowUs();
        fadeTimer_->start(kFadeStepMs);
    }
    Q_EMIT stageChanged(stage);
}

void StreamPlayer::setTitle(const QString& title, const QString& artist) {
    if (title == title_ && artist == artist_) return;
    title_ = title;
    artist_ = artist;
    Q_EMIT titleChanged(title, artist);
}

void StreamPlayer::start(const QString& address) {
    stop();
    address_ = address.trimmed();
    setStage(Stage::Starting);
    openStation();
}

// The station's address from the top: playlists are fetched again and every entry is a
// candidate again. Also what each reconnect runs, with a fresh pipeline every time.
void StreamPlayer::openStation() {
    if (!resolver_.start(address_)) {
        giveUp();
        return;
    }
    tryNext();
}

void StreamPlayer::setStreamVolume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    engine_->setVolume(volume_);
}

void StreamPlayer::fadeIn(int ms) {
    endFade();
    setStreamVolume(0.0);
    if (ms <= 0) {
        setStreamVolume(1.0);
        return;
    }
    fadeMs_ = ms;
    if (stage_ == Stage::Playing) {
        fadeStartUs_ = clock_.nowUs();
        fadeTimer_->start(kFadeStepMs);
    }
}

// Runs on the user-interface thread, every kFadeStepMs while a fade rises.
void StreamPlayer::stepFade() {
    const double t = double(clock_.nowUs() - fadeStartUs_) / (fadeMs_ * 1000.0);
    if (t >= 1.0) {
        endFade();
        setStreamVolume(1.0);
        return;
    }
    setStreamVolume(t * t * t);
}

void StreamPlayer::endFade() {
    fadeTimer_->stop();
    fadeMs_ = 0;
}

void StreamPlayer::stop() {
    // Whatever plays next starts at full level: a fade or a silent station ends here.
    endFade();
    volume_ = 1.0;
    retryPause_->stop();
    nextPauseMs_ = kFirstRetryPauseMs;
    failedOpens_ = 0;
    stationPlayed_ = false;
    address_.clear();
    end();
}

void StreamPlayer::dropPipeline() {
    resolver_.cancel();
    startTimeout_->stop();
    dataWatch_->stop();
    cushionWatch_->stop();
    retryPause_->stop();
    probeTimer_->stop();
    probe_->abort();
    engine_->drop();
}

// Nothing more of this station: the pipeline goes, the state and the title are cleared.
void StreamPlayer::end() {
    dropPipeline();
    setTitle(QString(), QString());
    setStage(Stage::Stopped);
}

// Every candidate of this open failed: a station that has played is tried again after a
// pause; one that never played gets kStartOpens opens in all.
void StreamPlayer::finish() {
    if (stationPlayed_) {
        reconnect("no entry of the station plays");
        return;
    }
    if (address_.isEmpty() || ++failedOpens_ >= kStartOpens) {
        giveUp();
        return;
    }
    qCInfo(lcStream) << "no entry of" << address_ << "plays; trying again in" << nextPauseMs_
                     << "ms";
    dropPipeline();
    setStage(Stage::Starting);
    scheduleRetry();
}

void StreamPlayer::giveUp() {
    qCInfo(lcStream) << "giving up" << address_;
    dropPipeline();
    setTitle(QString(), QString());
    setStage(Stage::Failed);
}

bool StreamPlayer::audioArrived() const {
    return engine_->isOpen() && engine_->lastAudioUs() != 0;
}

// Throws the pipeline away (its buffers are stale) and opens the station again after the
// pause. The component shows its connecting notifications meanwhile; the title stays until the
// stream names another.
void StreamPlayer::reconnect(const char* why) {
    stationPlayed_ = true;
    qCInfo(lcStream) << why << "at" << current_.url << "; opening" << address_ << "again in"
                     << nextPauseMs_ << "ms";
    dropPipeline();
    setStage(Stage::Starting);
    scheduleRetry();
}

// The pause doubles with each try up to kMaxRetryPauseMs: at most one full try every 5 s on a
// server that stays away. The probe starts at once, so that it sees the server still away.
void StreamPlayer::scheduleRetry() {
    retryPause_->start(nextPauseMs_);
    nextPauseMs_ = std::min(nextPauseMs_ * 2, kMaxRetryPauseMs);
    serverSeenDown_ = false;
    probe();
    probeTimer_->start(kProbeIntervalMs);
}

void StreamPlayer::retryNow(const char* why) {
    if (!retryPause_->isActive()) return;
    qCInfo(lcStream) << why << "; opening" << address_ << "again now";
    retryPause_->stop();
    probeTimer_->stop();
    probe_->abort();
    openStation();
}

// Runs on the user-interface thread every kProbeIntervalMs while a retry waits: a TCP connect
// to the server that failed, closed again as soon as it is made. A probe still pending from
// the last tick counts as nothing listening.
void StreamPlayer::probe() {
    if (probe_->pending()) {
        probe_->abort();
        serverSeenDown_ = true;
    }
    const QUrl& url = current_.url;
    const int defaultPort = url.scheme() == QLatin1String("https")  ? 443
                            : url.scheme() == QLatin1String("rtsp") ? 554
                                                                    : 80;
    if (url.host().isEmpty()) {
        probeTimer_->stop();
        return;
    }
    probe_->connectTo(url.host(), quint16(url.port(defaultPort)));
}

// A server that refused connections and now takes one is back: it is tried at once. A server
// that took the probe from the start refuses the stream for another reason (a reset, an error
// status); it gets the regular pauses, and the probes stop until the next failure.
void StreamPlayer::onProbeResult(bool listening) {
    probe_->abort();
    if (!listening) {
        serverSeenDown_ = true;
        return;
    }
    if (serverSeenDown_)
        retryNow("the server takes connections again");
    else
        probeTimer_->stop();
}

void StreamPlayer::restart() {
    if (stage_ == Stage::Stopped || address_.isEmpty()) return;
    if (!stationPlayed_ && !audioArrived()) return;
    qCInfo(lcStream) << "opening" << address_ << "again after a suspend";
    stationPlayed_ = true;
    nextPauseMs_ = kFirstRetryPauseMs;
    dropPipeline();
    setStage(Stage::Starting);
    openStation();
}

// Runs on the user-interface thread once a second while a pipeline plays.
void StreamPlayer::checkData() {
    if (!engine_->isOpen()) return;
    const qint64 now = clock_.nowUs();
    const qint64 lastAudio = engine_->lastAudioUs();
    const qint64 last = std::max(lastAudio, playingSinceUs_);
    if (lastAudio != 0) {
        // Sound again: the next break starts with the shortest pause.
        stationPlayed_ = true;
        nextPauseMs_ = kFirstRetryPauseMs;
    }
    if (now - last < qint64(kStallMs) * 1000) return;
    if (stationPlayed_)
        reconnect("no sound at the output for 10 s");
    else
        failCurrent(false);  // PLAYING, yet nothing ever came: the next candidate
}

// Runs on the user-interface thread every kStartWatchMs until the first sound. The cushion's
// minimum (kNoBurstCushionMs) holds the output back by itself; a burst lowers it, and so does a
// cushion that stops growing (some demuxers, rmdemux, send little until the output has played).
void StreamPlayer::checkCushion() {
    if (!engine_->isOpen() || everPlayed_) return;
    const qint64 levelMs = engine_->bufferedUs() / 1000;
    const qint64 now = clock_.nowUs();
    if (levelMs != lastLevelMs_) {
        lastLevelMs_ = levelMs;
        levelChangedUs_ = now;
    }
    if (levelMs > 0) {
        setStage(Stage::Buffering);
        if (firstAudioUs_ == 0) firstAudioUs_ = now;
        if (isBurst(levelMs, (now - firstAudioUs_) / 1000)) {
            engine_->setCushionMinimumUs(0);  // the rest comes as fast
            return;
        }
    }
    // Stopped growing, or stayed empty once the output took its first buffer.
    if ((levelMs > 0 || streamStartedUs_ > 0) &&
        now - std::max(levelChangedUs_, streamStartedUs_) > 500000)
        engine_->setCushionMinimumUs(0);
}

// The engine's report of the cushion's first kStartCushionMs, the moment they are in: a burst
// plays at once, without waiting for the next look.
void StreamPlayer::onCushionReached(qint64 fillingMs) {
    if (!engine_->isOpen() || everPlayed_) return;
    setStage(Stage::Buffering);
    if (isBurst(kStartCushionMs, fillingMs)) engine_->setCushionMinimumUs(0);
}

// Once it played, the pipeline pauses when the cushion runs low and plays again once it holds
// kRefillCushionMs (so that a slow server pauses seldom), or once the stream's end is in it.
// The engine reports both on this thread.
void StreamPlayer::onCushionLow() {
    if (!everPlayed_ || !wantPlaying_ || engine_->inputEnded()) return;
    qCInfo(lcStream) << "cushion ran low at" << current_.url << "; pausing to refill";
    wantPlaying_ = false;
    engine_->setPlaying(false);
    setStage(Stage::Buffering);
}

void StreamPlayer::onCushionRefilled() {
    if (!everPlayed_ || wantPlaying_) return;
    wantPlaying_ = true;
    engine_->setPlaying(true);
}

void StreamPlayer::tryNext() {
    engine_->drop();
    startTimeout_->stop();
    dataWatch_->stop();
    cushionWatch_->stop();
    resolver_.next();
}

void StreamPlayer::play(const resolve::Candidate& candidate) {
    current_ = candidate;
    wantPlaying_ = false;
    everPlayed_ = false;
    lastLevelMs_ = 0;
    levelChangedUs_ = clock_.nowUs();
    firstAudioUs_ = 0;
    streamStartedUs_ = 0;
    if (!engine_->open(++generation_, candidate.url, candidate.headers())) {
        failCurrent(false);
        return;
    }
    engine_->setVolume(volume_);
    qCInfo(lcStream) << "playing" << candidate.url;
    if (stage_ < Stage::Starting || stage_ > Stage::Opening) setStage(Stage::Starting);
    startTimeout_->start(kStartTimeoutMs);
    cushionWatch_->start(kStartWatchMs);
    engine_->setCushionMinimumUs(qint64(kNoBurstCushionMs) * 1000);
    engine_->watchStartCushion(qint64(kStartCushionMs) * 1000);
    wantPlaying_ = true;
    engine_->setPlaying(true);
}

void StreamPlayer::failCurrent(bool tryAsPlaylist) {
    engine_->drop();
    dataWatch_->stop();
    cushionWatch_->stop();
    if (tryAsPlaylist) resolver_.retryAsPlaylist(current_);
    tryNext();
}

bool StreamPlayer::isCurrent(quint64 generation) const {
    return engine_->isOpen() && generation == generation_;
}

void StreamPlayer::onFailed(bool notAudio) {
    if (audioArrived())
        reconnect("stream broke");
    else
        failCurrent(notAudio);
}

// A live stream has no end: its server closed the connection. A file that has played to its
// end is done.
void StreamPlayer::onEnded() {
    qCInfo(lcStream) << "end of stream at" << current_.url;
    if (!audioArrived())
        failCurrent(false);
    else if (engine_->hasDuration())
        end();
    else
        reconnect("the server ended the stream");
}

void StreamPlayer::onPlayingChanged(bool playing) {
    if (!playing) return;
    if (!everPlayed_) {
        qCDebug(lcStream) << "first sound with" << engine_->bufferedUs() / 1000
                          << "ms in the cushion";
        playingSinceUs_ = clock_.nowUs();
        engine_->setCushionMinimumUs(0);  // from now on the owner pauses when it runs low
        cushionWatch_->stop();
        engine_->watchCushion(qint64(kLowCushionMs) * 1000, qint64(kRefillCushionMs) * 1000);
    }
    everPlayed_ = true;
    startTimeout_->stop();
    if (!dataWatch_->isActive()) dataWatch_->start(kDataWatchMs);
    setStage(Stage::Playing);
}

// The server's answer before the first sound: a playlist by its content type is fetched and
// read as one.
void StreamPlayer::onAnswered(bool playlist) {
    if (everPlayed_) return;
    if (playlist) {
        qCInfo(lcStream) << current_.url << "is a playlist by its type";
        failCurrent(true);
        return;
    }
    if (stage_ < Stage::Connected) setStage(Stage::Connected);
}

void StreamPlayer::onTags(const playback::StreamTags& tags) {
    const auto decoded = [](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text) return std::nullopt;
        return decodeTitle(*text);
    };
    const std::optional<QString> title = decoded(tags.title);
    const std::optional<QString> artist = decoded(tags.artist);
    if (!title && !artist) return;

    QString newTitle = title.value_or(title_);
    QString newArtist = artist.value_or(title ? QString() : artist_);
    // Shoutcast titles are "Artist - Title" in one text.
    if (newArtist.isEmpty()) {
        const qsizetype dash = newTitle.indexOf(QLatin1String(" - "));
        if (dash > 0 && dash + 3 < newTitle.size()) {
            newArtist = newTitle.left(dash).trimmed();
            newTitle = newTitle.mid(dash + 3).trimmed();
        }
    }
    setTitle(newTitle, newArtist);
}
