#include "mainwindow/frmvol.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

#include "cast/volumetarget.h"
#include "mainwindow/clsvolume.h"
#include "mainwindow/vscrollbar.h"
#include "platform/messages.h"
#include "twips.h"

namespace {

// The slider's range is a pair of 16-bit integers: a mixer range beyond them (PulseAudio's
// 0..65536 halves to 32768) saturates instead of overflowing.
int asInteger(int value) {
    return std::clamp(value, -32768, 32767);
}

}  // namespace

frmvol::frmvol(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window: small caption with a close box only, no task-bar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("音量"));
    buildControls();
    Load();
}

frmvol::~frmvol() = default;

void frmvol::buildControls() {
    resize(twips::size(1485, 1935));
    Frame2 = new QGroupBox(QStringLiteral("音量控制"), this);
    Frame2->setGeometry(twips::rect(120, 120, 1095, 1695));
    QPalette captionColour = Frame2->palette();
    captionColour.setColor(QPalette::WindowText, Qt::black);
    Frame2->setPalette(captionColour);

    vScroll1 = new VScrollBar(Frame2);
    vScroll1->setGeometry(twips::rect(600, 240, 255, 1335));
    // The saved range: the top end is Min.
    vScroll1->setMax(0);
    vScroll1->setMin(32767);
    vScroll1->setVbValue(32767);

    Label1 = new QLabel(QStringLiteral("高"), Frame2);
    Label1->setGeometry(twips::rect(240, 240, 255, 255));
    Label2 = new QLabel(QStringLiteral("低"), Frame2);
    Label2->setGeometry(twips::rect(240, 1320, 255, 255));

    // Connected after the saved values are in, as a loaded design raises no Change.
    connect(vScroll1, &VScrollBar::Change, this, &frmvol::vScroll1_Change);
}

void frmvol::Load() {
    setFixedSize(width(), parentWidget() ? parentWidget()->height() : height());

    volume_ = std::make_unique<clsVolume>([this](const QString& title, const QString& text) {
        platform::showMessage(parentWidget(), {title, text, platform::MessageButtons::Ok,
                                               platform::MessageIcon::Critical});
    });
    volume_->meOpenMixer();
    if (volume_->prMixerErr() == 0) {
        // In this order: a range that no longer holds the thumb moves it, and that change sets
        // the volume like any other.
        vScroll1->setMax(asInteger(volume_->prSpeakerMinVolume()));
        vScroll1->setMin(asInteger(volume_->prSpeakerMaxVolume() / 2));
        vScroll1->setSmallChange(1000);
        vScroll1->setLargeChange(1000);
    }
}

void frmvol::vScroll1_Change() {
    if (placing_) return;
    // A renderer that went is not a reason to touch the mixer before "本机" is chosen.
    if (onRenderer_) {
        if (target_) target_->set(vScroll1->Value());
        return;
    }
    volume_->prSpeakerVolume(vScroll1->Value() * 2);
}

void frmvol::showRange(int top, int bottom, int value) {
    placing_ = true;
    vScroll1->setMax(bottom);
    vScroll1->setMin(top);
    vScroll1->setVbValue(value);
    placing_ = false;
}

void frmvol::setVolumeTarget(cast::VolumeTarget* target) {
    if (target == target_ && onRenderer_ == (target != nullptr)) return;
    if (target_) target_->disconnect(this);
    // Until the renderer answers, the slider stays where it is, on the renderer's scale.
    const int place = onRenderer_
                          ? vScroll1->Value()
                          : vScroll1->Value() * 100 / std::max(1, std::abs(vScroll1->Min()));
    if (!onRenderer_) mixerValue_ = vScroll1->Value();
    target_ = target;
    onRenderer_ = target != nullptr;
    if (!target_) {
        // Without a mixer the slider keeps the range it was made with.
        if (volume_->prMixerErr() == 0)
            showRange(asInteger(volume_->prSpeakerMaxVolume() / 2),
                      asInteger(volume_->prSpeakerMinVolume()), mixerValue_);
        else
            showRange(32767, 0, mixerValue_);
        return;
    }
    showRange(100, 0, place);
    rendererValue_ = -1;
    connect(target_, &cast::VolumeTarget::volumeRead, this, [this](int volume) {
        rendererValue_ = volume;
        showRange(100, 0, volume);
    });
    connect(target_, &cast::VolumeTarget::volumeSet, this,
            [this](int volume) { rendererValue_ = volume; });
    // Queued: the box waits for the user, never inside the network's callback or in the middle
    // of the call that asked.
    connect(
        target_, &cast::VolumeTarget::failed, this,
        [this, target = target_.data()](const QString& message) {
            if (target == target_ && onRenderer_) rendererFailed(message);
        },
        Qt::QueuedConnection);
    target_->read();
}

void frmvol::rendererFailed(const QString& message) {
    // The slider shows what the renderer plays at, not a value it refused.
    if (rendererValue_ >= 0) showRange(100, 0, rendererValue_);
    // Values dragged while the box is open fail too: the open box says it already.
    if (telling_) return;
    telling_ = true;
    const QPointer<frmvol> alive(this);  // the box's loop may see the window closed
    platform::showMessage(
        this, {QString(), message, platform::MessageButtons::Ok, platform::MessageIcon::Critical});
    if (alive) telling_ = false;
}

void frmvol::closeEvent(QCloseEvent* event) {
    Q_EMIT closed();
    event->accept();
}
