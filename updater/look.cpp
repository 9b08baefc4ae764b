#include "look.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

// Outside any namespace, as Q_INIT_RESOURCE needs: the icon lives in this library's resources.
static void initResources() {
    Q_INIT_RESOURCE(renewer);
}

namespace updater {

void setUpdaterLook() {
    initResources();
    QApplication::setFont(QFont(
        QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}, 9));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/renewer.svg")));
}

}  // namespace updater
