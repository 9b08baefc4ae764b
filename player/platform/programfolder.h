#pragma once

#include <QString>

// The program folder: the folder of the running executable, where radio.mdb, ver.ini and the
// updater lie. Tests that run windows in-process point it at a temporary folder.
namespace platform {

QString programFolder();
QString programFile(const QString& name);                // programFolder() + "/" + name
void setProgramFolderForTesting(const QString& folder);  // empty: the real one again

}  // namespace platform
