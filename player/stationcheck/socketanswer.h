#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Answers the station check reads from a plain socket (HTTP/1.0 by hand, RTSP): the head with
// its status line and headers, and the session description an RTSP server describes its stream
// with. No I/O here.
namespace socketanswer {

struct Head {
    QByteArray protocol;  // "HTTP", "ICY" or "RTSP"; empty when there is no status line
    int status = 0;
    qsizetype bodyAt = 0;  // where the body starts in the bytes read
    QString text;          // status line and headers

    // The value of the first header of that name (letter case ignored), trimmed; empty without.
    QString header(const char* name) const;
};

// The head at the start of `bytes`, once its blank line came (CRLF or bare LF, as old servers
// send). nullopt while it may still come, that is while `bytes` is shorter than `limit`; a head
// longer than that is taken as it is.
std::optional<Head> readHead(const QByteArray& bytes, qsizetype limit);

// The codec of the first audio stream a session description (SDP) offers, by its RTP payload
// name ("MP3", "AAC", "Opus"...); nullopt when it offers no audio, an empty text when the
// payload is not named.
std::optional<QString> sdpAudioCodec(const QString& sdp);

}  // namespace socketanswer
