#pragma once

#include "resolve/playlistparser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class PlaylistFetcher;

// From a station's address to the streams GStreamer opens, for the player, the station check
// and whatever relays a station: mms:// asked over HTTP as a Windows Media client, playlists
// fetched and their entries tried in turn (nested up to playlist::kMaxDepth), HLS handed on
// from its own address.
namespace resolve {

// At most this many candidates (playlists and streams) per open of a station.
inline constexpr int kMaxAttempts = 16;

// Windows Media servers send their ASF stream over HTTP to their own player only.
inline constexpr char kWindowsMediaUserAgent[] = "NSPlayer/12.00.19041.1";
inline constexpr char kWindowsMediaPragma[] = "xPlayStrm=1";

// The request headers a stream is asked with; an empty value leaves the client's own.
struct Headers {
    QByteArray userAgent;
    QByteArray pragma;  // an extra "Pragma" header
};

// mms:// and mmsh:// have no GStreamer source here: the same host and path over http://.
QUrl streamAddress(const QString& address);
// A playlist format read into entries here (HLS is not: GStreamer reads it).
bool isListFormat(playlist::Format format);
// Whether fetched text is an HLS list, by its bytes first and its Content-Type after.
bool isHls(const QByteArray& data, const QByteArray& contentType);

struct Candidate {
    QUrl url;
    int depth = 0;            // playlists above it
    bool asPlaylist = false;  // fetch and read it as a playlist, whatever its name says
    bool fromMms = false;     // written mms:// where it came from

    // The candidate for an address as a user or a playlist wrote it.
    static Candidate fromAddress(const QString& address, int depth = 0);
    // Read as a playlist by name, or because it was asked to.
    bool isPlaylist() const;
    Headers headers() const;
};

// The candidates of one open of a station, in the order they are tried. Runs on the thread
// that owns it, from its event loop; its signals come from next() or from a fetch finishing.
class StationResolver : public QObject {
    Q_OBJECT
public:
    explicit StationResolver(QObject* parent = nullptr);
    ~StationResolver() override;

    // Starts over at `address`: false (and nothing queued) when it is no stream address.
    bool start(const QString& address);
    // Takes the next candidate: a playlist is fetched (`resolving`, then its entries go
    // first), a stream is handed on (`stream`); `exhausted` when none is left or
    // kMaxAttempts are used.
    void next();
    // The stream handed on turned out to be a playlist (an http(s) address only): it is
    // fetched and read as one before anything else.
    void retryAsPlaylist(const Candidate& candidate);
    // Drops the queue and any fetch; no signal follows.
    void cancel();

    // Why the last playlist came to nothing (see PlaylistFetcher).
    const PlaylistFetcher& fetcher() const { return *fetcher_; }

Q_SIGNALS:
    void resolving(const resolve::Candidate& playlist);
    void stream(const resolve::Candidate& candidate);
    void exhausted();

private:
    void onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                    const QUrl& finalUrl);

    PlaylistFetcher* fetcher_;
    QList<Candidate> candidates_;
    Candidate current_;  // the playlist being fetched
    int attempts_ = 0;
};

}  // namespace resolve
