#pragma once

#include <QWidget>
#include <memory>

class QGroupBox;
class QLabel;
class VScrollBar;
class clsVolume;
class frmmain;

// The volume window: a narrow tool window beside the main window with one slider for the
// speaker volume. The top of the slider is loud, the bottom quiet; each change writes twice the
// slider's value to the mixer. Loading (the constructor) opens a fresh mixer; closing the window
// with its close box unloads it and clears the main window's volopen.
class frmvol : public QWidget {
    Q_OBJECT
public:
    explicit frmvol(frmmain& main, QWidget* parent = nullptr);
    ~frmvol() override;

    clsVolume& volume() const { return *volume_; }

    QGroupBox* Frame2 = nullptr;
    VScrollBar* vScroll1 = nullptr;
    QLabel* Label1 = nullptr;  // "高"
    QLabel* Label2 = nullptr;  // "低"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Load();
    void vScroll1_Change();

    frmmain& main_;
    std::unique_ptr<clsVolume> volume_;
};
