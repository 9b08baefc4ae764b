#pragma once

#include <QString>

#include "messagebox.h"

class QWidget;

// Every message box of the player goes through here (the box and its test seam are the
// programs' shared one, messagebox.h). A box without an explicit title shows the application
// title "Zuno收音机".
namespace platform {

using zuno::MessageAnswer;
using zuno::MessageButtons;
using zuno::MessageHandler;
using zuno::MessageIcon;
using zuno::MessageRequest;
using zuno::setMessageHandlerForTesting;

QString applicationTitle();  // "Zuno收音机"

MessageAnswer showMessage(QWidget* parent, const MessageRequest& request);
// A notice with the OK button only, no icon, the application title.
void notice(QWidget* parent, const QString& text);
// A question with Yes and No (or OK and Cancel); true when the user chose Yes (OK).
bool ask(QWidget* parent, const QString& text, MessageButtons buttons = MessageButtons::YesNo);

}  // namespace platform
