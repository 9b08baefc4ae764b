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
// reports its progress as one small state that changes only on a real change.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Stopped,    // nothing plays (also after an error or the end of the stream)
        Resolving,  // fetching a playlist
        Starting,   // pipeline started, looking up and contacting the server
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

    explicit StreamPlayer(QObject* parent = nullptr);
    ~StreamPlayer() override;

    void start(const QString& address);
    void stop();
    Stage stage() const { return stage_; }
    QUrl currentStream() const;  // the address the pipeline plays now, empty when none

    // mms:// and mmsh:// have no GStreamer source here: the same host and path over http://.
    static QUrl streamAddress(const QString& address);

Q_SIGNALS:
    void stageChanged(StreamPlayer::Stage stage);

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
    void tryNext();
    void play(const Candidate& candidate);
    void failCurrent(bool tryAsPlaylist);
    void finish();
    void onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                    const QUrl& finalUrl);

    void handleBusMessage(GstMessage* message);
    void onError(GstMessage* message);
    void onEndOfStream();
    void onBuffering(GstMessage* message);
    void onStateChanged(GstMessage* message);
    void onElement(GstMessage* message);

    Stage stage_ = Stage::Stopped;
    QList<Candidate> candidates_;
    Candidate current_;
    int attempts_ = 0;
    quint64 generation_ = 0;
    std::unique_ptr<gstreamer::Playbin> playbin_;
    PlaylistFetcher* fetcher_;
    QTimer startTimeout_;
    bool buffering_ = false;
    bool pipelinePlaying_ = false;
    bool everPlayed_ = false;
};
