// luaform-stop: asks each of the user's luaform instances on the caller's
// display to stop the script it is running, as SIGINT does, from a desktop
// action where there is no terminal. An idle instance ignores the request;
// instances on other displays, other users' processes and other programs
// are not sent anything. Takes no options.

#include "CaughtSignals.h"
#include "StopDisplays.h"
#include "StopRequest.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool IsLuaform(const std::string& proc) {
    char target[4096];
    const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;  // gone, or not ours to read
    std::string exe(target, n);
    // A binary replaced by an upgrade while it runs.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    const auto slash = exe.rfind('/');
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == "luaform";
}

// The displays the process was started on; none when it is gone.
TDisplays DisplaysOfProcess(const std::string& proc) {
    std::ifstream file(proc + "/environ", std::ios::binary);
    return DisplaysOfEnviron(std::string(std::istreambuf_iterator<char>(file), {}));
}

}  // namespace

int main() {
    const TDisplays caller = DisplaysOf([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    });
    if (!caller.Any()) {
        std::fputs("luaform-stop: no display: set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        return 1;
    }
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        std::fprintf(stderr, "luaform-stop: /proc: %s\n", std::strerror(errno));
        return 1;
    }
    const uid_t uid = getuid();
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
        const std::string proc = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (stat(proc.c_str(), &info) != 0 || info.st_uid != uid) continue;
        if (!IsLuaform(proc) || !DisplaysOfProcess(proc).Shares(caller)) continue;
        // Only an instance that handles the request: one still starting (or
        // an older build) would be ended by the signal's default action.
        if (CatchesSignal(static_cast<pid_t>(pid), kStopSignal)) kill(static_cast<pid_t>(pid), kStopSignal);
    }
    closedir(dir);
    return 0;
}
