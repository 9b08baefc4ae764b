// The player's composition root: the application, the start-up check, then the program's parts
// (ProgramParts: the catalogue store, the station names, the player, the station directory,
// the main window and the desktop's media service); the main window's Load runs the rest of the
// start-up.
#include <malloc.h>
#include <QApplication>
#include <QTimer>

#include "mainwindow/frmmain.h"
#include "partialdownload.h"
#include "platform/programlook.h"
#include "platform/startuptrace.h"
#include "playback/playbin.h"
#include "playback/test.h"
#include "programfolder.h"
#include "programparts.h"

int main(int argc, char** argv) {
    platform::startupMark("main");
    // One heap for every thread: GStreamer's registry, the fonts and the streaming threads would
    // otherwise each leave a half-used arena of their own behind (about 2.5 MiB while playing).
    mallopt(M_ARENA_MAX, 1);
    // GStreamer's plugin registry (which the check below reads) and the font configuration
    // (which the first window's text needs) load on their own threads while Qt connects to
    // the display.
    gstreamer::initialiseInBackground();
    platform::loadFontsInBackground();
    QApplication app(argc, argv);
    platform::startupMark("application");
    QApplication::setApplicationName(QStringLiteral("zunoradio"));
    QApplication::setDesktopFileName(QStringLiteral("org.zunoradio.ZunoRadio"));
    platform::applyProgramLook();
    platform::startupMark("look");
    // An updater that died while installing leaves its hidden partial download here.
    zuno::removePartialFiles(zuno::programFolder());

    // The check window: both player components and the database must be there.
    {
        test check;
        if (!check.Load()) return 0;
    }
    platform::startupMark("check");

    ProgramParts parts;
    platform::startupMark("parts");
    frmmain& main = parts.main();
    // The start-up goes on in the event loop; a start-up that could not finish ends it.
    QObject::connect(&main, &frmmain::loaded, [](bool ok) {
        if (!ok) {
            QApplication::exit(0);
            return;
        }
        // The plugins of a station's first sound load once the window is up.
        QTimer::singleShot(0, [] { gstreamer::preloadPlugins(); });
    });
    // A second copy ends from the event loop too, once the running copy answered its request
    // to come to the front, or the request's bound passed.
    main.Load();
    return QApplication::exec();
}
