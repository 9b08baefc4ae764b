#include "programlook.h"

#include <QApplication>
#include <QFont>
#include <thread>

#include <fontconfig/fontconfig.h>

namespace platform {

namespace {
std::thread& fontLoading() {
    static std::thread loading;
    return loading;
}
}  // namespace

void applyProgramLook() {
    // The first font below needs the configuration: wait for its loading, if it was started.
    if (fontLoading().joinable()) fontLoading().join();
    QFont font(QStringLiteral("SimSun"), 9);
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
    qApp->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #b8b8b8; border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0 2px; }"));
}

void loadFontsInBackground() {
    // Qt's font database takes the configuration FcInit made.
    fontLoading() = std::thread([] { FcInit(); });
}

}  // namespace platform
