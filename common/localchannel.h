#pragma once

#include <QByteArray>
#include <QString>

class QLocalSocket;

// The local channel of one user's programs (the player and the updater). Its lock files and
// sockets lie in a folder only that user can enter: $XDG_RUNTIME_DIR when it is such a folder,
// else "zunoradio-<uid>" in the temporary folder, made with mode 0700; when another account
// holds that name (or it is a link), ".cache/zunoradio-<uid>" in the home folder. The folder is
// checked on every call, not remembered, so a start never trusts what an earlier one found.
namespace localchannel {

// A request line is a word or two; a peer that sends more without a newline is dropped.
inline constexpr qint64 kMaxRequestLine = 1024;

// The private folder, made when missing; empty when none could be had (logged).
QString privateFolder();
// "<folder>/<program>-<uid>.sock" and ".lock"; empty without a private folder.
QString socketPath(const QString& programName);
QString lockPath(const QString& programName);

// True when the folder is a real folder (not a link) owned by this user that no one else may
// enter or change.
bool isPrivateFolder(const QString& path);
// True when the path names this user's own socket (not a link, not another account's file).
bool isOwnSocket(const QString& path);
// Removes a file at the path that is not this user's own, or is a link, so that a lock or a
// socket can be made there afresh. True when nothing foreign is left.
bool removeForeign(const QString& path);
// True when the process at the other end of a connected socket runs as this user
// (SO_PEERCRED).
bool peerIsOwnUser(const QLocalSocket& socket);

enum class LineState { Partial, Complete, TooLong };
// Takes one request line (newline and blanks trimmed) once it is complete. TooLong when the
// peer sent more than kMaxRequestLine bytes without one: the caller then drops the peer.
LineState takeRequestLine(QLocalSocket& peer, QByteArray* line);

}  // namespace localchannel
