#include "monitorrecorder.h"

#include <QDeadlineTimer>
#include <QTest>
#include <cstdlib>
#include <cstring>

MonitorRecorder::MonitorRecorder(QObject* parent) : QObject(parent) {
    clock_.start();
    connect(&parec_, &QProcess::readyReadStandardOutput, this, &MonitorRecorder::onData);
}

MonitorRecorder::~MonitorRecorder() {
    stop();
}

bool MonitorRecorder::start(const QString& source) {
    // What the sink plays is heard at full level: another test may have turned it down.
    QString sink = source;
    sink.remove(QStringLiteral(".monitor"));
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("set-sink-volume"), sink, QStringLiteral("100%")});
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")});
    parec_.setProgram(QStringLiteral("parec"));
    // Without a short latency parec hands data over in 2 s lumps.
    parec_.setArguments({QStringLiteral("-d"), source, QStringLiteral("--latency-msec=10"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                         QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    parec_.setProcessChannelMode(QProcess::SeparateChannels);
    parec_.start();
    if (!parec_.waitForStarted(10000)) return false;
    QDeadlineTimer deadline(10000);
    while (bytes_ == 0 && !deadline.hasExpired() && parec_.state() == QProcess::Running)
        QTest::qWait(10);
    return bytes_ > 0;
}

void MonitorRecorder::stop() {
    if (parec_.state() == QProcess::NotRunning) return;
    parec_.terminate();
    if (!parec_.waitForFinished(3000)) {
        parec_.kill();
        parec_.waitForFinished(3000);
    }
}

void MonitorRecorder::onData() {
    partial_ += parec_.readAllStandardOutput();
    const qint64 now = clock_.elapsed();
    const qsizetype samples = partial_.size() / 2;
    constexpr qint64 kSamplesPerSecond = 44100 * 2;
    qsizetype firstLoud = -1;
    for (qsizetype i = 0; i < samples; ++i) {
        qint16 sample;
        std::memcpy(&sample, partial_.constData() + 2 * i, 2);
        if (firstLoud < 0 && std::abs(int(sample)) >= kThreshold * 32768) firstLoud = i;
        secondPeak_ = std::max(secondPeak_, std::abs(int(sample)));
        if (++secondSamples_ == kSamplesPerSecond) {
            seconds_.append(secondPeak_ >= kThreshold * 32768);
            peaks_.append(secondPeak_ / 32768.0);
            secondSamples_ = 0;
            secondPeak_ = 0;
        }
    }
    bytes_ += samples * 2;
    partial_.remove(0, samples * 2);
    if (firstLoud >= 0) {
        lastSoundAt_ = now;
        // The monitor hands its audio over as it comes, so a sample that arrived n samples
        // before the end of what was read came n / rate before now. Timing the sound by its
        // place keeps it right when the event loop was held up (a blocking call) meanwhile.
        const qint64 cameAt = now - (samples - firstLoud) * 1000 / kSamplesPerSecond;
        if (firstSoundAt_ < 0) firstSoundAt_ = std::max(cameAt, markAt_);
    }
}

void MonitorRecorder::mark() {
    parec_.waitForReadyRead(0);
    onData();
    markAt_ = clock_.elapsed();
    firstSoundAt_ = -1;
}

qint64 MonitorRecorder::waitForSoundSinceMark(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (firstSoundAt_ < 0 && !deadline.hasExpired()) QTest::qWait(5);
    return firstSoundAt_ < 0 ? -1 : firstSoundAt_ - markAt_;
}

bool MonitorRecorder::waitForSound(int timeoutMs) {
    mark();
    return waitForSoundSinceMark(timeoutMs) >= 0;
}

bool MonitorRecorder::waitForSilence(int timeoutMs, int quietMs) {
    QDeadlineTimer deadline(timeoutMs);
    const qint64 from = clock_.elapsed();
    while (!deadline.hasExpired()) {
        const qint64 quietFrom = std::max(from, lastSoundAt_);
        if (clock_.elapsed() - quietFrom >= quietMs) return true;
        QTest::qWait(10);
    }
    return false;
}
