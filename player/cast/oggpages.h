#pragma once

#include <QByteArray>
#include <deque>

namespace cast {

// An Ogg stream as the relay passes it on: cut into whole pages, its header pages (a logical
// stream's first pages, up to its first page of audio: Vorbis' identification, comment and
// setup, Opus' head and tags) kept for clients that join later, and the latest audio pages
// kept for a quick start. A client that joins gets headers() and recent(), then the pages as
// they come, so every client starts on a page boundary with the headers its decoder needs.
// On the relay's thread.
class OggPages {
public:
    // Header pages in all (a Vorbis setup header is a few KiB; cover art in the comments may be
    // more): a stream whose headers are larger is not held for late clients.
    static constexpr qsizetype kMaxHeaderBytes = 256 * 1024;

    explicit OggPages(qsizetype recentBytes) : recentBytes_(recentBytes) {}

    // Adds what upstream sent; returns the pages it completed, whole and in order.
    QByteArray push(const QByteArray& data);
    // A new upstream connection: an unfinished page of the last one is dropped. The headers
    // stay until the new stream's first page replaces them.
    void restartInput() { partial_.clear(); }
    void clear();

    // The header pages so far: all of them once audio came; a client that joins while they
    // still come gets the rest as they come.
    QByteArray headers() const { return oversized_ ? QByteArray() : headers_; }
    QByteArray recent() const;

private:
    void take(const QByteArray& page);

    const qsizetype recentBytes_;
    QByteArray partial_;
    QByteArray headers_;
    bool headersComplete_ = false;
    bool oversized_ = false;
    std::deque<QByteArray> recent_;
    qsizetype recentSize_ = 0;
};

}  // namespace cast
