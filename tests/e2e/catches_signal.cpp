// catches_signal PID SIGNAL: exits 0 when the process handles SIGNAL (a
// name such as INT, or a number), 1 when it does not or is gone, 2 on
// wrong arguments. The shell side of CaughtSignals.h.

#include "CaughtSignals.h"

#include <signal.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int SignalNumber(const std::string& name) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return std::atoi(name.c_str());
    const std::string bare = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    for (int signo = 1; signo < NSIG; ++signo)
        if (const char* abbrev = sigabbrev_np(signo); abbrev != nullptr && bare == abbrev) return signo;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long pid = argc == 3 ? std::strtol(argv[1], &end, 10) : 0;
    const int signo = argc == 3 ? SignalNumber(argv[2]) : 0;
    if (pid <= 0 || *end != '\0' || signo <= 0 || signo >= NSIG) {
        std::fprintf(stderr, "usage: catches_signal PID SIGNAL\n");
        return 2;
    }
    return CatchesSignal(static_cast<pid_t>(pid), signo) ? 0 : 1;
}
