#pragma once

#include <QString>

// A PulseAudio null sink of the test's own, beside the desktop's "radio_null": what this process
// plays, and the children it starts, goes there (PULSE_SINK), so no other test hears it or is
// heard in it and the test may run beside the others. Needs the PulseAudio of
// scripts/test-services.sh. The sink is unloaded when the object goes, also after a failure.
class PrivateSink {
public:
    PrivateSink() = default;
    PrivateSink(const PrivateSink&) = delete;
    PrivateSink& operator=(const PrivateSink&) = delete;
    ~PrivateSink();

    // Loads a null sink named `prefix`_<pid> and makes it this process's output. Call it before
    // anything of the process plays: PulseAudio's clients read PULSE_SINK when they connect.
    bool start(const QString& prefix);

    QString name() const { return name_; }
    QString monitor() const { return name_ + QStringLiteral(".monitor"); }
    // Streams playing into this sink now (its sink inputs), -1 when pactl does not answer.
    int streams() const;

private:
    QString name_;
    QString module_;
    QString index_;
};
