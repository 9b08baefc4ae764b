#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

// Records what the desktop's default output plays: reads the null sink's monitor through
// `parec` continuously and tells whether non-silent audio (peak at least 1 % of full scale)
// arrived. Needs the PulseAudio of scripts/test-services.sh (PULSE_SERVER). Every wait is
// bounded and keeps the caller's event loop running.
class MonitorRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr double kThreshold = 0.01;

    explicit MonitorRecorder(QObject* parent = nullptr);
    ~MonitorRecorder() override;

    // Starts parec on `source` and waits until its first data arrives.
    bool start(const QString& source = QStringLiteral("radio_null.monitor"));
    void stop();

    // Forgets sound heard so far; the next sound counts from now.
    void mark();
    // Milliseconds from the last mark() to the first non-silent audio, or -1 when none came
    // within timeoutMs of the call.
    qint64 waitForSoundSinceMark(int timeoutMs);
    // mark() and wait: true when non-silent audio arrives within timeoutMs.
    bool waitForSound(int timeoutMs);
    // True once nothing but silence has come for quietMs, within timeoutMs.
    bool waitForSilence(int timeoutMs, int quietMs = 700);

    qint64 bytesRead() const { return bytes_; }

    // Every whole second of audio recorded since start(), in order, counted by samples (not by
    // the wall clock): true when it held sound.
    QList<bool> soundBySecond() const { return seconds_; }
    // The same seconds' peaks, as a fraction of full scale.
    QList<double> peakBySecond() const { return peaks_; }

private:
    void onData();

    QProcess parec_;
    QElapsedTimer clock_;
    qint64 markAt_ = 0;
    qint64 firstSoundAt_ = -1;  // since mark, clock time
    qint64 lastSoundAt_ = -1;
    qint64 bytes_ = 0;
    QByteArray partial_;
    QList<bool> seconds_;
    QList<double> peaks_;
    qint64 secondSamples_ = 0;  // samples (both channels) of the second being recorded
    int secondPeak_ = 0;
};
