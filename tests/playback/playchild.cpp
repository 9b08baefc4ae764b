// Plays one address through the hidden player window's Windows Media Player component until it
// is ended: a player process of its own, for tests that play several stations at once, each
// into its own output (PULSE_SINK).
#include "playback/frmplayer.h"
#include "playback/medianames.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QLabel status;
    Frmplayer player(&status);
    player.startStation(QString::fromLocal8Bit(argv[1]), medianames::windowsMedia());
    return QApplication::exec();
}
