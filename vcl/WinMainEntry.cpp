// The process entry: sets up Qt and the application object, then hands over
// to the program's WinMain.

#include "Forms.h"
#include "StdStreams.h"
#include "WinMain.h"

#include <QApplication>
#include <QLoggingCategory>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Whether the display that the environment names does not answer, asked
// through the client library that Qt's plugin for it uses, so that the two
// agree. Asked only once Qt has failed: start-up pays nothing. Without the
// library there is no telling, and Qt's own messages are shown.
bool XDoesNotAnswer() {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    const auto connect = reinterpret_cast<void* (*)(const char*, int*)>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<int (*)(void*)>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<void (*)(void*)>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) return false;
    void* connection = connect(nullptr, nullptr);  // never null: a failed one reports an error
    const bool failed = hasError(connection) != 0;
    disconnect(connection);
    return failed;
}

bool WaylandDoesNotAnswer() {
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!wayland) return false;
    const auto connect = reinterpret_cast<void* (*)(const char*)>(dlsym(wayland, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<void (*)(void*)>(dlsym(wayland, "wl_display_disconnect"));
    if (!connect || !disconnect) return false;
    void* display = connect(nullptr);
    if (display) disconnect(display);
    return !display;
}

const char* programName = "luaform";

// While Qt sets up its window system, its messages are held back. If it
// gives up (a fatal message) because a display that is set does not answer,
// the person reads one line naming it and the program exits 1, as with no
// display at all; any other failure shows Qt's own messages and aborts as
// before.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void ReleaseHeld() {
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.c_str());
        previousHandler(m.type, context, m.text);
    }
    held.clear();
}

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                        context.category ? context.category : "default", context.line, text});
        return;
    }
    // Only the displays of the platforms Qt tried (all it may choose by default).
    const QList<QByteArray> platforms = qgetenv("QT_QPA_PLATFORM").split(';');
    const auto tried = [&platforms](const char* prefix) {
        for (const QByteArray& platform : platforms)
            if (platform.isEmpty() || platform.startsWith(prefix)) return true;
        return false;
    };
    std::string unreachable;
    const auto check = [&](const char* variable, const char* platform, bool (*doesNotAnswer)()) {
        const QByteArray name = qgetenv(variable);
        if (name.isEmpty() || !tried(platform) || !doesNotAnswer()) return;
        unreachable += (unreachable.empty() ? "" : " or ") + std::string(variable) + "=" + name.toStdString();
    };
    check("DISPLAY", "xcb", XDoesNotAnswer);
    check("WAYLAND_DISPLAY", "wayland", WaylandDoesNotAnswer);
    if (!unreachable.empty()) {
        std::fprintf(stderr, "%s: cannot reach the display %s\n", programName, unreachable.c_str());
        std::_Exit(1);
    }
    ReleaseHeld();
    previousHandler(type, context, text);
}

// Qt's complaints about the desktop it runs on, not about the program: a
// session bus with no desktop portal, common outside full desktops, makes
// Qt 6.11 warn in qt.qpa.theme.gnome (GNOME, Xfce) and qt.qpa.services
// (those and KDE) though nothing the program does needs one, and standard
// error is where scripts write. Off unless the user asks for them through
// QT_LOGGING_RULES, which Qt applies after these.
void QuietDesktopIntegration() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.theme.gnome.warning=false\n"
                                                    "qt.qpa.services.warning=false"));
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardStreams();
    if (argc > 0 && argv[0]) {
        programName = argv[0];
        if (const char* slash = std::strrchr(programName, '/')) programName = slash + 1;
    }
    if (DisplayMissing()) {
        std::fprintf(stderr, "%s: no display: set DISPLAY or WAYLAND_DISPLAY\n", programName);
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
    QuietDesktopIntegration();
    previousHandler = qInstallMessageHandler(HoldWhileStarting);
    QApplication qtApplication(qtArgc, qtArgv);
    qInstallMessageHandler(previousHandler);
    ReleaseHeld();

    TApplication application(nullptr);
    Application = &application;
    static char noCommandLine[] = "";
    const int result = WinMain(nullptr, nullptr, noCommandLine, SW_SHOWDEFAULT);
    Application = nullptr;
    return result != 0 ? result : ExitCode;
}
