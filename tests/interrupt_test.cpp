// SIGINT sent to the process during a run, as a terminal's Ctrl+C sends it:
// it stops the script as lua5.1 stops on Ctrl+C, whether it lands on the
// run's own OS thread (the run on the process's main thread) or on another
// (the run on a second thread, the main thread waiting for it, which the
// kernel then picks). Each case runs in a child process.
#include "CaughtSignals.h"
#include "RunSignals.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

enum class Landing { RunsThread, AnotherThread };

const char* Name(Landing landing) {
    return landing == Landing::RunsThread ? "OnTheRunsThread" : "OnAnotherThread";
}
void PrintTo(Landing landing, std::ostream* os) { *os << Name(landing); }

// In the child: `run` on the main thread, or on a second one.
template <typename F>
void RunLanding(Landing landing, F run) {
    if (landing == Landing::RunsThread) run();
    else std::thread(run).join();
}

// The process's own action for SIGINT, before and between runs.
volatile sig_atomic_t ownInterrupts = 0;
void countInterrupt(int) { ownInterrupts = ownInterrupts + 1; }

struct Report {
    TScriptResult result;
    bool stopped = false;
    bool ownActionBack = false;   // the process's own SIGINT action after the run
    bool nextRunStopped = true;   // a run after it, that ends by itself
    int ownInterruptsAfter = -1;  // what one SIGINT after the runs reached
};

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Reads `size` bytes within a minute; false at the end of the file or after
// the minute (a run that was not stopped).
bool ReadWithin(int fd, void* data, std::size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (auto* at = static_cast<char*>(data); size > 0;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd in{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&in, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t n = read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A child process, killed if the test leaves it running.
struct Child {
    pid_t pid;
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
        return status;
    }
};

struct Row {
    const char* name;
    const char* script;
    bool readsInput = false;  // the SIGINT comes once it waits in a read of its input
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Whether a thread of `pid` waits in a read of its standard input.
bool ReadsInput(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string fd;
        if (in >> number >> fd && number == SYS_read && fd == "0x0") return true;
    }
    return false;
}

// Polls for up to a minute until `holds`.
template <typename F>
bool Within(F holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds())
        if (std::chrono::steady_clock::now() > deadline) return false;
        else usleep(1000);
    return true;
}

// Runs the row's script in a child with its standard input a pipe that
// stays silent, and sends SIGINT to the child once the script has written
// '!' (and waits in the read, for a row that reads).
bool StopInChild(const Row& row, Landing landing, Report& report, std::string& why) {
    int marks[2], results[2], silent[2];
    if (pipe(marks) != 0 || pipe(results) != 0 || pipe(silent) != 0) return false;
    std::fflush(nullptr);
    Child child{fork()};
    if (child.pid == 0) {
        dup2(marks[1], STDOUT_FILENO);
        dup2(silent[0], STDIN_FILENO);
        struct sigaction own {};
        own.sa_handler = countInterrupt;
        sigaction(SIGINT, &own, nullptr);
        Report r;
        RunLanding(landing, [&] {
            r.result = RunScript(row.script);
            r.stopped = LastRunStopped();
        });
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        r.ownActionBack = now.sa_handler == countInterrupt;
        RunLanding(landing, [&] {
            RunScript("c2 = 1");
            r.nextRunStopped = LastRunStopped();
        });
        raise(SIGINT);
        r.ownInterruptsAfter = ownInterrupts;
        _exit(write(results[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(marks[1]);
    close(results[1]);
    close(silent[0]);
    char mark = 0;
    const bool started = ReadWithin(marks[0], &mark, 1) &&
                         (!row.readsInput || Within([&child] { return ReadsInput(child.pid); }));
    if (started) kill(child.pid, SIGINT);
    const bool got = started && ReadWithin(results[0], &report, sizeof report);
    close(marks[0]);
    close(results[0]);
    close(silent[1]);
    if (!got) {
        why = started ? "the run was not stopped" : "the script did not start";
        return false;
    }
    const int status = child.Wait();
    why = Describe(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Interrupt : public testing::TestWithParam<std::tuple<Row, Landing>> {};

TEST_P(Interrupt, StopsTheScriptWithWhatItSet) {
    const auto& [row, landing] = GetParam();
    Report report;
    std::string why;
    ASSERT_TRUE(StopInChild(row, landing, report, why)) << why;
    EXPECT_EQ(report.result.c2, 5);
    EXPECT_EQ(report.result.a, 7);
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(report.ownActionBack);
    EXPECT_FALSE(report.nextRunStopped);
    EXPECT_EQ(report.ownInterruptsAfter, 1) << "a SIGINT between runs gets the process's action";
}

#define SET "c2 = 5 a = 7 "
#define MARK "io.write('!') io.flush() "

const Row kRows[] = {
    {"Loop", SET MARK "while true do end"},
    {"LoopUnderPcall", SET MARK "while true do pcall(function() while true do end end) end"},
    {"LoopInCoroutines",
     SET MARK "coroutine.wrap(function() while true do coroutine.wrap(function()"
              " while true do end end)() end end)()"},
    {"CoroutinesMadeAndDropped",
     SET MARK "while true do local co = coroutine.wrap(function() while true do"
              " coroutine.yield(coroutine.create(function() end)) end end) co() co() end"},
    // Hooks of the script's own, on the main thread and a coroutine, which
    // the stop's hook takes the place of.
    {"UnderTheScriptsOwnHooks",
     SET "local function count() n = (n or 0) + 1 end debug.sethook(count, '', 1)"
         " coroutine.wrap(function() debug.sethook(count, 'l') " MARK "while true do end end)()"},
    {"ReadFromASilentPipe", SET MARK "io.read() while true do end", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, Interrupt,
                         testing::Combine(testing::ValuesIn(kRows),
                                          testing::Values(Landing::RunsThread, Landing::AnotherThread)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    Name(std::get<1>(info.param));
                         });

// Polls until the process catches (or no longer catches) SIGINT.
bool CatchesInterrupt(pid_t pid, bool catches) {
    return Within([=] { return CatchesSignal(pid, SIGINT) == catches; });
}

class SecondInterrupt : public testing::TestWithParam<Landing> {};

// The first SIGINT only sets a hook, which finalizers run without; the
// process lives on in one that does not end. A second one in the same run
// ends the program, as SIGINT does by default.
TEST_P(SecondInterrupt, InTheSameRunEndsTheProgram) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(nullptr);
    Child child{fork()};
    if (child.pid == 0) {
        signal(SIGINT, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        // Writes from the moment the finalizer runs: a signal before that
        // would end the run through the hook instead.
        RunLanding(GetParam(), [] {
            RunScript("local p = newproxy(true) getmetatable(p).__gc = function()"
                      " while true do io.write('.') io.flush() end end p = nil collectgarbage()");
        });
        _exit(0);
    }
    close(out[1]);
    char mark = 0;
    ASSERT_TRUE(ReadWithin(out[0], &mark, 1));
    ASSERT_TRUE(CatchesInterrupt(child.pid, true));
    kill(child.pid, SIGINT);
    ASSERT_TRUE(CatchesInterrupt(child.pid, false));
    // Alive: it writes more than the pipe held when the SIGINT was handled.
    std::vector<char> more(static_cast<std::size_t>(fcntl(out[0], F_GETPIPE_SZ)) + 1);
    EXPECT_TRUE(ReadWithin(out[0], more.data(), more.size())) << "the first SIGINT ended the program";
    kill(child.pid, SIGINT);
    close(out[0]);
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << Describe(status);
}

INSTANTIATE_TEST_SUITE_P(Landings, SecondInterrupt,
                         testing::Values(Landing::RunsThread, Landing::AnotherThread),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
