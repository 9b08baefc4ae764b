#include "messages.h"

namespace platform {

QString applicationTitle() {
    return QStringLiteral("Zuno收音机");
}

MessageAnswer showMessage(QWidget* parent, const MessageRequest& given) {
    MessageRequest request = given;
    if (request.title.isEmpty()) request.title = applicationTitle();
    return zuno::showMessage(parent, request);
}

void notice(QWidget* parent, const QString& text) {
    platform::showMessage(parent, MessageRequest{{}, text, MessageButtons::Ok, MessageIcon::None});
}

bool ask(QWidget* parent, const QString& text, MessageButtons buttons) {
    const MessageAnswer a =
        platform::showMessage(parent, MessageRequest{{}, text, buttons, MessageIcon::None});
    return a == MessageAnswer::Yes || a == MessageAnswer::Ok;
}

}  // namespace platform
