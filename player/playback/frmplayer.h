#pragma once

#include "realaudio.h"
#include "recorder.h"
#include "windowsmediaplayer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

// The hidden window that holds the two player components and turns their notifications into
// the main window's status line. It is never shown.
class Frmplayer : public QWidget {
    Q_OBJECT
public:
    explicit Frmplayer(QLabel* statusLine, QWidget* parent = nullptr);

    WindowsMediaPlayer& WindowsMediaPlayer1() { return WindowsMediaPlayer1_; }
    RealAudio& RealAudio1() { return RealAudio1_; }

    // Stops both components and starts `url` on the one `media` names ("Windows Media Play" or
    // "Realplay", compared exactly). False, with nothing touched, for any other media text.
    bool startStation(const QString& url, const QString& media);

    // Sound of a station reaches the output now.
    bool playing() const;
    // The component that held the station last gave it up.
    bool failed() const;
    // The address the component holding a station was given, empty when none holds one.
    QString stationUrl() const;

    // Records what plays now into a new file named after `station` (the menu's and the
    // schedule's "开始录音"). False, with recorder().lastError() for the user, when nothing
    // plays or it cannot be recorded. Stopping or switching the station ends the recording.
    bool startRecording(const QString& station);
    void stopRecording() { recorder_.stop(); }
    bool recording() const { return recorder_.isRecording(); }
    // "正在录音 00:01:23" while recording, empty otherwise.
    QString recordingText() const;
    Recorder& recorder() { return recorder_; }

Q_SIGNALS:
    // What the playing stream says it plays (artist empty when it names none); both empty when
    // it stops. The status line shows it as its tooltip.
    void nowPlayingChanged(const QString& title, const QString& artist);
    // Either component's engine changed what it does (see playing()).
    void playbackChanged();
    // A recording started, ended, or its time went on (each second).
    void recordingChanged();
    // A recording ended; `message` tells the user where the file is (and why, on a failure).
    void recordingFinished(const QString& message);

private:
    void WindowsMediaPlayer1_OpenStateChange(int NewState);
    void WindowsMediaPlayer1_Buffering(bool Start);
    void RealAudio1_PlayStateChange(int oldState, int newState);
    void stationFailed();
    void setStatus(const QString& text);
    void showStreamTitle(const QString& title, const QString& artist);
    void updateToolTip();

    QPointer<QLabel> statusLine_;
    WindowsMediaPlayer WindowsMediaPlayer1_;
    RealAudio RealAudio1_;
    QTimer recordingTick_;
    QString streamTitle_;  // "Artist - Title", as the tooltip shows it
    // Last: it goes first, while the components it taps are still there.
    Recorder recorder_;
};
