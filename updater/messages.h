#pragma once

#include <QString>

class QWidget;

// Every message box of the updater goes through here, with the title "Zuno收音机在线升级器",
// no icon, and the OK button only unless a question asks for more.
//
// Process-level tests set ZUNORADIO_TEST_MESSAGES to a file: each box is appended to it as one
// line "title<TAB>text<TAB>buttons" (line ends in the text written as "\n") and answered from
// ZUNORADIO_TEST_ANSWERS, a comma list of yes/no/ok/cancel used in turn; when it runs out a box
// gets No, Cancel or OK.
namespace updater {

enum class MessageButtons { Ok, YesNo, OkCancel };

QString applicationTitle();  // "Zuno收音机在线升级器"

void notice(QWidget* parent, const QString& text);
// True when the user chose Yes (OK).
bool ask(QWidget* parent, const QString& text, MessageButtons buttons);

}  // namespace updater
