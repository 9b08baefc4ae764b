// renewer: the online updater of Zuno收音机. The splash shows, the updater window loads (the
// whole update check) and then waits for the user's choice.
#include <QApplication>

#include "form1.h"
#include "frmdltest.h"
#include "look.h"
#include "partialdownload.h"
#include "programfolder.h"
#include "testscript.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("renewer"));
    updater::setUpdaterLook();
    // The updater ends through its own steps only (endNow), never on a closed last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // A copy that died while installing leaves its hidden partial download behind.
    zuno::removePartialFiles(zuno::programFolder());

    Form1 splash;
    TestScript::armSplash(&splash);
    splash.showAndPause();
    frmDLTest window(&splash);
    QObject::connect(&window, &frmDLTest::loaded, &window, [&window] {
        window.show();
        TestScript::startIfAsked(&window);
    });
    window.load();
    return app.exec();
}
