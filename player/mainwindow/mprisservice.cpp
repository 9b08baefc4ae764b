#include "mainwindow/mprisservice.h"

#include "cast/castcontroller.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QTimer>

#include "playback/frmplayer.h"

Q_LOGGING_CATEGORY(lcMpris, "zunoradio.mainwindow.mpris")

namespace {
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}  // namespace

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Zuno收音机"); }
    QString desktopEntry() const { return QStringLiteral("org.zunoradio.ZunoRadio"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public Q_SLOTS:
    void Raise() { service_->raise(); }
    void Quit() { service_->quit(); }

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: a live stream plays or is stopped; pausing stops it.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
    QString playbackStatus() const { return service_->playbackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return service_->metadata(); }
    double volume() const { return 1.0; }
    void setVolume(double) {}
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }
public Q_SLOTS:
    void Play() { service_->play(); }
    void Pause() { service_->pause(); }
    void PlayPause() { service_->playPause(); }
    void Stop() { service_->stop(); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

private:
    MprisService* service_;
};

MprisService::MprisService(const short& isplaying, std::function<Frmplayer&()> player,
                           QObject* parent)
    : QObject(parent), isplaying_(isplaying), player_(std::move(player)) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    status_ = playbackStatus();
    metadata_ = metadata();
}

MprisService::~MprisService() {
    if (registered_)
        QDBusConnection::sessionBus().unregisterService(
            QStringLiteral("org.mpris.MediaPlayer2.zunoradio"));
}

bool MprisService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcMpris) << "no session bus; media keys are not offered";
        return false;
    }
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.zunoradio"))) {
        qCWarning(lcMpris) << "cannot register on the session bus" << bus.lastError().message();
        return false;
    }
    registered_ = true;
    return true;
}

// Follows the engine, not the flag: Playing only while sound reaches the output, Paused while
// a station connects, fills its cushion or reconnects, Stopped when nothing is started or the
// component gave the station up (isplaying stays 1 then, so that the next press stops).
QString MprisService::playbackStatus() const {
    if (isplaying_ != 1) return QStringLiteral("Stopped");
    if (cast_ && cast_->isCasting()) {
        // Connecting to the renderer or its TRANSITIONING counts as a pause, as a local
        // station filling its cushion does.
        const QString state = cast_->session() ? cast_->session()->transportState() : QString();
        if (state == u"PLAYING") return QStringLiteral("Playing");
        if (state == u"STOPPED" || state == u"NO_MEDIA_PRESENT" ||
            cast_->route() == cast::CastController::Route::None)
            return QStringLiteral("Stopped");
        return QStringLiteral("Paused");
    }
    const Frmplayer& p = player_();
    if (p.playing()) return QStringLiteral("Playing");
    return p.failed() ? QStringLiteral("Stopped") : QStringLiteral("Paused");
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    const bool started = playbackStatus() != QStringLiteral("Stopped");
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(
                 started ? QStringLiteral("/org/zunoradio/track/%1").arg(track_)
                         : QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
    if (!started) return m;
    const Frmplayer& p = player_();
    // The station as it was started: two catalogue entries may share one address.
    const Station& station = p.station();
    m.insert(QStringLiteral("xesam:url"), station.url);
    m.insert(QStringLiteral("xesam:album"), station.name);
    // A renderer shows no stream titles to this player: the station's name is the title.
    const bool casting = cast_ && cast_->isCasting();
    m.insert(QStringLiteral("xesam:title"), casting            ? cast_->stationName()
                                            : title_.isEmpty() ? station.name
                                                               : title_);
    if (!casting && !artist_.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{artist_});
    // While recording: "正在录音 00:01:23", the time recorded so far.
    if (const QString recording = p.recordingText(); !recording.isEmpty())
        m.insert(QStringLiteral("xesam:comment"), QStringList{recording});
    return m;
}

void MprisService::followCast(cast::CastController* controller) {
    if (cast_) cast_->disconnect(this);
    cast_ = controller;
    if (!controller) return;
    using cast::CastController;
    connect(controller, &CastController::transportStateChanged, this, &MprisService::refresh);
    connect(controller, &CastController::targetChanged, this, &MprisService::refresh);
    connect(controller, &CastController::stopped, this, &MprisService::refresh);
    connect(controller, &CastController::statusChanged, this, &MprisService::refresh);
    connect(controller, &CastController::failed, this, &MprisService::refresh);
    refresh();
}

void MprisService::play() {
    if (isplaying_ != 1) Q_EMIT playRequested();
    refresh();
}

void MprisService::pause() {
    stop();
}  // a live stream cannot hold its place

void MprisService::playPause() {
    Q_EMIT playPauseRequested();
    refresh();
}

void MprisService::stop() {
    if (isplaying_ == 1) Q_EMIT stopRequested();
    refresh();
}

void MprisService::raise() {
    Q_EMIT raiseRequested();
}

void MprisService::quit() {
    Q_EMIT quitRequested();
}

void MprisService::setStreamTitle(const QString& title, const QString& artist) {
    title_ = title;
    artist_ = artist;
    refresh();
}

void MprisService::refresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // Queued: a start or a stop sets isplaying right after the component's first notification.
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        QVariantMap changed;
        const QString status = playbackStatus();
        const QString stopped = QStringLiteral("Stopped");
        if (status != status_) {
            // A pause to refill or reconnect keeps the station and its title.
            if (status_ == stopped) ++track_;
            if (status == stopped) {
                title_.clear();
                artist_.clear();
            }
            status_ = status;
            changed.insert(QStringLiteral("PlaybackStatus"), status);
        }
        const QVariantMap m = metadata();
        if (m != metadata_) {
            metadata_ = m;
            changed.insert(QStringLiteral("Metadata"), m);
        }
        if (!changed.isEmpty()) announce(kPlayerInterface, changed);
    });
}

void MprisService::announce(const QString& interface, const QVariantMap& changed) {
    if (!registered_) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList{};
    QDBusConnection::sessionBus().send(signal);
}

#include "mprisservice.moc"
