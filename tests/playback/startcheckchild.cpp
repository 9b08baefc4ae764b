// Runs the start-up check window's Load in a process of its own, as the program does before
// its main window exists: startcheckchild PROGRAM_FOLDER. Prints "main window" when Load lets
// the main window load; a failing check ends the process at once (exit code 0) on its own.
#include "playback/test.h"
#include "programfolder.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1) zuno::setProgramFolderForTesting(QString::fromLocal8Bit(argv[1]));
    test window;
    if (!window.Load()) return 3;  // not reached: the program ends inside Load
    std::printf("main window\n");
    return 0;
}
