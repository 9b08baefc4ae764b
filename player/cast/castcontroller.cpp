#include "cast/castcontroller.h"

#include "cast/castrelay.h"
#include "cast/rendererfinder.h"
#include "cast/renderervolume.h"
#include "resolve/playlistparser.h"
#include "resolve/stationresolver.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCast, "zunoradio.cast.controller")

namespace cast {

CastController::CastController(RendererFinder* finder, QObject* parent)
    : QObject(parent), finder_(finder), network_(new QNetworkAccessManager(this)) {
    // Redirects are not followed, so a redirected HEAD answers 3xx rather than 200, and the
    // station goes through the relay.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(finder_, &RendererFinder::rendererLost, this,
            [this](const QString& udn, const QString& name) {
                // Only the current target counts, and only while a route is set; an idle target
                // that leaves the network reports nothing here.
                if (udn != target_ || route_ == Route::None) return;
                fail(QStringLiteral("投送设备“%1”已离开网络。").arg(name));
            });
}

CastController::~CastController() {
    clear();
}

void CastController::setTarget(const QString& udn) {
    // Choosing the same renderer again leaves a running cast alone.
    if (udn == target_) return;
    clear();
    target_ = udn;
    // The name is looked up once and kept, so messages can still name the renderer after it has
    // left.
    targetName_ = udn.isEmpty() ? QString() : finder_->renderer(udn).name;
    // The volume belongs to the old target. Deleting the object also nulls the QPointer, so
    // volume_ stays null when the new target is this computer.
    delete volume_;
    if (!udn.isEmpty()) volume_ = new RendererVolume(finder_->renderer(udn), this);
    Q_EMIT targetChanged(udn);
}

// Starting counts as playing, so a play still in flight reports true before the renderer confirms
// it.
bool CastController::isPlaying() const {
    return session_ && (session_->stage() == CastSession::Stage::Starting ||
                        session_->stage() == CastSession::Stage::Playing);
}

bool CastController::play(const QString& stationName, const QString& address) {
    if (target_.isEmpty() || address.trimmed().isEmpty()) return false;
    clear();
    ++generation_;
    stationName_ = stationName;
    Q_EMIT statusChanged(QStringLiteral("正在连接投送设备..."));
    probe(stationName, address.trimmed());
    return true;
}

void CastController::stop() {
    // Unlike clear(), stop() only stops the session and relay and keeps the objects; the next
    // play() disposes of them. stopped is emitted only when a route was set, so a second stop()
    // stays quiet.
    ++generation_;
    if (session_) session_->stop();
    if (relay_) relay_->stop();
    const bool was = route_ != Route::None;
    route_ = Route::None;
    stationName_.clear();
    if (was) Q_EMIT stopped();
}

void CastController::clear() {
    ++generation_;
    if (session_) {
        session_->stop();
        // The Stop action goes out; the session goes once it is answered or bounded.
        connect(session_, &CastSession::stageChanged, session_, [s = session_.data()] {
            if (s->stage() == CastSession::Stage::Stopped) s->deleteLater();
        });
        // This bounds the wait when the renderer never answers the Stop action; the timer is
        // dropped if the session is already gone.
        QTimer::singleShot(SoapClient::kTimeoutMs + 1000, session_, &QObject::deleteLater);
        // This cuts the session's links to the controller, so a late failed or state signal from
        // the stopped session reaches neither fail() nor the status line.
        session_->disconnect(this);
        session_ = nullptr;
    }
    if (relay_) {
        relay_->stop();
        // The relay is deleted later because clear() can run inside the relay's own failed signal,
        // through fail().
        relay_->deleteLater();
        relay_ = nullptr;
    }
    route_ = Route::None;
    stationName_.clear();
}

void CastController::fail(const QString& message) {
    qCWarning(lcCast) << "cast to" << targetName_ << "failed:" << message;
    // Clearing before emitting means listeners already see no route when failed arrives.
    clear();
    Q_EMIT failed(message);
}

