/*
 * Shows a modal message box for a MessageRequest and turns the pressed button into a
 * MessageAnswer, unless a test answers first. showMessage tries three sources in order: the
 * in-process handler set by setMessageHandlerForTesting, then the answers scripted through the
 * environment (each box logged as a messageRecord line), and only then a real QMessageBox.
 * negativeAnswer is the fallback whenever no explicit answer exists, such as a box closed some
 * other way or a scripted list that is used up or holds an unknown word.
 */
#include "messagebox.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace zuno {
namespace {
MessageHandler& testHandler() {
    // A function-local static, empty until set; an empty std::function tests false in showMessage,
    // so no handler means the next source is tried.
    static MessageHandler handler;
    return handler;
}

// The refusing answer of a button set: No for YesNo, Cancel for OkCancel, and Ok for a box whose
// only button is Ok.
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
    // An unset or empty variable turns scripting off, and the real box is shown.
    const QString logPath = qEnvironmentVariable("ZUNORADIO_TEST_MESSAGES");
    if (logPath.isEmpty()) return std::nullopt;
    QFile log(logPath);
    // A log that cannot be opened is skipped; the box is still answered.
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write((messageRecord(request) + QLatin1Char('\n')).toUtf8());
    // Static, so the environment is read once, on the first scripted box, and every later box
    // takes the next word. Empty pieces are dropped: "yes,,no" answers Yes, then No, then falls
    // back to the negative answer.
    static QStringList answers =
        qEnvironmentVariable("ZUNORADIO_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (answers.isEmpty()) return negativeAnswer(request.buttons);
    // An unknown word still uses up its place in the list.
    return answerNamed(answers.takeFirst()).value_or(negativeAnswer(request.buttons));
}

void setButtonText(QMessageBox& box, QMessageBox::StandardButton which, const QString& text) {
    // box.button gives null for a button the box lacks, so only present buttons are relabelled.
    if (QAbstractButton* button = box.button(which)) button->setText(text);
}
}  // namespace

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

QString messageRecord(const MessageRequest& request) {
    QString text = request.text;
    // Keeps the record on one line: "a\r\nb" becomes "a\r\\nb" and then "a\\nb" once the CR is
    // removed.
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).remove(QLatin1Char('\r'));
    return request.title + QLatin1Char('\t') + text + QLatin1Char('\t') +
           buttonsName(request.buttons);
}

std::optional<MessageAnswer> answerNamed(const QString& word) {
    // Case and surrounding blanks are ignored, so " YES " gives Yes.
    const QString name = word.trimmed().toLower();
    if (name == QLatin1String("yes")) return MessageAnswer::Yes;
    if (name == QLatin1String("ok")) return MessageAnswer::Ok;
    if (name == QLatin1String("cancel")) return MessageAnswer::Cancel;
    if (name == QLatin1String("no")) return MessageAnswer::No;
    return std::nullopt;
}

MessageAnswer showMessage(QWidget* parent, const MessageRequest& request) {
    // The in-process handler takes precedence over the environment; with both set, no line is
    // logged.
    if (testHandler()) return testHandler()(request);
    if (auto answer = scriptedAnswer(request)) return *answer;

    // A box is centred on its parent; a parent not on the screen (the second copy's main window
    // that never showed, a window hidden in the notification area, the updater before its window
    // appears) would put it in the top-left corner. Such a box goes to the middle of the screen.
    QWidget* owner = parent && parent->window()->isVisible() ? parent : nullptr;
    QMessageBox box(
        request.icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
        request.title, QString(), QMessageBox::NoButton, owner);
    // Texts name files, stations and versions from a server: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    switch (request.buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            setButtonText(box, QMessageBox::Ok, QStringLiteral("确定"));
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            setButtonText(box, QMessageBox::Yes, QStringLiteral("是(&Y)"));
            setButtonText(box, QMessageBox::No, QStringLiteral("否(&N)"));
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            setButtonText(box, QMessageBox::Ok, QStringLiteral("确定"));
            setButtonText(box, QMessageBox::Cancel, QStringLiteral("取消"));
            break;
    }
    // exec blocks until the box closes; any result other than the four standard buttons falls back
    // to the negative answer.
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

void setMessageHandlerForTesting(MessageHandler handler) {
    // An empty handler brings back the scripted and real boxes.
    testHandler() = std::move(handler);
}

}  // namespace zuno
