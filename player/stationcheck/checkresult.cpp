#include "checkresult.h"

namespace stationcheck {
namespace {

QString why(const CheckResult& r) {
    switch (r.reason) {
        case Reason::None:
            return {};
        case Reason::BadAddress:
            return QStringLiteral("地址无效");
        case Reason::Refused:
            return QStringLiteral("连接被拒绝");
        case Reason::HostNotFound:
            return QStringLiteral("找不到服务器");
        case Reason::TlsFailed:
            return QStringLiteral("安全连接失败");
        case Reason::TimedOut:
            return QStringLiteral("超时");
        case Reason::ServerError:
            return (r.rtsp ? QStringLiteral("RTSP %1") : QStringLiteral("HTTP %1")).arg(r.status);
        case Reason::NetworkError:
            return QStringLiteral("网络错误");
        case Reason::Html:
            return QStringLiteral("网页");
        case Reason::Text:
            return QStringLiteral("文本");
        case Reason::EmptyPlaylist:
            return QStringLiteral("播放列表里没有电台地址");
        case Reason::Other:
            return QStringLiteral("未知数据");
    }
    return {};
}

}  // namespace

QString CheckResult::text() const {
    QString head;
    switch (outcome) {
        case Outcome::Answers:
            return QStringLiteral("有响应");
        case Outcome::NoAnswer:
            head = QStringLiteral("无响应");
            break;
        case Outcome::NotAudio:
            head = QStringLiteral("不是音频");
            break;
    }
    const QString reason = why(*this);
    return reason.isEmpty() ? head : head + u'（' + reason + u'）';
}

}  // namespace stationcheck
