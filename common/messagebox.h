#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The message box of both programs, and the seam through which tests answer it. Each program
// fills in its own application title ("Zuno收音机", "Zuno收音机在线升级器"); the buttons read
// "是(&Y)"/"否(&N)" or "确定"/"取消", and the text is shown as plain text, never as markup.
//
// In-process tests install a handler that answers every box. Process-level tests set
// ZUNORADIO_TEST_MESSAGES to a file: each box is appended to it as one line
// "title<TAB>text<TAB>buttons" (line ends in the text written as "\n") and answered from
// ZUNORADIO_TEST_ANSWERS, a comma list of yes/no/ok/cancel used in turn; when it runs out a box
// gets No, Cancel or OK.
namespace zuno {

enum class MessageButtons { Ok, YesNo, OkCancel };
enum class MessageIcon { None, Critical };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    QString title;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Shows the box (or lets the test seam answer it) and waits for the answer.
MessageAnswer showMessage(QWidget* parent, const MessageRequest& request);

using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;
void setMessageHandlerForTesting(MessageHandler handler);

// The test protocol, for both ends of it: the recorded line of a box (no line end), the name
// of its buttons ("Ok", "YesNo", "OkCancel"), and the answer a word of ZUNORADIO_TEST_ANSWERS
// gives (none for an unknown word).
QString messageRecord(const MessageRequest& request);
QString buttonsName(MessageButtons buttons);
std::optional<MessageAnswer> answerNamed(const QString& word);

}  // namespace zuno
