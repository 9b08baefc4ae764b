// The player's composition root: the application, the start-up check, then the main window,
// whose Load runs the rest of the start-up.
#include <QApplication>

#include "mainwindow/frmmain.h"
#include "partialdownload.h"
#include "platform/programlook.h"
#include "playback/test.h"
#include "programfolder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zunoradio"));
    QApplication::setDesktopFileName(QStringLiteral("org.zunoradio.ZunoRadio"));
    platform::applyProgramLook();
    // An updater that died while installing leaves its hidden partial download here.
    zuno::removePartialFiles(zuno::programFolder());

    // The check window: both player components and the database must be there.
    {
        test check;
        if (!check.Load()) return 0;
    }

    frmmain main;
    // The start-up goes on in the event loop; a start-up that could not finish ends it.
    QObject::connect(&main, &frmmain::loaded, [](bool ok) {
        if (!ok) QApplication::exit(0);
    });
    if (!main.Load()) return 0;
    return QApplication::exec();
}
