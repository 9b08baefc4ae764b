// The player's composition root: the application, the start-up check, then the main window,
// whose Load runs the rest of the start-up.
#include <QApplication>
#include <QFont>

#include "mainwindow/frmmain.h"
#include "platform/messages.h"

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

    frmmain main;
    if (!main.Load()) return 0;
    return QApplication::exec();
}
