#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>

typedef struct _GstElement GstElement;

namespace cast {

// The station's audio for the relay where the renderer cannot take the bytes as they come:
// HLS taken apart into its own audio (ADTS AAC or MP3, not re-encoded), or a format no renderer
// plays (RealAudio, WMA) decoded and encoded to MP3. GStreamer's streaming threads hand the
// encoded bytes over to the owning thread's loop; nothing here blocks that thread.
class RelayPipeline : public QObject {
    Q_OBJECT
public:
    enum class Mode { Demux, ToMp3 };
    static constexpr int kMp3Kbps = 128;

    explicit RelayPipeline(QObject* parent = nullptr);
    ~RelayPipeline() override;

    // False when GStreamer or one of its parts is missing.
    bool start(const QUrl& url, Mode mode, const QByteArray& userAgent);
    void stop();
    Mode mode() const { return mode_; }

Q_SIGNALS:
    // Before the first bytes: "audio/aac" or "audio/mpeg".
    void format(const QByteArray& contentType);
    void data(const QByteArray& bytes);
    // The stream ended or failed; the pipeline is stopped.
    void ended(const QString& reason);

private:
    struct Tap;
    void deliver(quint64 run, const QByteArray& type, const QByteArray& bytes);
    void watchBus();

    GstElement* pipeline_ = nullptr;
    std::shared_ptr<Tap> tap_;
    QTimer bus_;
    Mode mode_ = Mode::Demux;
    bool formatSent_ = false;
    quint64 run_ = 0;  // of the pipeline running, so late bytes of a stopped one drop
};

}  // namespace cast
