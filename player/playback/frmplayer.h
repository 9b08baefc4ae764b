#pragma once

#include "realaudio.h"
#include "recorder.h"
#include "station.h"
#include "windowsmediaplayer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;

// The hidden window that holds the two player components and turns their notifications into
// the main window's status line. It is never shown.
class Frmplayer : public QWidget {
    Q_OBJECT
public:
    explicit Frmplayer(QLabel* statusLine, QWidget* parent = nullptr);

    WindowsMediaPlayer& WindowsMediaPlayer1() { return WindowsMediaPlayer1_; }
    RealAudio& RealAudio1() { return RealAudio1_; }

    // The one way a station starts (the play button, 试听, the schedule's listening and its
    // recordings): stops both components and starts `station.url` on the one `station.media`
    // names ("Windows Media Play" or "Realplay", compared exactly). False, with nothing
    // touched, for any other media text. From then on station() is this station.
    bool startStation(const Station& station);
    // An unnamed station at `url`, through the same path (tests and benchmarks).
    bool startStation(const QString& url, const QString& media);

    // Another output that takes the stations instead of the components while it is set: a
    // renderer the sound is cast to. Setting one moves a station that plays there; clearing it
    // (an empty start) stops it there and plays that station here again.
    struct Output {
        std::function<bool(const Station&)> start;
        std::function<void()> stop;
    };
    void setOutput(const Output& output);
    bool hasOutput() const { return bool(output_.start); }
    // Stops what the other output plays (the stop of the play button; nothing without one).
    void stopOutput();

    // The station's own volume on the component that holds it (0 to 1), and a rise from
    // silence to full level over `ms`; the system mixer is not touched. A new start or a stop
    // puts the volume back to full.
    void setStreamVolume(double volume);
    void fadeIn(int ms);
    double streamVolume() const;

    // Sound of a station reaches the output now.
    bool playing() const;
    // The component that held the station last gave it up.
    bool failed() const;
    // The address the component holding a station was given, empty when none holds one.
    QString stationUrl() const;
    // The station a component holds (playing, connecting or given up), as it was started;
    // empty when none holds one. Whoever shows or records what plays names it from here.
    const Station& station() const;
    // Counts the starts: a caller that started a station knows it still plays its own while
    // station() is not empty and this number is the one it noted after its start.
    quint64 startNumber() const { return startNumber_; }

    // Records what plays into a new file named after `station` (the menu's and the schedule's
    // "开始录音"). A station still connecting is recorded once its sound starts (a scheduled
    // recording asks right after the start); if it never plays, nothing is recorded. False,
    // with recorder().lastError() for the user, when no station is on or it cannot be recorded.
    // Stopping or switching the station ends the recording.
    bool startRecording(const QString& station);
    // The schedule's recording: what the station broadcasts from `from` (the platform clock's
    // time, usually the moment of asking), for `length`; it ends by itself once that is written.
    // A server's burst of past audio on connect is not written, except what falls in the window.
    bool startRecording(const QString& station, const QDateTime& from,
                        std::chrono::milliseconds length);
    // Returns at once; recordingFinished() follows once the file is complete.
    void stopRecording();
    // The program's end: stops the recording; no recordingFinished() follows any more. True
    // when every ended recording's file is complete now. Otherwise `complete` runs later on the
    // window thread, from its event loop, once they all are or Recorder::kExitWaitMs have
    // passed: the process ends then. Nothing here waits.
    bool finishRecordingForExit(std::function<void()> complete);
    // Recording, or waiting for the station's sound to record it.
    bool recording() const { return recorder_.isRecording() || recordingAsked_; }
    // "正在录音 00:01:23" while recording, empty otherwise.
    QString recordingText() const;
    Recorder& recorder() { return recorder_; }

Q_SIGNALS:
    // What the playing stream says it plays (artist empty when it names none); both empty when
    // it stops. The status line shows it as its tooltip.
    void nowPlayingChanged(const QString& title, const QString& artist);
    // The component holding `station` gave it up ("无法播放该电台" is in the status line).
    void stationFailed(const Station& station);
    // Either component's engine changed what it does (see playing()).
    void playbackChanged();
    // A recording started, ended, or its time went on (each second).
    void recordingChanged();
    // A recording ended, or one asked before the sound could not start; `message` tells the
    // user where the file is, or why not.
    void recordingFinished(const QString& message);

private:
    void WindowsMediaPlayer1_OpenStateChange(int NewState);
    void WindowsMediaPlayer1_Buffering(bool Start);
    void RealAudio1_PlayStateChange(int oldState, int newState);
    void onStationFailed();
    void setStatus(const QString& text);
    void showStreamTitle(const QString& title, const QString& artist);
    void updateToolTip();
    void onPlaybackChanged();
    bool beginRecording(const QString& station, const Recorder::Window& window);

    void stopComponents();

    QPointer<QLabel> statusLine_;
    Output output_;
    bool outputHolds_ = false;  // the other output was given station_
    WindowsMediaPlayer WindowsMediaPlayer1_;
    RealAudio RealAudio1_;
    QTimer recordingTick_;
    Station station_;  // the last one started; held while a component holds it
    quint64 startNumber_ = 0;
    QString streamTitle_;          // "Artist - Title", as the tooltip shows it
    bool recordingAsked_ = false;  // to record once the station's sound starts
    bool exiting_ = false;         // finishRecordingForExit: the files are the program's end's
    QString askedStation_;
    Recorder::Window askedWindow_;
    // Last: it goes first, while the components it taps are still there.
    Recorder recorder_;
};
