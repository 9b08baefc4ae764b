#include "cast/oggpages.h"

namespace cast {

namespace {

constexpr qsizetype kPageHeader = 27;  // "OggS", version, flags, granule, serial, sequence, CRC,
                                       // segment count
constexpr char kBeginningOfStream = 0x02;

quint64 granuleOf(const QByteArray& page) {
    quint64 granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | quint8(page.at(6 + i));
    return granule;
}

}  // namespace

QByteArray OggPages::push(const QByteArray& data) {
    partial_ += data;
    QByteArray pages;
    qsizetype at = 0;
    while (true) {
        // Bytes before a capture pattern belong to no page we can pass on whole.
        const qsizetype start = partial_.indexOf("OggS", at);
        if (start < 0) {
            at = qMax(at, partial_.size() - 3);
            break;
        }
        at = start;
        if (partial_.size() - at < kPageHeader) break;
        if (partial_.at(at + 4) != 0) {  // version 0 only: this was no page
            ++at;
            continue;
        }
        const int segments = quint8(partial_.at(at + 26));
        if (partial_.size() - at < kPageHeader + segments) break;
        qsizetype body = 0;
        for (int i = 0; i < segments; ++i) body += quint8(partial_.at(at + kPageHeader + i));
        const qsizetype size = kPageHeader + segments + body;
        if (partial_.size() - at < size) break;
        const QByteArray page = partial_.mid(at, size);
        take(page);
        pages += page;
        at += size;
    }
    partial_.remove(0, at);
    return pages;
}

void OggPages::take(const QByteArray& page) {
    const bool first = page.at(5) & kBeginningOfStream;
    // A stream's first page starts its headers (also a new stream chained after another);
    // pages without a position of their own (0, or none ended on the page) before the first
    // audio page are headers too.
    const quint64 granule = granuleOf(page);
    if (first) {
        // Several first pages in a row are streams multiplexed in one.
        if (headersComplete_) {
            headers_.clear();
            oversized_ = false;
        }
        headersComplete_ = false;
        recent_.clear();
        recentSize_ = 0;
    }
    if (!headersComplete_ && (first || granule == 0 || granule == ~quint64(0))) {
        if (headers_.size() + page.size() > kMaxHeaderBytes) {
            oversized_ = true;
            headers_.clear();
        }
        if (!oversized_) headers_ += page;
        return;
    }
    headersComplete_ = true;
    recent_.push_back(page);
    recentSize_ += page.size();
    while (recentSize_ > recentBytes_ && recent_.size() > 1) {
        recentSize_ -= recent_.front().size();
        recent_.pop_front();
    }
}

QByteArray OggPages::recent() const {
    QByteArray out;
    out.reserve(recentSize_);
    for (const QByteArray& page : recent_) out += page;
    return out;
}

void OggPages::clear() {
    partial_.clear();
    headers_.clear();
    headersComplete_ = false;
    oversized_ = false;
    recent_.clear();
    recentSize_ = 0;
}

}  // namespace cast
