#include "messages.h"

#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <optional>

namespace platform {
namespace {
MessageHandler& testHandler() {
    static MessageHandler handler;
    return handler;
}

MessageAnswer negativeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return MessageAnswer::Ok;
}

// The answers given through the environment, consumed one box at a time.
std::optional<MessageAnswer> scriptedAnswer(const MessageRequest& request) {
    const QString logPath = qEnvironmentVariable("ZUNORADIO_TEST_MESSAGES");
    if (logPath.isEmpty()) return std::nullopt;
    QFile log(logPath);
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        QString text = request.text;
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).remove(QLatin1Char('\r'));
        log.write((request.title + QLatin1Char('\t') + text + QLatin1Char('\t') +
                   buttonsName(request.buttons) + QLatin1Char('\n'))
                      .toUtf8());
    }
    static QStringList answers =
        qEnvironmentVariable("ZUNORADIO_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (answers.isEmpty()) return negativeAnswer(request.buttons);
    const QString next = answers.takeFirst().trimmed().toLower();
    if (next == QLatin1String("yes")) return MessageAnswer::Yes;
    if (next == QLatin1String("ok")) return MessageAnswer::Ok;
    if (next == QLatin1String("cancel")) return MessageAnswer::Cancel;
    if (next == QLatin1String("no")) return MessageAnswer::No;
    return negativeAnswer(request.buttons);
}
}  // namespace

QString applicationTitle() {
    return QStringLiteral("Zuno收音机");
}

QString buttonsName(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return QStringLiteral("YesNo");
        case MessageButtons::OkCancel:
            return QStringLiteral("OkCancel");
        case MessageButtons::Ok:
            break;
    }
    return QStringLiteral("Ok");
}

MessageAnswer showMessage(QWidget* parent, const MessageRequest& given) {
    MessageRequest request = given;
    if (request.title.isEmpty()) request.title = applicationTitle();
    if (testHandler()) return testHandler()(request);
    if (auto answer = scriptedAnswer(request)) return *answer;

    // A box is centred on its parent; a parent not on the screen (the second copy's main window
    // that never showed, a window hidden in the notification area) would put it in the top-left
    // corner. Such a box goes to the middle of the screen instead.
    QWidget* owner = parent && parent->window()->isVisible() ? parent : nullptr;
    QMessageBox box(
        request.icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
        request.title, request.text, QMessageBox::NoButton, owner);
    // Texts name files, stations and lists: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    switch (request.buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setButtonText(QMessageBox::Yes, QStringLiteral("是(&Y)"));
            box.setButtonText(QMessageBox::No, QStringLiteral("否(&N)"));
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
            box.setButtonText(QMessageBox::Cancel, QStringLiteral("取消"));
            break;
    }
    if (request.buttons == MessageButtons::Ok)
        box.setButtonText(QMessageBox::Ok, QStringLiteral("确定"));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        default:
            return negativeAnswer(request.buttons);
    }
}

void notice(QWidget* parent, const QString& text) {
    showMessage(parent, MessageRequest{{}, text, MessageButtons::Ok, MessageIcon::None});
}

bool ask(QWidget* parent, const QString& text, MessageButtons buttons) {
    const MessageAnswer a =
        showMessage(parent, MessageRequest{{}, text, buttons, MessageIcon::None});
    return a == MessageAnswer::Yes || a == MessageAnswer::Ok;
}

void setMessageHandlerForTesting(MessageHandler handler) {
    testHandler() = std::move(handler);
}

}  // namespace platform
