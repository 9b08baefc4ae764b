#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

struct _snd_mixer;  // alsa/asoundlib.h: snd_mixer_t

// The speaker (and microphone) volume of the system mixer: the ALSA simple mixer on the device
// "default", its "Master" playback volume and its "Capture" volume. Values are the mixer's own
// units. Opened once by meOpenMixer and kept open for the object's life; the destructor releases
// it, so that every volume window that is closed and opened again starts from a fresh handle.
//
// The class links no widgets: a mixer that cannot be opened is reported through the function
// handed in (title "Volume Control", the text "Could not open the mixer.").
class clsVolume {
public:
    using FailureReport = std::function<void(const QString& title, const QString& text)>;

    explicit clsVolume(FailureReport report = {});
    ~clsVolume();
    clsVolume(const clsVolume&) = delete;
    clsVolume& operator=(const clsVolume&) = delete;

    // Opens the mixer and reads the two controls' ranges. Always returns 0; the outcome is in
    // prMixerErr.
    int meOpenMixer();

    int prMixerErr() const { return mixerErr_; }  // 0, or the ALSA error code of opening
    int prSpeakerMinVolume() const { return speakerMin_; }
    int prSpeakerMaxVolume() const { return speakerMax_; }
    // Stores the value, then sets the speaker control to it; a refusal is not reported.
    void prSpeakerVolume(int value);
    // The value last written, never read back from the mixer (0 until the first write).
    int prSpeakerVolume() const { return speakerVolume_; }
    int prMicMinVolume() const { return micMin_; }
    int prMicMaxVolume() const { return micMax_; }
    void prMicVolume(int value);
    int prMicVolume() const { return micVolume_; }

private:
    // Which line of the mixer a control belongs to, and which kind of control is wanted.
    enum class LineType { Speakers, Microphone };
    enum class ControlType { Volume };

    // One control as the mixer describes it. An empty name is the record of a control that was
    // not found: setting it does nothing.
    struct MixerControl {
        QByteArray name;
        unsigned index = 0;
        bool capture = false;
        long minimum = 0;
        long maximum = 0;
    };

    bool meFindControl(_snd_mixer* mixer, LineType line, ControlType type, MixerControl& control);
    bool meSetControl(_snd_mixer* mixer, const MixerControl& control, int value);

    FailureReport report_;
    _snd_mixer* mixer_ = nullptr;
    MixerControl speakerControl_;
    MixerControl micControl_;
    int micVolume_ = 0;
    int micMax_ = 0;
    int micMin_ = 0;
    int speakerVolume_ = 0;
    int speakerMax_ = 0;
    int speakerMin_ = 0;
    int mixerErr_ = 0;
};
