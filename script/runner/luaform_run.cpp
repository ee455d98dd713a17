// luaform-run: one press's script, in a process of its own that the window
// starts for it (RunnerReport.h). Whatever the script does here (a crash,
// a C module's exit, a change to the process) ends or changes this process
// only; the window reads the report, or its absence, when it has ended.

#include "RunSignals.h"
#include "RunnerReport.h"
#include "ScriptRun.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::string ReadText() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(kRunnerTextFd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(kRunnerTextFd);
    return text;
}

void Report(const TRunnerReport& report) {
    while (write(kRunnerReportFd, &report, sizeof report) < 0 && errno == EINTR) {}
}

}  // namespace

int main() {
    // Nobody waits for a run whose window has gone.
    const pid_t window = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != window) return 1;
    const std::string text = ReadText();
    // The commands a script starts do not hold the report open.
    fcntl(kRunnerReportFd, F_SETFD, FD_CLOEXEC);
    const TScriptResult result = RunScript(text.c_str());
    Report({TRunnerReport::kValues, LastRunStopped(), 0, result});
    return 0;
}

// os.exit and Lua's panic, the only callers of exit() in this link
// (--wrap=exit); a C module's own exit is not wrapped and reports nothing.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    Report({TRunnerReport::kExit, 0, status, {}});
    __real_exit(status);
}
