/*
 * Wraps the shared message box so every updater box carries the same title; ask turns the user's
 * answer into a boolean.
 */
#include "messages.h"

namespace updater {

QString applicationTitle() {
    return QStringLiteral("Zuno收音机在线升级器");
}

void notice(QWidget* parent, const QString& text) {
    zuno::showMessage(parent, {applicationTitle(), text, MessageButtons::Ok});
}

bool ask(QWidget* parent, const QString& text, MessageButtons buttons) {
    const zuno::MessageAnswer answer =
        zuno::showMessage(parent, {applicationTitle(), text, buttons});
    // Yes and OK both count as agreement, so an OK-only box confirmed by the user also gives true.
    return answer == zuno::MessageAnswer::Yes || answer == zuno::MessageAnswer::Ok;
}

}  // namespace updater
