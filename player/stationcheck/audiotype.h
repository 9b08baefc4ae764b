#pragma once

#include <QByteArray>
#include <QString>

// What the first bytes of an answer are: GStreamer's typefinders decide, as they do for the
// player's own pipeline, and the server's Content-Type helps only where they find nothing.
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

// Enough to tell audio in almost every stream, little enough to arrive at once.
inline constexpr qsizetype kEnoughBytes = 4 * 1024;
// Nothing more is read: what is not known by then is not audio.
inline constexpr qsizetype kMaxBytes = 32 * 1024;

// `complete`: no more bytes will come (the answer ended, or kMaxBytes or the time-out was
// reached); otherwise Unknown is answered while more bytes could still decide. Starts GStreamer
// on first use; runs in a few milliseconds on kMaxBytes.
Verdict identify(const QByteArray& data, const QByteArray& contentType, bool complete);

// The audio codec inside an MPEG transport stream (an HLS segment), from its program map:
// "AAC", "MP3", "AC-3"...; empty when the map is not among the bytes.
QString transportStreamCodec(const QByteArray& data);

}  // namespace audiotype