// Direct only when the renderer would get what we get: a plain http:// stream address (no
// playlist, no HLS, no mms://) whose server answers HEAD with audio, as a file server does.
// Icecast refuses HEAD (400), and its listeners are better served through the relay anyway.
void CastController::probe(const QString& stationName, const QString& address) {
    const resolve::Candidate candidate = resolve::Candidate::fromAddress(address);
    const QUrl url = candidate.url;
    if (url.scheme() != u"http" || candidate.fromMms || candidate.isPlaylist() ||
        playlist::formatFromUrl(url) == playlist::Format::Hls) {
        startRelay(stationName, address);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kProbeTimeoutMs);
    QNetworkReply* reply = network_->head(request);
    // An abort finishes the reply with no status (0), so a silent server ends up on the relay.
    QTimer::singleShot(kProbeTimeoutMs, reply, &QNetworkReply::abort);
    const quint64 generation = generation_;
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        // The reply is freed even when its answer is dropped as stale.
        reply->deleteLater();
        if (generation != generation_) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        bool icy = false;
        // Any icy- header, such as icy-name, marks a streaming radio server, and its listeners are
        // relayed.
        for (const QByteArray& name : reply->rawHeaderList())
            icy = icy || name.toLower().startsWith("icy-");
        // A type no renderer is sure to take (WMA, RealAudio) goes to the relay to be
        // transcoded there.
        const bool direct = status == 200 && CastRelay::isRelayable(type) &&
                            playlist::formatFromContentType(type) == playlist::Format::None && !icy;
        qCInfo(lcCast) << address << "HEAD" << status << type << (direct ? "direct" : "relayed");
        if (direct)
            startSession(url, stationName, type);
        else
            startRelay(stationName, address);
    });
}

void CastController::startRelay(const QString& stationName, const QString& address) {
    const Renderer renderer = finder_->renderer(target_);
    if (!renderer.isValid()) return fail(QStringLiteral("投送设备已离开网络。"));
    // The route is set before the relay is ready, so stop() and the renderer-lost handler treat
    // the cast as running while it connects.
    route_ = Route::Relay;
    relay_ = new CastRelay(renderer.localAddress, this);
    connect(relay_, &CastRelay::failed, this, &CastController::fail);
    const quint64 generation = generation_;
    connect(relay_, &CastRelay::ready, this, [=, this] {
        // relay_ can be null here when the relay was cleared after this play began.
        if (generation != generation_ || !relay_) return;
        startSession(relay_->url(), stationName, relay_->contentType());
    });
    // Only a synchronous refusal is handled here; refusals found later arrive through the relay's
    // failed signal.
    if (!relay_->start(address)) fail(QStringLiteral("无法为投送设备准备这个电台。"));
}

QString CastController::playingText() const {
    // Only what no renderer takes is transcoded; the user is told, as it costs quality.
    if (relay_ && relay_->isTranscoding())
        return QStringLiteral("正在投送到 %1（转换为MP3）").arg(targetName_);
    return QStringLiteral("正在投送到 %1").arg(targetName_);
}

void CastController::startSession(const QUrl& uri, const QString& stationName,
                                  const QByteArray& contentType) {
    const Renderer renderer = finder_->renderer(target_);
    if (!renderer.isValid()) return fail(QStringLiteral("投送设备已离开网络。"));
    // When startSession() comes from the relay's ready, the route is already Relay and stays so.
    if (route_ == Route::None) route_ = Route::Direct;
    session_ = new CastSession(renderer, this);
    connect(session_, &CastSession::failed, this, &CastController::fail);
    connect(session_, &CastSession::transportStateChanged, this, [this](const QString& state) {
        Q_EMIT transportStateChanged(state);
        // The renderer's own word decides the status line: it may be stopped or paused from
        // its remote control or by another control point.
        if (state == u"PLAYING")
            Q_EMIT statusChanged(playingText());
        else if (state == u"PAUSED_PLAYBACK")
            Q_EMIT statusChanged(QStringLiteral("投送设备已暂停"));
        else if (state == u"STOPPED" || state == u"NO_MEDIA_PRESENT")
            Q_EMIT statusChanged(QStringLiteral("投送设备已停止播放"));
    });
    // Reaching Playing also sets the status line, even when no PLAYING transport state is
    // reported.
    connect(session_, &CastSession::stageChanged, this, [this](CastSession::Stage stage) {
        if (stage == CastSession::Stage::Playing) Q_EMIT statusChanged(playingText());
    });
    session_->play(uri, stationName, contentType);
}

}  // namespace cast
