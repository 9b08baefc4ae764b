#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// Station addresses in old catalogues often name a playlist instead of a stream. This unit
// reads the playlist formats met in the wild into stream addresses; it does no I/O.
namespace playlist {

enum class Format { None, Pls, M3u, Asx, Xspf, Hls };

// Bounds against huge or hostile playlists.
inline constexpr qint64 kMaxBytes = 512 * 1024;
inline constexpr int kMaxEntries = 64;
inline constexpr int kMaxDepth = 4;

// By the address's file name (.pls, .m3u, .ram, .asx, .wax, .wvx, .xspf; .m3u8 is HLS).
Format formatFromUrl(const QUrl& url);
// By the server's Content-Type (parameters ignored). HLS types give Hls.
Format formatFromContentType(const QByteArray& contentType);
// By the text itself; None when it does not look like a playlist.
Format sniff(const QByteArray& data);

// Playlist text to QString: byte-order marks (UTF-8, UTF-16), valid UTF-8, else GB18030
// (a superset of GBK and GB2312, which Chinese playlists use).
QString decodeText(const QByteArray& data);

// Only these schemes are streams we hand to the player.
bool isStreamScheme(const QUrl& url);

// The entries of the playlist in order, relative ones resolved against base, other schemes
// dropped, at most kMaxEntries. `hint` is tried first; when it finds nothing, the text is
// sniffed. An HLS list yields nothing: GStreamer plays it from its own address.
QList<QUrl> parse(const QByteArray& data, const QUrl& base, Format hint = Format::None);

// Where an HLS list leads one who follows it by hand (the station check; GStreamer follows it
// itself): a master list to its first variant, another list; a media list to its newest
// segment, since a live list drops its oldest ones first. An empty url when it names no
// http(s) address.
struct HlsStep {
    QUrl url;
    bool segment = false;
};
HlsStep hlsNext(const QByteArray& data, const QUrl& base);

}  // namespace playlist
