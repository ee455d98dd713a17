// The process entry: sets up Qt and the application object, then hands over
// to the program's WinMain.

#include "Forms.h"
#include "WinMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The program takes no options, so Qt is not shown the arguments either.
    static char name[] = "luaform";
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    QApplication qtApplication(qtArgc, qtArgv);

    TApplication application(nullptr);
    Application = &application;
    static char noCommandLine[] = "";
    const int result = WinMain(nullptr, nullptr, noCommandLine, SW_SHOWDEFAULT);
    Application = nullptr;
    return result;
}
