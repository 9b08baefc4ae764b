#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

#include "playbin.h"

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
// Used on the user-interface thread; the schedule starts and stops recordings through the same
// calls as the menu.
class Recorder : public QObject {
    Q_OBJECT
public:
    enum class End {
        Stopped,        // stop() was called
        StationEnded,   // the player stopped, switched station or gave the station up
        DiskFull,       // no space left: what was written stays, up to that point
        WriteFailed,    // any other write error
        FormatChanged,  // after a reconnect the station sends another format
    };
    Q_ENUM(End)

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;  // finalises a recording without signals

    // Starts recording what `engine` plays now into a new file named after `station` in
    // recording::folder(). False, with lastError() in Chinese for the user, when nothing plays,
    // the format cannot be recorded or the file cannot be made.
    bool start(StreamPlayer& engine, const QString& station);
    // Ends the recording and finalises the file (bounded: at most about 2 s). Emits finished().
    void stop();

    bool isRecording() const { return pipeline_ != nullptr; }
    QString filePath() const { return path_; }
    // Stream time written to the file so far; after the end, what the file got.
    qint64 recordedMs() const;
    QString lastError() const { return lastError_; }

Q_SIGNALS:
    void started(const QString& path);
    // The file is finalised. `message` is the Chinese text for the user, naming the file.
    void finished(const QString& path, Recorder::End how, const QString& message);

protected:
    void customEvent(QEvent* event) override;

private:
    class Feed;
    struct BusLink;
    void end(End how);
    void teardown();
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);

    QPointer<StreamPlayer> engine_;
    QMetaObject::Connection stageConnection_;
    std::shared_ptr<Feed> feed_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;  // the appsrc (owned by the pipeline)
    BusLink* link_ = nullptr;       // owned by the bus' sync handler (freed by its notify)
    QString path_;
    QString lastError_;
    quint64 generation_ = 0;
    qint64 endedMs_ = 0;
};
