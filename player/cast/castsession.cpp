/*
 * Drives one renderer through UPnP AVTransport and RenderingControl actions sent by a SoapClient,
 * each answered by a callback on the owning thread's loop. play sends SetAVTransportURI with
 * DIDL-Lite metadata, sends Play only after that succeeds, and then polls GetTransportInfo every
 * kPollMs until the stage leaves Playing. stop, play and the poll all go through stage_, which
 * setStage changes and announces. Failed actions become user text through messageFor, and the
 * volume calls clamp to 0..100.
 */
#include "cast/castsession.h"

#include "cast/didl.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSession, "zunoradio.cast.session")

namespace cast {

namespace {
// Every action here addresses transport instance "0".
const QString kInstance = QStringLiteral("InstanceID");
}

CastSession::CastSession(const Renderer& renderer, QObject* parent)
    : QObject(parent), renderer_(renderer), soap_(new SoapClient(this)) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &CastSession::poll);
}

CastSession::~CastSession() {
    // Pending calls are cancelled before the session goes, because every callback handed to action
    // captures this.
    soap_->cancelAll();
}

QString CastSession::messageFor(const SoapResult& result) {
    // Ok yields an empty string; BadAnswer, and any outcome not listed, falls through to the final
    // message.
    switch (result.outcome) {
        case SoapResult::Outcome::Ok:
            return {};
        case SoapResult::Outcome::Fault:
            // Fault 716 gets its own message about the station's address; any other fault shows
            // its UPnP error number.
            if (result.upnpError == 716) return QStringLiteral("投送设备打不开这个电台的地址。");
            return QStringLiteral("投送设备拒绝了请求（错误 %1）。").arg(result.upnpError);
        case SoapResult::Outcome::TimedOut:
            return QStringLiteral("投送设备没有及时回应。");
        case SoapResult::Outcome::NetworkError:
            return QStringLiteral("无法连接投送设备。");
        case SoapResult::Outcome::BadAnswer:
            break;
    }
    return QStringLiteral("投送设备的回答无法识别。");
}

void CastSession::setStage(Stage stage) {
    // Announces only real changes, so setting the same stage twice emits nothing.
    if (stage_ == stage) return;
    stage_ = stage;
    Q_EMIT stageChanged(stage);
}

void CastSession::action(const QUrl& control, const char* service, const QString& name,
                         const SoapArguments& args, std::function<void(const SoapResult&)> done) {
    soap_->call(control, QString::fromLatin1(service), name, args, this, std::move(done));
}

void CastSession::fail(const SoapResult& result) {
    poll_.stop();
    setStage(Stage::Failed);
    Q_EMIT failed(messageFor(result));
}

void CastSession::play(const QUrl& uri, const QString& stationName, const QByteArray& contentType) {
    // Cancelling first keeps answers from an earlier play or poll from acting on this one.
    // polling_ is reset because a cancelled poll's callback would otherwise never clear it, and no
    // poll could run again.
    soap_->cancelAll();
    poll_.stop();
    polling_ = false;
    setStage(Stage::Starting);
    const QString metadata = didlMetadata(stationName, uri, contentType);
    qCInfo(lcSession) << "casting" << uri.toString() << "to" << renderer_.name;
    // Play is only sent from this callback, so it is never sent unless the renderer accepted the
    // URI.
    action(renderer_.avTransport, kAvTransportType, QStringLiteral("SetAVTransportURI"),
           {{kInstance, QStringLiteral("0")},
            {QStringLiteral("CurrentURI"), uri.toString(QUrl::FullyEncoded)},
            {QStringLiteral("CurrentURIMetaData"), metadata}},
           [this](const SoapResult& set) {
               if (!set.ok()) return fail(set);
               action(renderer_.avTransport, kAvTransportType, QStringLiteral("Play"),
                      {{kInstance, QStringLiteral("0")},
                       {QStringLiteral("Speed"), QStringLiteral("1")}},
                      [this](const SoapResult& played) {
                          if (!played.ok()) return fail(played);
                          // Misses from an earlier play do not count. The first poll runs at once,
                          // and the timer repeats it every kPollMs.
                          missed_ = 0;
                          setStage(Stage::Playing);
                          poll();
                          poll_.start();
                      });
           });
}

