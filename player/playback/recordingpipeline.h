#pragma once

#include <QString>
#include <optional>

#include <gst/gst.h>

// The pipeline a recording writes its file through: the compressed stream from an appsrc, its
// parser, for the Ogg codecs the muxer, into a filesink. Nothing is re-encoded.
namespace recording {

// What a compressed stream becomes in a file: its parser, for the Ogg codecs the muxer, and
// the caps the file takes (AAC from an MPEG-TS or MP4 stream is written with ADTS headers).
struct Format {
    const char* parser;
    const char* muxer = nullptr;
    const char* fileCaps = nullptr;
    QString extension;
};

// MP3 stays .mp3, AAC becomes ADTS .aac, Vorbis and Opus .ogg, FLAC .flac; nothing else.
std::optional<Format> formatFor(const GstCaps* caps);

// A reconnect may bring the same station in another format; the file takes only its own.
bool sameFormat(const GstCaps* a, const GstCaps* b);

// A pipeline (floating) that writes buffers of `caps` into the file at `path`; `source` is its
// appsrc. Null, with a line in the log, when an element is missing or the parts do not link.
GstElement* makePipeline(const Format& format, GstCaps* caps, const QString& path,
                         GstElement** source);

// Vorbis, Opus and FLAC begin with their header packets, which passed long ago: the caps carry
// them (streamheader), and they go into `source` first.
void pushStreamHeaders(GstElement* source, const GstCaps* caps);

}  // namespace recording
