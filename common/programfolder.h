#pragma once

#include <QString>

// The program folder: the folder of the running executable, where both programs, radio.mdb and
// ver.ini lie. Tests that run windows in-process point it at a temporary folder.
namespace zuno {

QString programFolder();                                 // no trailing separator
QString programFile(const QString& name);                // programFolder() + "/" + name
void setProgramFolderForTesting(const QString& folder);  // empty: the real one again

}  // namespace zuno
