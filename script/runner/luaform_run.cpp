// luaform-run: one press's script, in a process of its own that the window
// starts for it (RunnerReport.h). Whatever the script does here (a crash,
// a C module's exit, a change to the process) ends or changes this process
// only; the window reads the report, or its absence, when it has ended.

#include "RunSignals.h"
#include "RunnerReport.h"
#include "ScriptRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

extern char** environ;
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" int __real_setvbuf(FILE* stream, char* buffer, int mode, size_t size);
extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" FILE* __real_popen(const char* command, const char* mode);
extern "C" int __real_fputs(const char* text, FILE* stream);
extern "C" size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);
extern "C" int __real_fputc(int c, FILE* stream);
extern "C" int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list arguments);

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

// A stream that writes to a pipe or a socket is unbuffered, whatever a
// script asks: a write there may wait for its reader, a stop then breaks
// it, and the C library drops what its buffer held. Unbuffered, what a
// write returned has reached the pipe, and a stop loses no byte a write
// had accepted; what it costs: bench/window_bench.
bool WaitsForReader(FILE* stream) {
    struct stat info {};
    return __fwritable(stream) && fstat(fileno(stream), &info) == 0 &&
           (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// A pipe whose write failed (a stop broke it) takes nothing more in this
// run: a later write would leave a gap before it (print writes a line in
// pieces).
bool Broken(FILE* stream) { return ferror(stream) && WaitsForReader(stream); }

FILE* Unbuffered(FILE* stream) {
    if (stream != nullptr && WaitsForReader(stream)) __real_setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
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
    Unbuffered(stdout);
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

// os.execute, the only caller of system() in this link (--wrap=system): as
// the C library's, but for SIGINT, which the runner does not ignore while
// the command runs. A stop reaches the command as Ctrl+C in a terminal
// does, and then the script too, once the command has ended, so that the
// run ends as any stopped run ends (its files written).
extern "C" int __wrap_system(const char* command) {
    if (command == nullptr) return access("/bin/sh", X_OK) == 0;
    struct sigaction ignore {}, quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &quit);
    sigset_t child, mask;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &mask);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char sh[] = "sh", c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
    pid_t pid = 0;
    int status = W_EXITCODE(127, 0);  // as when the shell cannot run
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ) == 0) {
        while (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;  // a stop: the command has it too
            status = -1;
            break;
        }
    }
    posix_spawnattr_destroy(&attr);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGQUIT, &quit, nullptr);
    return status;
}

// A file's setvbuf (--wrap=setvbuf): standard input from a pipe or a
// terminal, and writes to a pipe or a socket, stay unbuffered.
extern "C" int __wrap_setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
    if ((stream == stdin && !inputSeekable) || WaitsForReader(stream)) return 0;
    return __real_setvbuf(stream, buffer, mode, size);
}

// print, and io.write and file:write (--wrap=fputs, fputc, fwrite,
// fprintf and its fortified form): nothing more to a broken pipe.
extern "C" int __wrap_fputs(const char* text, FILE* stream) {
    return Broken(stream) ? EOF : __real_fputs(text, stream);
}

extern "C" int __wrap_fputc(int c, FILE* stream) { return Broken(stream) ? EOF : __real_fputc(c, stream); }

extern "C" size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    return Broken(stream) ? 0 : __real_fwrite(data, size, count, stream);
}

extern "C" int __wrap_fprintf(FILE* stream, const char* format, ...) {
    if (Broken(stream)) return -1;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vfprintf(stream, format, arguments);
    va_end(arguments);
    return written;
}

extern "C" int __wrap___fprintf_chk(FILE* stream, int flag, const char* format, ...) {
    if (Broken(stream)) return -1;
    va_list arguments;
    va_start(arguments, format);
    const int written = __vfprintf_chk(stream, flag, format, arguments);
    va_end(arguments);
    return written;
}

// io.open (a named pipe) and io.popen's files for writing (--wrap=fopen,
// --wrap=popen).
extern "C" FILE* __wrap_fopen(const char* path, const char* mode) { return Unbuffered(__real_fopen(path, mode)); }

extern "C" FILE* __wrap_popen(const char* command, const char* mode) {
    return Unbuffered(__real_popen(command, mode));
}
