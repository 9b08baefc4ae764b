// The player's composition root: the application, the start-up check, then the main window,
// whose Load runs the rest of the start-up.
#include <QApplication>
#include <QFont>

#include "mainwindow/frmmain.h"
#include "platform/messages.h"
#include "playback/test.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zunoradio"));
    QApplication::setApplicationDisplayName(platform::applicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("zunoradio"));
    // 宋体 9 pt; this desktop has no SimSun, so Chinese falls back to an installed CJK font.
    QFont font(QStringLiteral("SimSun"), 9);
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zunoradio/zunoradio.svg")));
    // Frames draw their caption on the border line, so controls placed a few pixels below the
    // caption sit inside the frame as the layouts intend.
    app.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #b8b8b8; border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0 2px; }"));

    // The check window: both player components and the database must be there.
    {
        test check;
        if (!check.Load()) return 0;
    }

    frmmain main;
    if (!main.Load()) return 0;
    return QApplication::exec();
}
