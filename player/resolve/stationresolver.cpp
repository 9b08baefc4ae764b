/*
 * Turns a station's address into the streams to open, trying candidates from a queue. start()
 * queues the first candidate and the caller then calls next(), which takes candidates off the
 * front: a stream is handed on through `stream`, and a playlist goes to the fetcher. The fetcher's
 * finished signal comes back in onPlaylist, which puts the playlist's entries at the front of the
 * queue, so a playlist's entries are tried before its later siblings. generation_, raised by
 * cancel(), lets code that has just emitted `dropped` see that a listener ended or restarted this
 * open. attempts_ caps how many candidates one start() may use.
 */
#include "stationresolver.h"

#include "playlistfetcher.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcResolve, "zunoradio.resolve")

namespace resolve {

QUrl streamAddress(const QString& address) {
    // Spaces around the address are dropped before parsing.
    QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mms") || scheme == QLatin1String("mmsh")) {
        url.setScheme(QStringLiteral("http"));
        if (url.port() == 1755) url.setPort(-1);  // the MMS port; their HTTP side is on 80
    }
    return url;
}

bool isListFormat(playlist::Format format) {
    // HLS is excluded because it is handed on as a stream, not read into entries.
    return format != playlist::Format::None && format != playlist::Format::Hls;
}

bool isHls(const QByteArray& data, const QByteArray& contentType) {
    const auto sniffed = playlist::sniff(data);
    // The bytes win: text sniffed as another playlist format under an HLS Content-Type is not HLS.
    return sniffed == playlist::Format::Hls ||
           (sniffed == playlist::Format::None &&
            playlist::formatFromContentType(contentType) == playlist::Format::Hls);
}

bool isWebPage(const QByteArray& data, const QByteArray& contentType) {
    const QByteArray type = contentType.trimmed().toLower();
    if (type.startsWith("text/html") || type.startsWith("application/xhtml+xml")) return true;
    // Only the first 512 bytes are looked at; the trim lets leading blank lines through.
    QByteArray head = data.left(512).trimmed().toLower();
    // The byte-order mark is removed and the rest is trimmed again, so a mark followed by blank
    // space before "<html" still counts.
    if (head.startsWith("\xef\xbb\xbf")) head = head.mid(3).trimmed();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}

Candidate Candidate::fromAddress(const QString& address, int depth) {
    Candidate c;
    c.url = streamAddress(address);
    c.depth = depth;
    // This is tested on the address as written, because streamAddress has already turned the
    // scheme into http; the test covers both mms and mmsh.
    c.fromMms = address.trimmed().startsWith(QLatin1String("mms"), Qt::CaseInsensitive);
    return c;
}

bool Candidate::isPlaylist() const {
    // asStream overrides both a forced asPlaylist and a playlist-like file name.
    return !asStream && (asPlaylist || isListFormat(playlist::formatFromUrl(url)));
}

Headers Candidate::headers() const {
    // Only addresses first written as mms get the kWindowsMedia* headers.
    if (!fromMms) return {};
    return {QByteArray(kWindowsMediaUserAgent), QByteArray(kWindowsMediaPragma)};
}

StationResolver::StationResolver(QObject* parent)
    : QObject(parent), fetcher_(new PlaylistFetcher(this)) {
    connect(fetcher_, &PlaylistFetcher::finished, this, &StationResolver::onPlaylist);
}

StationResolver::~StationResolver() = default;

bool StationResolver::start(const QString& address) {
    // Cancelling first means a fetch or listener from an earlier open cannot act on this one; a
    // rejected address leaves the queue empty.
    cancel();
    attempts_ = 0;
    const Candidate first = Candidate::fromAddress(address);
    if (!playlist::isStreamScheme(first.url)) {
        qCInfo(lcResolve) << "not a stream address:" << address;
        return false;
    }
    candidates_.append(first);
    return true;
}

void StationResolver::cancel() {
    ++generation_;
    candidates_.clear();
    fetcher_->cancel();
}

