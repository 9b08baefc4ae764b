#pragma once

#include <QString>

// A program download replaces the player, so it must be a program this machine runs: an ELF
// executable or position-independent executable of the same class (32/64 bit), byte order and
// machine as the running updater. False with the reason in `why` otherwise (a script, a
// database, an object file, a program for another processor).
bool isProgramForThisMachine(const QString& path, QString* why);
