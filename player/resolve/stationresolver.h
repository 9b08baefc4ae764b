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
// Whether fetched text is a web page (a moved station's home page, a notice), by its
// Content-Type or its first tag: never read as a playlist, whose lines it could pass for.
bool isWebPage(const QByteArray& data, const QByteArray& contentType);

struct Candidate {
    QUrl url;
    int depth = 0;            // playlists above it
    bool asPlaylist = false;  // fetch and read it as a playlist, whatever its name says
    bool asStream = false;    // open it as a stream, whatever its name says
    bool fromMms = false;     // written mms:// where it came from

    // The candidate for an address as a user or a playlist wrote it.
    static Candidate fromAddress(const QString& address, int depth = 0);
    // Read as a playlist by name, or because it was asked to; never when asked to be a stream.
    bool isPlaylist() const;
    Headers headers() const;
};

// Why a playlist led to no candidate.
enum class Dropped {
    FetchFailed,  // no answer, an error status, time out (fetcher() tells which)
    WebPage,      // a web page where a playlist was expected
    NoEntries,    // text without a stream address in it
    TooDeep,      // nested playlist::kMaxDepth deep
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
    // first; an address named like a playlist that answers with audio is handed on as a
    // stream), a stream is handed on (`stream`); `exhausted` when none is left or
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
    // A playlist that led nowhere, with what its server sent (empty unless it was read);
    // the resolver goes on with the next candidate after it, unless the listener cancelled
    // or started over.
    void dropped(const resolve::Candidate& playlist, resolve::Dropped why, const QByteArray& data,
                 const QByteArray& contentType);
    void stream(const resolve::Candidate& candidate);
    void exhausted();

private:
    void onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                    const QUrl& finalUrl);

    PlaylistFetcher* fetcher_;
    QList<Candidate> candidates_;
    Candidate current_;  // the playlist being fetched
    int attempts_ = 0;
    int generation_ = 0;  // raised by cancel(): a listener of `dropped` may end this open
};

}  // namespace resolve