void StationResolver::next() {
    // Every candidate taken counts as an attempt, including one dropped as too deep. Once 16 are
    // used, the open is exhausted even if entries remain.
    while (!candidates_.isEmpty() && attempts_ < kMaxAttempts) {
        const Candidate c = candidates_.takeFirst();
        ++attempts_;
        if (!c.isPlaylist()) {
            Q_EMIT stream(c);
            return;
        }
        // Depth counts the playlists above a candidate, so playlists at depths 0 to 3 are fetched
        // and one at depth 4 is dropped.
        if (c.depth >= playlist::kMaxDepth) {
            qCInfo(lcResolve) << "playlists nested too deep at" << c.url;
            const int generation = generation_;
            Q_EMIT dropped(c, Dropped::TooDeep, {}, {});
            if (generation != generation_) return;  // cancelled or started over meanwhile
            continue;
        }
        // current_ is recorded before the fetch because onPlaylist reads it to know which playlist
        // answered.
        current_ = c;
        fetcher_->fetch(c.url);
        Q_EMIT resolving(c);
        return;
    }
    // The clear matters when the attempt cap, not an empty queue, ended the loop.
    candidates_.clear();
    Q_EMIT exhausted();
}

void StationResolver::retryAsPlaylist(const Candidate& candidate) {
    const QString scheme = candidate.url.scheme();
    // Already forcing playlist reading stops endless retries; only http(s) can be fetched.
    if (candidate.asPlaylist ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    Candidate again = candidate;
    again.asPlaylist = true;
    again.asStream = false;
    // The retry goes to the front; it runs when the caller next calls next().
    candidates_.prepend(again);
}

// From the fetcher, on this object's thread.
void StationResolver::onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                                 const QUrl& finalUrl) {
    // Both values are copied because a `dropped` listener may start over, which changes current_
    // and generation_.
    const Candidate list = current_;
    const int generation = generation_;
    if (!ok) {
        // Audio at a playlist's name: the address was the stream. The fetcher stopped at the
        // head, so the stream is opened afresh.
        if (!list.asPlaylist && contentType.startsWith("audio/") &&
            playlist::formatFromContentType(contentType) == playlist::Format::None) {
            Candidate stream = list;
            stream.asStream = true;
            candidates_.prepend(stream);
        } else {
            Q_EMIT dropped(list, Dropped::FetchFailed, {}, contentType);
            if (generation != generation_) return;
        }
        next();
        return;
    }
    if (isHls(data, contentType)) {
        Candidate hls = current_;
        hls.asPlaylist = false;
        // The resolver then waits: next() is not called.
        Q_EMIT stream(hls);  // GStreamer plays HLS from its own address
        return;
    }
    if (isWebPage(data, contentType)) {
        qCInfo(lcResolve) << "a web page, not a playlist:" << list.url;
        Q_EMIT dropped(list, Dropped::WebPage, data, contentType);
        if (generation != generation_) return;
        next();
        return;
    }
    // The file name gives the hint when it names a list format; otherwise the Content-Type does.
    auto hint = playlist::formatFromUrl(list.url);
    if (!isListFormat(hint)) hint = playlist::formatFromContentType(contentType);
    // Relative entries resolve against finalUrl, so they follow the address the server redirected
    // to.
    const QList<QUrl> entries = playlist::parse(data, finalUrl, hint);
    qCInfo(lcResolve) << "playlist" << list.url << "has" << entries.size() << "entries";
    if (entries.isEmpty()) {
        Q_EMIT dropped(list, Dropped::NoEntries, data, contentType);
        if (generation != generation_) return;
    }
    // Prepending from the last entry to the first keeps the playlist's order: entries A, B, C give
    // a queue A, B, C, then the older candidates.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        candidates_.prepend(Candidate::fromAddress(entries[i].toString(), list.depth + 1));
    next();
}

}  // namespace resolve