void CastSession::stop() {
    // A session that is idle, stopped or already stopping sends nothing; from Starting or Failed,
    // Stop is still sent.
    if (stage_ == Stage::Idle || stage_ == Stage::Stopped || stage_ == Stage::Stopping) return;
    soap_->cancelAll();
    poll_.stop();
    polling_ = false;
    setStage(Stage::Stopping);
    action(renderer_.avTransport, kAvTransportType, QStringLiteral("Stop"),
           {{kInstance, QStringLiteral("0")}}, [this](const SoapResult& result) {
               // A renderer that does not answer Stop is stopped for us all the same.
               if (!result.ok()) qCWarning(lcSession) << "Stop not confirmed by" << renderer_.name;
               // Stopped is reached even when Stop fails or times out.
               setStage(Stage::Stopped);
           });
}

void CastSession::poll() {
    // Keeps one GetTransportInfo in flight; timer ticks while it waits are dropped.
    if (polling_) return;
    polling_ = true;
    action(renderer_.avTransport, kAvTransportType, QStringLiteral("GetTransportInfo"),
           {{kInstance, QStringLiteral("0")}}, [this](const SoapResult& result) {
               polling_ = false;
               // Answers that arrive after the stage left Playing change nothing.
               if (stage_ != Stage::Playing) return;
               if (!result.ok()) {
                   // With kMissedPolls at 3, three failed answers in a row end the session; any
                   // success in between resets the count.
                   if (++missed_ >= kMissedPolls) {
                       poll_.stop();
                       setStage(Stage::Failed);
                       Q_EMIT failed(QStringLiteral("投送设备已不再回应。"));
                   }
                   return;
               }
               missed_ = 0;
               const QString state =
                   result.values.value(QStringLiteral("CurrentTransportState")).left(32);
               if (state != transportState_) {
                   transportState_ = state;
                   Q_EMIT transportStateChanged(state);
               }
           });
}

void CastSession::readVolume() {
    // Without a RenderingControl URL this fails at once, with no network call.
    if (renderer_.renderingControl.isEmpty()) {
        Q_EMIT failed(QStringLiteral("投送设备不能调节音量。"));
        return;
    }
    action(
        renderer_.renderingControl, kRenderingControlType, QStringLiteral("GetVolume"),
        {{kInstance, QStringLiteral("0")}, {QStringLiteral("Channel"), QStringLiteral("Master")}},
        [this](const SoapResult& result) {
            bool ok = false;
            const int volume =
                result.values.value(QStringLiteral("CurrentVolume")).trimmed().toInt(&ok);
            // An answer without a numeric CurrentVolume also goes to failed. A value like 150 is
            // reported as 100.
            if (!result.ok() || !ok) {
                Q_EMIT failed(messageFor(result));
                return;
            }
            Q_EMIT volumeRead(qBound(0, volume, 100));
        });
}

void CastSession::setVolume(int volume) {
    if (renderer_.renderingControl.isEmpty()) {
        Q_EMIT failed(QStringLiteral("投送设备不能调节音量。"));
        return;
    }
    // The volume is clamped before it is sent and reported clamped: setVolume(-5) sends 0 and
    // emits volumeSet(0).
    action(renderer_.renderingControl, kRenderingControlType, QStringLiteral("SetVolume"),
           {{kInstance, QStringLiteral("0")},
            {QStringLiteral("Channel"), QStringLiteral("Master")},
            {QStringLiteral("DesiredVolume"), QString::number(qBound(0, volume, 100))}},
           [this, volume](const SoapResult& result) {
               if (!result.ok())
                   Q_EMIT failed(messageFor(result));
               else
                   Q_EMIT volumeSet(qBound(0, volume, 100));
           });
}

}  // namespace cast
