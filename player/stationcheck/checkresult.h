#pragma once

#include <QMetaType>
#include <QString>

// What checking one station came to, and the Chinese text the check window shows for it.
namespace stationcheck {

enum class Outcome {
    Answers,   // audio came
    NoAnswer,  // nothing came: refused, unknown host, time-out, an error status, a bad address
    NotAudio,  // the server answered with something else: a web page, text, no stream at all
};

enum class Reason {
    None,
    BadAddress,     // not an address the player can open
    Refused,        // connection refused or reset
    HostNotFound,   // the host's name is unknown
    TlsFailed,      // no secure connection (an untrusted or broken certificate)
    TimedOut,       // nothing decided within the station's time
    ServerError,    // an error status (HTTP or RTSP), in `status`
    NetworkError,   // any other failure of the connection
    Html,           // a web page
    Text,           // other text
    EmptyPlaylist,  // a playlist without one stream address in it
    Other,          // bytes that are neither audio nor text
};

struct CheckResult {
    Outcome outcome = Outcome::NoAnswer;
    Reason reason = Reason::None;
    int status = 0;     // with ServerError
    bool rtsp = false;  // the status is an RTSP one
    QString codec;      // with Answers, when known

    static CheckResult noAnswer(Reason reason, int status = 0) {
        return {Outcome::NoAnswer, reason, status, false, {}};
    }
    static CheckResult notAudio(Reason reason) { return {Outcome::NotAudio, reason, 0, false, {}}; }
    static CheckResult answers(const QString& codec) {
        return {Outcome::Answers, Reason::None, 0, false, codec};
    }

    // "有响应", "无响应（连接被拒绝）", "不是音频（网页）"...
    QString text() const;
    // The stations to offer for the list of dead stations.
    bool isDead() const { return outcome == Outcome::NoAnswer; }
};

}  // namespace stationcheck

Q_DECLARE_METATYPE(stationcheck::CheckResult)
