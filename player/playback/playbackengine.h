#pragma once

#include "playbin.h"
#include "resolve/stationresolver.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The parts StreamPlayer's rules drive: the engine that plays one stream at a time, the clock
// its pauses and watches run on, and the connect probe it asks between two tries. The program
// uses GStreamer, QTimer and QTcpSocket (the defaults of StreamPlayer); a test may hand in its
// own to run the rules without sound on a clock of its own.
namespace playback {

// Title and artist as a stream's tags name them, trimmed, references not yet decoded; a tag
// the stream did not send is absent.
struct StreamTags {
    std::optional<QString> title;
    std::optional<QString> artist;
};

// One stream at a time. open() stamps the stream with its owner's generation and every report
// carries it: a report of a stream already replaced or dropped may still come and is the
// owner's to ignore. Reports come on the owner's thread, never from inside a call of it.
class PlaybackEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens `url` with `headers` in place of whatever was open, not playing yet. False when
    // no stream could be made at all (nothing is open then).
    virtual bool open(quint64 generation, const QUrl& url, const resolve::Headers& headers) = 0;
    // Lets go of the stream: silent at once, no more reports of it.
    virtual void drop() = 0;
    virtual bool isOpen() const = 0;
    // Play (the output takes the cushion's audio) or pause (the cushion fills).
    virtual void setPlaying(bool playing) = 0;
    // The cushion lets nothing through to the output until it holds this much (0: no minimum).
    virtual void setCushionMinimumUs(qint64 us) = 0;
    // From now on cushionLow comes once the cushion holds less than `lowUs` while the output
    // takes its audio, then cushionRefilled once it holds `refillUs` again or the stream's end
    // entered it, then low again, and so on: the owner need not look at the level itself.
    // 0, 0 (and open()): no such reports.
    virtual void watchCushion(qint64 lowUs, qint64 refillUs) = 0;
    // cushionReached comes once, when the cushion first holds `levelUs`, with how long its
    // audio took to come (from its first buffer): a burst is told at once, without polling.
    // 0 (and open()): no such report.
    virtual void watchStartCushion(qint64 levelUs) = 0;
    virtual void setVolume(double linear) = 0;
    // When audio last reached the output in time, on the clock's monotonic time; 0 while none.
    virtual qint64 lastAudioUs() const = 0;
    // Decoded audio waiting in front of the output, in microseconds.
    virtual qint64 bufferedUs() const = 0;
    // True once the end of the stream has passed into the cushion.
    virtual bool inputEnded() const = 0;
    // True when the stream has a known length (a file), false for a live stream.
    virtual bool hasDuration() const = 0;
    // Every compressed buffer of this and every later stream also goes to `tap` (null: none).
    virtual void setTap(std::shared_ptr<gstreamer::StreamTap> tap) = 0;
    // The caps of the compressed stream playing now (a new reference), null when none.
    virtual GstCaps* compressedCaps() const = 0;

Q_SIGNALS:
    void opening(quint64 generation);  // the source is opening the address
    // The server answered; `playlist` when its content type names a playlist format.
    void answered(quint64 generation, bool playlist);
    void streamStarted(quint64 generation);                 // data is on its way to the decoder
    void playingChanged(quint64 generation, bool playing);  // reached or left playing
    // The stream failed; `notAudio` when it turned out to be no stream the decoders take
    // (it may be a playlist served under another type).
    void failed(quint64 generation, bool notAudio);
    void ended(quint64 generation);                             // end of stream reached the output
    void cushionLow(quint64 generation);                        // see watchCushion
    void cushionRefilled(quint64 generation);                   // see watchCushion
    void cushionReached(quint64 generation, qint64 fillingUs);  // see watchStartCushion
    void tagsFound(quint64 generation, const playback::StreamTags& tags);
};

// Monotonic time and timers on the owner's thread.
class Clock {
public:
    class Timer {
    public:
        virtual ~Timer() = default;
        // (Re)starts it: it fires `ms` from now, and then every `ms` when it repeats.
        virtual void start(int ms) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };
    virtual ~Clock() = default;
    virtual qint64 nowUs() const = 0;
    virtual std::unique_ptr<Timer> timer(bool repeating, std::function<void()> timeout) = 0;

    // QTimer, and the monotonic time GStreamer's probes stamp (g_get_monotonic_time).
    static Clock& system();
};

// A TCP connect to a server, closed as soon as it is made: is anything listening?
class ConnectProbe {
public:
    virtual ~ConnectProbe() = default;
    // The answer comes later through the handler, on the owner's thread, unless abort()
    // comes first.
    virtual void connectTo(const QString& host, quint16 port) = 0;
    virtual void abort() = 0;
    virtual bool pending() const = 0;
    void onAnswer(std::function<void(bool listening)> handler) { answer_ = std::move(handler); }

protected:
    void answer(bool listening) {
        if (answer_) answer_(listening);
    }

private:
    std::function<void(bool)> answer_;
};

}  // namespace playback
