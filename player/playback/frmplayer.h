#pragma once

#include "realaudio.h"
#include "windowsmediaplayer.h"

#include <QPointer>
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

Q_SIGNALS:
    // What the playing stream says it plays (artist empty when it names none); both empty when
    // it stops. The status line shows it as its tooltip.
    void nowPlayingChanged(const QString& title, const QString& artist);
    // Either component's engine changed what it does (see playing()).
    void playbackChanged();

private:
    void WindowsMediaPlayer1_OpenStateChange(int NewState);
    void WindowsMediaPlayer1_Buffering(bool Start);
    void RealAudio1_PlayStateChange(int oldState, int newState);
    void stationFailed();
    void setStatus(const QString& text);
    void showStreamTitle(const QString& title, const QString& artist);

    QPointer<QLabel> statusLine_;
    WindowsMediaPlayer WindowsMediaPlayer1_;
    RealAudio RealAudio1_;
};
