#include "frmplayer.h"

#include "medianames.h"
#include "platform/plaintext.h"
#include "platform/timetext.h"
#include "recordingname.h"
#include "statustext.h"
#include "twips.h"

#include <QLabel>
#include <QLoggingCategory>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcPlayer, "zunoradio.playback.frmplayer")

Frmplayer::Frmplayer(QLabel* statusLine, QWidget* parent)
    : QWidget(parent), statusLine_(statusLine) {
    setWindowTitle(QStringLiteral("Player"));
    setFixedSize(twips::size(1665, 105));
    connect(&WindowsMediaPlayer1_, &WindowsMediaPlayer::OpenStateChange, this,
            &Frmplayer::WindowsMediaPlayer1_OpenStateChange);
    connect(&WindowsMediaPlayer1_, &WindowsMediaPlayer::Buffering, this,
            &Frmplayer::WindowsMediaPlayer1_Buffering);
    connect(&RealAudio1_, &RealAudio::PlayStateChange, this,
            &Frmplayer::RealAudio1_PlayStateChange);
    connect(&WindowsMediaPlayer1_, &WindowsMediaPlayer::StreamTitleChanged, this,
            &Frmplayer::showStreamTitle);
    connect(&RealAudio1_, &RealAudio::StreamTitleChanged, this, &Frmplayer::showStreamTitle);
    connect(&WindowsMediaPlayer1_, &WindowsMediaPlayer::MediaError, this,
            &Frmplayer::onStationFailed);
    connect(&RealAudio1_, &RealAudio::ErrorMessage, this, &Frmplayer::onStationFailed);
    connect(&WindowsMediaPlayer1_, &WindowsMediaPlayer::StageChanged, this,
            &Frmplayer::playbackChanged);
    connect(&RealAudio1_, &RealAudio::StageChanged, this, &Frmplayer::playbackChanged);
    connect(this, &Frmplayer::playbackChanged, this, &Frmplayer::onPlaybackChanged);
    // Runs on the user-interface thread: the time recorded, once a second, in the tooltip.
    recordingTick_.setInterval(1000);
    connect(&recordingTick_, &QTimer::timeout, this, [this] {
        updateToolTip();
        Q_EMIT recordingChanged();
    });
    connect(&recorder_, &Recorder::started, this, [this] {
        recordingTick_.start();
        updateToolTip();
        Q_EMIT recordingChanged();
    });
    // The recording stops at once; its file is finished a moment later.
    connect(&recorder_, &Recorder::ending, this, [this] {
        recordingTick_.stop();
        updateToolTip();
        Q_EMIT recordingChanged();
    });
    connect(&recorder_, &Recorder::finished, this,
            [this](const QString&, Recorder::End, const QString& message) {
                // At the program's end nobody is told: its windows have gone.
                if (!exiting_) Q_EMIT recordingFinished(message);
            });
}

QString Frmplayer::stationUrl() const {
    if (outputHolds_) return station_.url;
    if (RealAudio1_.stage() != StreamPlayer::Stage::Stopped) return RealAudio1_.source();
    if (WindowsMediaPlayer1_.stage() != StreamPlayer::Stage::Stopped)
        return WindowsMediaPlayer1_.URL();
    return {};
}

const Station& Frmplayer::station() const {
    static const Station none;
    return stationUrl().isEmpty() ? none : station_;
}

bool Frmplayer::startRecording(const QString& station) {
    return beginRecording(station, {});
}

bool Frmplayer::startRecording(const QString& station, const QDateTime& from,
                               std::chrono::milliseconds length) {
    // The window is put on the monotonic clock now: the platform clock may be a test's.
    Recorder::Window window;
    window.fromUs = g_get_monotonic_time() - from.msecsTo(platform::currentDateTime()) * 1000;
    window.lengthUs = qint64(length.count()) * 1000;
    return beginRecording(station, window);
}

