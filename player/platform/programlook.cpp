#include "programlook.h"

#include <QApplication>
#include <QFont>

namespace platform {

void applyProgramLook() {
    QFont font(QStringLiteral("SimSun"), 9);
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
    qApp->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #b8b8b8; border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0 2px; }"));
}

}  // namespace platform
