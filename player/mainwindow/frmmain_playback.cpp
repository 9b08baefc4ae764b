// The playback controller of the main window.
#include "mainwindow/frmmain.h"
#include "platform/messages.h"

void frmmain::play_Click() {
    if (isplaying == 1)
        radiostop();
    else
        radioplay();
}

void frmmain::radioplay() {}
void frmmain::radiostop() {}
