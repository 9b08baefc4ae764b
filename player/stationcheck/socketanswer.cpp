#include "socketanswer.h"

#include <QRegularExpression>

namespace socketanswer {
namespace {

// The RTP payload names an SDP gives, as the codec column shows them.
QString rtpCodec(const QString& encoding) {
    const QString e = encoding.toLower();
    if (e == QLatin1String("mpa")) return QStringLiteral("MP3");
    if (e == QLatin1String("mp4a-latm") || e == QLatin1String("mpeg4-generic"))
        return QStringLiteral("AAC");
    if (e == QLatin1String("opus")) return QStringLiteral("Opus");
    if (e == QLatin1String("vorbis")) return QStringLiteral("Vorbis");
    if (e == QLatin1String("x-asf-pf")) return QStringLiteral("WMA (ASF)");
    if (e.startsWith(QLatin1String("x-pn-"))) return QStringLiteral("RealAudio");
    if (e == QLatin1String("l16") || e == QLatin1String("l24")) return QStringLiteral("PCM");
    return encoding;
}

}  // namespace

QString Head::header(const char* name) const {
    const QRegularExpression line(
        QStringLiteral("(?:^|\\n)%1[ \\t]*:[ \\t]*([^\\r\\n]*)").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
    return line.match(text).captured(1).trimmed();
}

std::optional<Head> readHead(const QByteArray& bytes, qsizetype limit) {
    qsizetype end = bytes.indexOf("\r\n\r\n");
    qsizetype bodyAt = end + 4;
    const qsizetype bare = bytes.indexOf("\n\n");
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        bodyAt = bare + 2;
    }
    if (end < 0) {
        if (bytes.size() < limit) return std::nullopt;
        end = bodyAt = bytes.size();
    }
    Head head;
    head.bodyAt = bodyAt;
    head.text = QString::fromLatin1(bytes.left(end));
    static const QRegularExpression statusLine(
        QStringLiteral("^(HTTP|ICY|RTSP)(?:/\\d\\.\\d)?[ \\t]+(\\d{3})"));
    const auto m = statusLine.match(head.text);
    if (m.hasMatch()) {
        head.protocol = m.captured(1).toLatin1();
        head.status = m.captured(2).toInt();
    }
    return head;
}

std::optional<QString> sdpAudioCodec(const QString& sdp) {
    static const QRegularExpression audio(
        QStringLiteral("(?:^|\\n)m=audio[ \\t]+\\S+[ \\t]+\\S+[ \\t]+(\\d+)"));
    const auto m = audio.match(sdp);
    if (!m.hasMatch()) return std::nullopt;
    const QRegularExpression map(
        QStringLiteral("(?:^|\\n)a=rtpmap:%1[ \\t]+([^/\\s]+)").arg(m.captured(1)));
    const auto encoding = map.match(sdp);
    return encoding.hasMatch() ? rtpCodec(encoding.captured(1)) : QString();
}

}  // namespace socketanswer
