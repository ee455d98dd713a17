// The process entry: sets up Qt and the application object, then hands over
// to the program's WinMain.

#include "Forms.h"
#include "WinMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// With no display Qt's window-system plugin ends the process in an abort
// and a core dump; a person is better told what is missing. A platform
// named outright (offscreen, a Wayland socket of its default name) is left
// to Qt.
bool DisplayMissing() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return (platform.isEmpty() || platform.startsWith("xcb")) && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    if (DisplayMissing()) {
        const char* program = argc > 0 && argv[0] ? argv[0] : "luaform";
        if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
        std::fprintf(stderr, "%s: no display: set DISPLAY or WAYLAND_DISPLAY\n", program);
        return 1;
    }
    // The program takes no options, so Qt is not shown the arguments either.
    static char name[] = "luaform";
#ifdef VCL_DESKTOP_FILE_NAME
    // On X11 the windows' WM_CLASS instance names the desktop entry, as the
    // Wayland app id does (Qt takes the class from the application name).
    static char nameOption[] = "-name";
    static char desktopFileName[] = VCL_DESKTOP_FILE_NAME;
    static int qtArgc = 3;
    static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nameOption, desktopFileName, nullptr};
#else
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
#endif
    QApplication qtApplication(qtArgc, qtArgv);

    TApplication application(nullptr);
    Application = &application;
    static char noCommandLine[] = "";
    const int result = WinMain(nullptr, nullptr, noCommandLine, SW_SHOWDEFAULT);
    Application = nullptr;
    return result;
}
