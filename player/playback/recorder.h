#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "broadcastgate.h"
#include "playbin.h"

class RecordingFeed;
class StreamPlayer;

// Records what a StreamPlayer plays into a file, without re-encoding: the compressed stream in
// front of the decoder (Playbin's tap) goes through its parser, and for Vorbis and Opus an Ogg
// muxer, into a file sink in a pipeline of its own. MP3 stays .mp3, AAC becomes ADTS .aac,
// Vorbis and Opus .ogg, FLAC .flac.
//
// The sound is not touched: the tap hands buffers over without waiting, and the recording
// pipeline has its own queue (a full one drops what the file cannot take) and its own bus, so a
// failing write never reaches the player's error handling. A reconnect of the player continues
// into the same file, its timestamps carried on; a stop, a new station or a station given up
// ends the recording.
//
// A scheduled recording takes a window of broadcast time instead: what the station sent from
// its start, for its length. The burst a server sends on connect is told apart from the live
// stream (BroadcastGate), and only the window's audio goes to the file (RecordingFeed); the
// pipeline that writes it is recordingpipeline.h's. The recording then ends by itself when the
// window's length is written.
//
// Used on the user-interface thread; the schedule starts and stops recordings through the same
// calls as the menu.
class Recorder : public QObject {
    Q_OBJECT
public:
    enum class End {
        Stopped,        // stop() was called, or a window's length is written
        StationEnded,   // the player stopped, switched station or gave the station up
        DiskFull,       // no space left: what was written stays, up to that point
        WriteFailed,    // any other write error
        FormatChanged,  // after a reconnect the station sends another format
    };
    Q_ENUM(End)

    using Window = RecordingWindow;

    explicit Recorder(QObject* parent = nullptr);
    // Ends a recording without signals; the teardown worker finishes its file (and those still
    // being finished), which the application's end waits for.
    ~Recorder() override;

    // Starts recording what `engine` plays now into a new file named after `station` in
    // recording::folder(). False, with lastError() in Chinese for the user, when nothing plays,
    // the format cannot be recorded or the file cannot be made. With a window, what hold()
    // took from the same engine goes to the file first.
    bool start(StreamPlayer& engine, const QString& station, const Window& window = {});
    // For a window recording asked while the station connects: takes the stream from its first
    // buffer (the burst included), before there is a file, so that start() can keep the part of
    // the burst that falls in the window. Dropped by stop() or a start() for another engine.
    void hold(StreamPlayer& engine, const Window& window);
    // Ends the recording and returns at once: no more audio goes to the file, and end-of-stream
    // goes down the recording's pipeline so that the muxer writes its last page. When that
    // reaches the recording's bus (or an error does, or kFinishMs pass) the file is complete
    // and finished() is emitted. A file that got no audio is removed, and the message says
    // nothing was recorded.
    void stop();

    bool isRecording() const { return pipeline_ != nullptr; }
    // Ended recordings whose finished() is still to come.
    int finishing() const { return int(finishing_.size()); }
    QString filePath() const { return path_; }
    // Stream time written to the file so far; after the end, what the file got.
    qint64 recordedMs() const;
    QString lastError() const { return lastError_; }

    // How long the end of the program waits, in its event loop, for the ended recordings'
    // finished() (Frmplayer::finishRecordingForExit), and the teardown worker for the files of
    // a Recorder that went away.
    static constexpr int kExitWaitMs = 3000;
    // How long an ended recording's end-of-stream may take before the file is closed as it is.
    static constexpr int kFinishMs = 10000;

Q_SIGNALS:
    void started(const QString& path);
    // The recording takes no more audio (stopped, the station ended, the disk is full); its
    // file is being finished, and finished() follows.
    void ending(const QString& path);
    // The file is complete. `message` is the Chinese text for the user, naming the file.
    void finished(const QString& path, Recorder::End how, const QString& message);

protected:
    void customEvent(QEvent* event) override;

private:
    struct BusLink;
    // An ended recording, waiting for its end-of-stream.
    struct Finishing {
        quint64 generation;
        GstElement* pipeline;
        BusLink* link;
        QString path;
        End how;
        bool wroteAudio;
    };
    void end(End how);
    void complete(quint64 generation);
    void report(const QString& path, End how, bool wroteAudio);
    void dropHold();
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);

    QPointer<StreamPlayer> engine_;
    QMetaObject::Connection stageConnection_;
    std::shared_ptr<RecordingFeed> feed_;
    QPointer<StreamPlayer> heldEngine_;  // hold(): feed_ taps it, no file yet
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;  // the appsrc (owned by the pipeline)
    BusLink* link_ = nullptr;       // owned by the bus' sync handler (freed with it)
    std::vector<Finishing> finishing_;
    QString path_;
    QString lastError_;
    quint64 generation_ = 0;
    qint64 endedMs_ = 0;
};
