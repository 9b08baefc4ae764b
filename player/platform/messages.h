#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message box of the player goes through here, so tests can answer them and read what
// was asked. A box without an explicit title shows the application title "Zuno收音机".
namespace platform {

enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageIcon { None, Critical };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    QString title;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

QString applicationTitle();  // "Zuno收音机"

MessageAnswer showMessage(QWidget* parent, const MessageRequest& request);
// A notice with the OK button only, no icon, the application title.
void notice(QWidget* parent, const QString& text);
// A question with Yes and No (or OK and Cancel); true when the user chose Yes (OK).
bool ask(QWidget* parent, const QString& text, MessageButtons buttons = MessageButtons::YesNo);

// In-process tests: the handler answers every box instead of the user.
using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;
void setMessageHandlerForTesting(MessageHandler handler);

// Process-level tests set ZUNORADIO_TEST_MESSAGES to a file: each box is appended to it as one
// line "title<TAB>text<TAB>buttons" and answered from ZUNORADIO_TEST_ANSWERS (a comma list of
// yes/no/ok/cancel used in turn; when it runs out the box gets No, Cancel or OK).
QString buttonsName(MessageButtons buttons);

}  // namespace platform
