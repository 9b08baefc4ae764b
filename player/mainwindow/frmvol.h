#pragma once

#include "cast/volumetarget.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QGroupBox;
class QLabel;
class VScrollBar;
class clsVolume;

// The volume window: a narrow tool window beside the main window with one slider for the
// speaker volume. The top of the slider is loud, the bottom quiet; each change writes twice the
// slider's value to the mixer. Loading (the constructor) opens a fresh mixer; closing the window
// with its close box unloads it and reports closed, on which the main window clears volopen.
// While a renderer is chosen the slider reads and sets that renderer's volume (0..100) instead,
// and the mixer is left alone until it is handed back. A read or set the renderer fails is told
// in a message box and the slider goes back to the renderer's last known volume.
class frmvol : public QWidget {
    Q_OBJECT
public:
    // The parent is the main window: the window takes its height, and the mixer's error box
    // belongs to it.
    explicit frmvol(QWidget* parent = nullptr);
    ~frmvol() override;

    clsVolume& volume() const { return *volume_; }

    // The renderer whose volume the slider shows and sets; null gives it back to the mixer.
    void setVolumeTarget(cast::VolumeTarget* target);
    cast::VolumeTarget* volumeTarget() const { return target_; }

    QGroupBox* Frame2 = nullptr;
    VScrollBar* vScroll1 = nullptr;
    QLabel* Label1 = nullptr;  // "高"
    QLabel* Label2 = nullptr;  // "低"

Q_SIGNALS:
    // The user closed the window with its close box; it is destroyed right after.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Load();
    void vScroll1_Change();
    void showRange(int top, int bottom, int value);
    void rendererFailed(const QString& message);

    std::unique_ptr<clsVolume> volume_;
    QPointer<cast::VolumeTarget> target_;
    bool onRenderer_ = false;
    int mixerValue_ = 0;      // the slider's place for the mixer while a renderer has it
    int rendererValue_ = -1;  // the renderer's volume as it last read or took it; -1: unknown
    bool telling_ = false;    // a failure's box is open
    bool placing_ = false;    // the slider moved by the program, not the user
};
