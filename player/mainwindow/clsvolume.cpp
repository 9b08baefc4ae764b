/*
 * Drives the ALSA simple mixer of the "default" device for the speaker and microphone volume.
 * meOpenMixer opens the handle through openSimpleMixer, logs and reports a failure, then looks up
 * the "Master" playback and "Capture" controls and keeps their ranges, clamped into int. The
 * setters store the value and write it through meSetControl, which looks the element up again by
 * name and index on the kept handle each time. The handle stays in mixer_ until the next
 * meOpenMixer or the destructor; without a successful open, every write does nothing.
 */
#include "mainwindow/clsvolume.h"

#include <alsa/asoundlib.h>

#include <QLoggingCategory>
#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcVolume, "zunoradio.mainwindow.volume")

namespace {

constexpr char kDevice[] = "default";

// ALSA ranges are long; a value outside int becomes INT_MIN or INT_MAX, and a range such as
// 0..65536 passes unchanged.
int toInt(long value) {
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Opens, attaches and loads the simple mixer of the device; 0 or the ALSA error code.
int openSimpleMixer(snd_mixer_t** mixer) {
    int err = snd_mixer_open(mixer, 0);
    if (err < 0) {
        *mixer = nullptr;
        return err;
    }
    // The steps stop at the first failure, and err keeps that step's code; on any failure the
    // half-built handle is closed and nulled, so no caller sees it.
    if ((err = snd_mixer_attach(*mixer, kDevice)) < 0 ||
        (err = snd_mixer_selem_register(*mixer, nullptr, nullptr)) < 0 ||
        (err = snd_mixer_load(*mixer)) < 0) {
        snd_mixer_close(*mixer);
        *mixer = nullptr;
    }
    return err;
}

}  // namespace

clsVolume::clsVolume(FailureReport report) : report_(std::move(report)) {}

clsVolume::~clsVolume() {
    if (mixer_) snd_mixer_close(mixer_);
}

int clsVolume::meOpenMixer() {
    // A second call replaces the handle instead of leaving the earlier one open.
    if (mixer_) {
        snd_mixer_close(mixer_);
        mixer_ = nullptr;
    }
    mixerErr_ = openSimpleMixer(&mixer_);
    if (mixerErr_ != 0) {
        qCWarning(lcVolume) << "cannot open the mixer of" << kDevice << ":"
                            << snd_strerror(mixerErr_);
        if (report_)
            report_(QStringLiteral("Volume Control"), QStringLiteral("Could not open the mixer."));
        return 0;
    }
    // On a first open a missing control keeps an empty name and a 0..0 range, so later writes to
    // it do nothing.
    if (meFindControl(mixer_, LineType::Speakers, ControlType::Volume, speakerControl_)) {
        speakerMax_ = toInt(speakerControl_.maximum);
        speakerMin_ = toInt(speakerControl_.minimum);
    } else {
        qCInfo(lcVolume) << "the mixer has no master playback volume";
    }
    if (meFindControl(mixer_, LineType::Microphone, ControlType::Volume, micControl_)) {
        micMax_ = toInt(micControl_.maximum);
        micMin_ = toInt(micControl_.minimum);
    }
    return 0;
}

void clsVolume::prSpeakerVolume(int value) {
    // The value is stored even when there is no mixer or the write is refused.
    speakerVolume_ = value;
    meSetControl(mixer_, speakerControl_, value);
}

void clsVolume::prMicVolume(int value) {
    micVolume_ = value;
    meSetControl(mixer_, micControl_, value);
}

bool clsVolume::meFindControl(snd_mixer_t* mixer, LineType line, ControlType type,
                              MixerControl& control) {
    Q_UNUSED(type);  // volume is the only kind asked for
    if (!mixer) return false;
    // Filled apart from the caller's record, so a lookup that fails leaves that record as it was.
    MixerControl found;
    found.name =
        line == LineType::Speakers ? QByteArrayLiteral("Master") : QByteArrayLiteral("Capture");
    found.capture = line == LineType::Microphone;

    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, found.name.constData());
    snd_mixer_selem_id_set_index(id, found.index);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id);
    if (!elem) return false;
    // A control without volume in the wanted direction counts as not found, the same as a range
    // that cannot be read.
    const int err =
        found.capture
            ? (snd_mixer_selem_has_capture_volume(elem)
                   ? snd_mixer_selem_get_capture_volume_range(elem, &found.minimum, &found.maximum)
                   : -ENOENT)
            : (snd_mixer_selem_has_playback_volume(elem)
                   ? snd_mixer_selem_get_playback_volume_range(elem, &found.minimum, &found.maximum)
                   : -ENOENT);
    if (err < 0) return false;
    control = found;
    return true;
}

bool clsVolume::meSetControl(snd_mixer_t* mixer, const MixerControl& control, int value) {
    if (!mixer || control.name.isEmpty()) return false;
    // The simple mixer skips a write that equals the value it last saw; taking in the changes
    // made elsewhere since (the desktop's own volume control) keeps that value current.
    snd_mixer_handle_events(mixer);
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, control.name.constData());
    snd_mixer_selem_id_set_index(id, control.index);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id);
    if (!elem) return false;
    const int err = control.capture ? snd_mixer_selem_set_capture_volume_all(elem, value)
                                    : snd_mixer_selem_set_playback_volume_all(elem, value);
    if (err < 0) {
        qCWarning(lcVolume) << "the mixer refused" << value << "for" << control.name << ":"
                            << snd_strerror(err);
        return false;
    }
    return true;
}