bool Frmplayer::beginRecording(const QString& station, const Recorder::Window& window) {
    recordingAsked_ = false;
    if (!playing() && !failed() && !stationUrl().isEmpty() && !recorder_.isRecording()) {
        recordingAsked_ = true;
        askedStation_ = station;
        askedWindow_ = window;
        // A window recording takes the stream from its first buffer: the connect burst may
        // hold the window's first seconds.
        if (window.isSet())
            recorder_.hold(RealAudio1_.stage() != StreamPlayer::Stage::Stopped
                               ? RealAudio1_.engine()
                               : WindowsMediaPlayer1_.engine(),
                           window);
        Q_EMIT recordingChanged();
        return true;
    }
    // The component whose sound reaches the output; the recorder refuses one without a stream.
    StreamPlayer& engine = RealAudio1_.stage() == StreamPlayer::Stage::Playing
                               ? RealAudio1_.engine()
                               : WindowsMediaPlayer1_.engine();
    return recorder_.start(engine, station, window);
}

void Frmplayer::stopRecording() {
    if (recordingAsked_) {
        recordingAsked_ = false;
        Q_EMIT recordingChanged();
    }
    recorder_.stop();
}

bool Frmplayer::finishRecordingForExit(std::function<void()> complete) {
    exiting_ = true;
    stopRecording();
    if (recorder_.finishing() == 0) return true;
    // Runs on the window thread, once: on the last file's finished(), or at the bound.
    auto pending = std::make_shared<std::function<void()>>(std::move(complete));
    auto* bound = new QTimer(this);
    bound->setSingleShot(true);
    const auto end = [this, pending, bound] {
        if (!*pending) return;
        const std::function<void()> run = std::exchange(*pending, {});
        bound->stop();
        bound->deleteLater();
        if (recorder_.finishing() > 0)
            qCWarning(lcPlayer) << "a recording's file was not complete when the program ended";
        run();
    };
    connect(bound, &QTimer::timeout, bound, end);
    connect(&recorder_, &Recorder::finished, bound, [this, end] {
        if (recorder_.finishing() == 0) end();
    });
    bound->start(Recorder::kExitWaitMs);
    return false;
}

// Runs on the user-interface thread after every change of either component: a recording asked
// for while the station connected starts with its sound, and is dropped with the station.
void Frmplayer::onPlaybackChanged() {
    updateToolTip();  // the station's name leaves with it
    if (!recordingAsked_) return;
    if (playing()) {
        recordingAsked_ = false;
        if (!beginRecording(askedStation_, askedWindow_))
            Q_EMIT recordingFinished(recorder_.lastError());
        Q_EMIT recordingChanged();
    } else if (failed() || stationUrl().isEmpty()) {
        recordingAsked_ = false;
        recorder_.stop();  // what a window recording held
        Q_EMIT recordingChanged();
    }
}

QString Frmplayer::recordingText() const {
    return recorder_.isRecording() ? recording::elapsedText(recorder_.recordedMs()) : QString();
}

bool Frmplayer::playing() const {
    return WindowsMediaPlayer1_.stage() == StreamPlayer::Stage::Playing ||
           RealAudio1_.stage() == StreamPlayer::Stage::Playing;
}

bool Frmplayer::failed() const {
    return WindowsMediaPlayer1_.stage() == StreamPlayer::Stage::Failed ||
           RealAudio1_.stage() == StreamPlayer::Stage::Failed;
}

bool Frmplayer::startStation(const Station& station) {
    const bool wmp = station.media == medianames::windowsMedia();
    const bool real = station.media == medianames::realplay();
    if (!wmp && !real) return false;
    WindowsMediaPlayer1_.close();
    RealAudio1_.stop();
    // Set before the components start: their first notifications already name it.
    station_ = station;
    ++startNumber_;
    if (hasOutput()) {
        outputHolds_ = output_.start(station);
        updateToolTip();
        return outputHolds_;
    }
    outputHolds_ = false;
    if (wmp) {
        WindowsMediaPlayer1_.setURL(station.url);
    } else {
        RealAudio1_.setSource(station.url);
        RealAudio1_.play();
    }
    updateToolTip();
    return true;
}

