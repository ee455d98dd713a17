// The stop request (luaform-stop's signal) against RunScript: it stops a
// running script as SIGINT does and does nothing between runs; both kinds
// of stop are reported. Each stopped run happens in a child process.
#include "RunSignals.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Report {
    TScriptResult result;
    bool stopped = false;
    bool interruptRestored = false;  // SIGINT as before the run
    bool nextRunStopped = true;      // a run after it, that ends by itself
};

// Runs `script` in a child; sends `signo` once the script has written '!'.
bool StopInChild(const std::string& script, int signo, Report& report) {
    int marks[2], results[2];
    if (pipe(marks) != 0 || pipe(results) != 0) return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(marks[1], STDOUT_FILENO);
        Report r;
        r.result = RunScript(script.c_str());
        r.stopped = LastRunStopped();
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        r.interruptRestored = now.sa_handler == SIG_DFL;
        RunScript("c2 = 1");
        r.nextRunStopped = LastRunStopped();
        _exit(write(results[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(marks[1]);
    close(results[1]);
    char mark = 0;
    const bool started = read(marks[0], &mark, 1) == 1;
    if (started) kill(pid, signo);
    const bool got = read(results[0], &report, sizeof report) == sizeof report;
    close(marks[0]);
    close(results[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return started && got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Row {
    const char* name;
    const char* script;
    int signo;
};

class StopRequest : public testing::TestWithParam<Row> {};

TEST_P(StopRequest, StopsTheScriptWithWhatItSet) {
    Report report;
    ASSERT_TRUE(StopInChild(GetParam().script, GetParam().signo, report));
    EXPECT_EQ(report.result.c2, 5);
    EXPECT_EQ(report.result.a, 7);
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(report.interruptRestored);
    EXPECT_FALSE(report.nextRunStopped);
}

#define SET "c2 = 5 a = 7 io.write('!') io.flush() "

const Row kRows[] = {
    {"Loop", SET "while true do end", kStopSignal},
    {"LoopUnderPcall", SET "while true do pcall(function() while true do end end) end", kStopSignal},
    {"LoopInCoroutine",
     SET "coroutine.wrap(function() while true do coroutine.wrap(function()"
         " while true do end end)() end end)()",
     kStopSignal},
    {"Interrupt", SET "while true do end", SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Rows, StopRequest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// From the first run on, the request is handled between runs too and does
// nothing: the process lives.
TEST(StopRequestIdle, DoesNothingBetweenRuns) {
    RunScript("");
    raise(kStopSignal);
    raise(kStopSignal);
    const TScriptResult result = RunScript("c2 = 5 a = 7");
    EXPECT_EQ(result.c2, 5);
    EXPECT_EQ(result.a, 7);
    EXPECT_FALSE(LastRunStopped());
}

}  // namespace
