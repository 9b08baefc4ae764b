#pragma once

#include <QByteArray>
#include <QString>

// What the first bytes of an answer are: GStreamer's typefinders decide, as they do for the
// player's own pipeline. What the server says of its answer (an audio Content-Type, ICY headers)
// settles it where the bytes are audio to some typefinder but another one, with no audio in
// view, claims them: a stream read from the middle of a frame can look like a text format.
namespace audiotype {

enum class Kind {
    Audio,
    Html,     // a web page
    Text,     // other text (also a playlist that led nowhere)
    Other,    // bytes that are neither audio nor text (an image, a video, garbage)
    Unknown,  // too few bytes yet to tell
};

struct Verdict {
    Kind kind = Kind::Unknown;
    QString codec;    // for audio, when known: "MP3", "AAC", "Ogg Vorbis"...
    QByteArray caps;  // the typefinder's answer and its certainty (0 to 100), for the log
    int probability = 0;
};

// What the server's head says of its answer.
struct Head {
    QByteArray contentType;
    bool icy = false;  // "ICY 200", or icy-name / icy-metaint / icy-br headers
};

// Enough to tell audio in almost every stream, little enough to arrive at once.
inline constexpr qsizetype kEnoughBytes = 4 * 1024;
// Nothing more is read of an answer that does not say it is audio: what is not known by then is
// not audio.
inline constexpr qsizetype kMaxBytes = 32 * 1024;
// Of an answer that says it is audio, as much as the player's typefinder reads before it gives up.
inline constexpr qsizetype kMaxAudioBytes = 128 * 1024;

// The server calls its answer audio: an audio Content-Type that is not a playlist's
// (audio/mpeg, audio/aacp, application/ogg, video/x-ms-asf...), or ICY headers without a text
// Content-Type.
bool saysAudio(const Head& head);
// The most that is read of this answer: kMaxAudioBytes when it says it is audio, else kMaxBytes.
qsizetype bytesToRead(const Head& head);

// `complete`: no more bytes will come (the answer ended, or the time-out was reached; also
// when bytesToRead(head) came); otherwise Unknown is answered while more bytes could still
// decide. Starts GStreamer on first use; runs in a few milliseconds on kMaxAudioBytes.
Verdict identify(const QByteArray& data, const Head& head, bool complete);

// The audio codec inside an MPEG transport stream (an HLS segment), from its program map:
// "AAC", "MP3", "AC-3"...; empty when the map is not among the bytes.
QString transportStreamCodec(const QByteArray& data);

}  // namespace audiotype
