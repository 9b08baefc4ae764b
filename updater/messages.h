#pragma once

#include <QString>

#include "messagebox.h"

class QWidget;

// Every message box of the updater goes through here (the box and its test seam are the
// programs' shared one, messagebox.h), with the title "Zuno收音机在线升级器", no icon, and the
// OK button only unless a question asks for more.
namespace updater {

using zuno::MessageButtons;

QString applicationTitle();  // "Zuno收音机在线升级器"

void notice(QWidget* parent, const QString& text);
// True when the user chose Yes (OK).
bool ask(QWidget* parent, const QString& text, MessageButtons buttons);

}  // namespace updater
