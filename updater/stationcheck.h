#pragma once

#include <QString>

// A station database from the network is untrusted input: before it replaces the installed
// "radio.mdb" it must open read-only as SQLite, pass its integrity check and hold the four
// tables the player reads (radio, address, time, ver). Otherwise false, with the reason.
bool checkStationDatabase(const QString& path, QString* why);