bool Frmplayer::startStation(const QString& url, const QString& media) {
    Station station;
    station.url = url;
    station.media = media;
    return startStation(station);
}

void Frmplayer::stopComponents() {
    if (!RealAudio1_.source().isEmpty()) {
        RealAudio1_.stop();
        RealAudio1_.setSource(QString());
    }
    if (!WindowsMediaPlayer1_.URL().isEmpty()) {
        WindowsMediaPlayer1_.close();
        WindowsMediaPlayer1_.setURL(QString());
    }
}

void Frmplayer::setOutput(const Output& output) {
    const bool held = !station().url.isEmpty();
    const Station station = station_;
    if (outputHolds_) stopOutput();
    if (held && output.start) stopComponents();
    output_ = output;
    if (held) startStation(station);
}

void Frmplayer::stopOutput() {
    if (!outputHolds_) return;
    outputHolds_ = false;
    if (output_.stop) output_.stop();
    updateToolTip();
}

namespace {
template <typename Apply>
void onHeldStations(WindowsMediaPlayer& wmp, RealAudio& real, Apply apply) {
    for (StreamPlayer* engine : {&wmp.engine(), &real.engine()})
        if (engine->stage() != StreamPlayer::Stage::Stopped) apply(*engine);
}
}  // namespace

void Frmplayer::setStreamVolume(double volume) {
    onHeldStations(WindowsMediaPlayer1_, RealAudio1_,
                   [volume](StreamPlayer& e) { e.setStreamVolume(volume); });
}

void Frmplayer::fadeIn(int ms) {
    onHeldStations(WindowsMediaPlayer1_, RealAudio1_, [ms](StreamPlayer& e) { e.fadeIn(ms); });
}

double Frmplayer::streamVolume() const {
    const StreamPlayer& real = RealAudio1_.engine();
    return real.stage() != StreamPlayer::Stage::Stopped
               ? real.streamVolume()
               : WindowsMediaPlayer1_.engine().streamVolume();
}

void Frmplayer::setStatus(const QString& text) {
    if (statusLine_) statusLine_->setText(text);
}

// The three handlers run on the user-interface thread and only write the status line.
void Frmplayer::WindowsMediaPlayer1_OpenStateChange(int NewState) {
    if (const auto text = statustext::forWmpOpenState(NewState)) setStatus(*text);
}

void Frmplayer::WindowsMediaPlayer1_Buffering(bool Start) {
    setStatus(statustext::forWmpBuffering(Start));
}

void Frmplayer::RealAudio1_PlayStateChange(int, int newState) {
    if (const auto text = statustext::forRealAudioPlayState(newState)) setStatus(*text);
}

// Runs on the user-interface thread. A given-up station would otherwise leave "正在连接..."
// in place, which reads as progress; isplaying and the pickers stay, so the next press of the
// play button stops.
void Frmplayer::onStationFailed() {
    setStatus(statustext::failed());
    Q_EMIT stationFailed(station_);
}

// Runs on the user-interface thread. The status texts stay as they are; the title goes into
// the status line's tooltip, "Artist - Title" as stations write it.
void Frmplayer::showStreamTitle(const QString& title, const QString& artist) {
    streamTitle_ = artist.isEmpty() || title.isEmpty() ? artist + title
                                                       : artist + QStringLiteral(" - ") + title;
    updateToolTip();
    Q_EMIT nowPlayingChanged(title, artist);
}

// While recording, the time recorded heads the tooltip, above the station's name and the
// stream's title.
void Frmplayer::updateToolTip() {
    if (!statusLine_) return;
    QStringList lines{recordingText(), station().name, streamTitle_};
    lines.removeAll(QString());
    const QString text = lines.join(QLatin1Char('\n'));
    // The station's text, shown as it is: a title full of markup (a picture 20000 pixels wide)
    // would otherwise be laid out when the tooltip shows.
    statusLine_->setToolTip(platform::literalToolTip(text));
}
