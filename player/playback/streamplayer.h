#pragma once

#include "playbin.h"
#include "playlistparser.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>

class PlaylistFetcher;

// The playback engine under both player components: takes a station address, resolves
// playlists to their entries, plays the first entry that works through its own playbin, and
// reports its progress as one small state that changes only on a real change, and the
// stream's "now playing" title.
//
// A station whose sound reached the output is kept playing: when its stream breaks (the
// connection drops, the server ends it, no audio comes for kStallMs) or the computer wakes
// from suspend, the pipeline is thrown away and the station's address opened afresh, after a
// pause that grows from kFirstRetryPauseMs to kMaxRetryPauseMs, until the user stops it. A
// station that never played (a wrong address, a 404, a TLS failure) ends stopped.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Stopped,    // nothing plays (also after an error or the end of the stream)
        Resolving,  // fetching a playlist
        Starting,   // pipeline started, looking up and contacting the server; also the pause
                    // before a reconnect
        Opening,    // the source is opening the address
        Connected,  // the server answered; data is on its way to the decoder
        Buffering,  // waiting for data before (or while) playing
        Playing,
    };
    Q_ENUM(Stage)

    // A candidate that reaches no sound by then counts as failed (a server that accepts the
    // connection and says nothing, an unreachable host).
    static constexpr int kStartTimeoutMs = 20000;
    static constexpr int kMaxAttempts = 16;
    static constexpr int kStallMs = 10000;
    static constexpr int kFirstRetryPauseMs = 1000;
    static constexpr int kMaxRetryPauseMs = 30000;

    explicit StreamPlayer(QObject* parent = nullptr);
    ~StreamPlayer() override;

    void start(const QString& address);
    void stop();
    Stage stage() const { return stage_; }
    QUrl currentStream() const;  // the address the pipeline plays now, empty when none
    QString title() const { return title_; }
    QString artist() const { return artist_; }

    // Opens a station that has played afresh at once (after the computer woke up: the old
    // connection is dead). Does nothing when stopped or when the station never played.
    void restart();

    // mms:// and mmsh:// have no GStreamer source here: the same host and path over http://.
    static QUrl streamAddress(const QString& address);
    // A stream title as shown: numeric character references (&#27979; &#x6D4B;), which Icecast
    // sends for characters outside the mount's charset, decoded.
    static QString decodeTitle(const QString& text);

Q_SIGNALS:
    void stageChanged(StreamPlayer::Stage stage);
    // The stream's current title and artist (empty when it names none); both empty after stop.
    void titleChanged(const QString& title, const QString& artist);

protected:
    void customEvent(QEvent* event) override;

private:
    struct Candidate {
        QUrl url;
        int depth = 0;
        bool asPlaylist = false;  // fetch and parse it, whatever its name says
        bool fromMms = false;
    };

    void setStage(Stage stage);
    void setTitle(const QString& title, const QString& artist);
    void openStation();
    void tryNext();
    void play(const Candidate& candidate);
    void failCurrent(bool tryAsPlaylist);
    void finish();
    void end();
    void dropPipeline();
    void reconnect(const char* why);
    bool audioArrived() const;
    void checkData();
    void onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                    const QUrl& finalUrl);

    void handleBusMessage(GstMessage* message);
    void onError(GstMessage* message);
    void onEndOfStream();
    void onBuffering(GstMessage* message);
    void onStateChanged(GstMessage* message);
    void onElement(GstMessage* message);
    void onTag(GstMessage* message);

    Stage stage_ = Stage::Stopped;
    QString address_;  // the station's address as given, opened again on a reconnect
    QList<Candidate> candidates_;
    Candidate current_;
    int attempts_ = 0;
    quint64 generation_ = 0;
    std::unique_ptr<gstreamer::Playbin> playbin_;
    PlaylistFetcher* fetcher_;
    QTimer startTimeout_;
    QTimer dataWatch_;   // while a pipeline plays: has audio stopped coming?
    QTimer retryPause_;  // the pause before the station is opened again
    int nextPauseMs_ = kFirstRetryPauseMs;
    bool stationPlayed_ = false;  // audio of this station reached the output since start()
    qint64 playingSinceUs_ = 0;
    QString title_;
    QString artist_;
    bool buffering_ = false;
    bool pipelinePlaying_ = false;
    bool everPlayed_ = false;
};
