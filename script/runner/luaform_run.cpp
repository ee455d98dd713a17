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
#include <cstdio>
#include <string>

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" int __real_setvbuf(FILE* stream, char* buffer, int mode, size_t size);

namespace {

// Standard input is shared by every press. From a pipe or a terminal it is
// read unbuffered, whatever a script asks, so that a press takes only what
// it reads and the next press reads on from there; a file keeps its buffer
// and gets its offset back to what the press read.
bool inputSeekable = false;

void ShareInput() {
    inputSeekable = lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0;
    if (!inputSeekable) __real_setvbuf(stdin, nullptr, _IONBF, 0);
}

void GiveBackInput() {
    if (inputSeekable) std::fflush(stdin);  // glibc seeks back over the read-ahead
}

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
    ShareInput();
    const TScriptResult result = RunScript(text.c_str());
    GiveBackInput();
    Report({TRunnerReport::kValues, LastRunStopped(), 0, result});
    return 0;
}

// os.exit and Lua's panic, the only callers of exit() in this link
// (--wrap=exit); a C module's own exit is not wrapped and reports nothing.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    GiveBackInput();
    Report({TRunnerReport::kExit, 0, status, {}});
    __real_exit(status);
}

// io.stdin:setvbuf, the only caller in this link (--wrap=setvbuf): standard
// input from a pipe or a terminal stays unbuffered.
extern "C" int __wrap_setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
    if (stream == stdin && !inputSeekable) return 0;
    return __real_setvbuf(stream, buffer, mode, size);
}
