// The runner executable as the window starts it: the text on its text
// descriptor, its report read back, its output and how it ended.
#include "RunnerReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct TEnded {
    bool reported = false;
    TRunnerReport report;
    int status = 0;  // as waitpid gives it
    std::string out;
};

// Runs `text`; `during`, if given, is called with the runner's pid once the
// script has made the file `started`.
TEnded StartRunner(const std::string& text, const std::vector<std::string>& env = {},
           void (*during)(pid_t) = nullptr, const std::string& started = {}, int input = -1,
           void (*whileOut)(pid_t) = nullptr) {
    const int textFd = memfd_create("text", MFD_CLOEXEC);
    EXPECT_EQ(write(textFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(textFd, 0, SEEK_SET);
    int report[2], out[2];
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // First: the caller's descriptor may have a number the others take.
    if (input >= 0) posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, textFd, kRunnerTextFd);
    posix_spawn_file_actions_adddup2(&files, report[1], kRunnerReportFd);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> strings(env);
    for (char** e = environ; *e != nullptr; ++e) strings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    char name[] = "luaform-run";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, RUNNER, &files, &attr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    close(textFd);
    close(report[1]);
    close(out[1]);
    if (during != nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (access(started.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        during(pid);
    }
    if (whileOut != nullptr) whileOut(pid);  // with its output unread
    TEnded ended;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ended.out.append(buffer, n);
    char bytes[sizeof(TRunnerReport)];
    ended.reported = read(report[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    if (ended.reported) std::memcpy(&ended.report, bytes, sizeof bytes);
    close(report[0]);
    close(out[0]);
    waitpid(pid, &ended.status, 0);
    return ended;
}

std::string Started() { return testing::TempDir() + "luaform-runner-started-" + std::to_string(getpid()); }

TEST(Runner, ReportsTheValues) {
    const TEnded e = StartRunner("c2 = 110/88 a = 2 print('out')");
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.kind, TRunnerReport::kValues);
    EXPECT_EQ(e.report.stopped, 0u);
    EXPECT_EQ(e.report.result.c2, 1.25f);
    EXPECT_EQ(e.report.result.a, 2.0f);
    EXPECT_EQ(e.out, "out\n");
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0);
}

// os.exit reports its status and ends with it, its output written out.
TEST(Runner, ReportsOsExit) {
    const TEnded e = StartRunner("c2 = 1 io.write('out') os.exit(7)");
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.kind, TRunnerReport::kExit);
    EXPECT_EQ(e.report.status, 7);
    EXPECT_EQ(e.out, "out");
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 7);
}

// Ends that are the runner's own, not the script's: no report.
struct TSilentCase {
    const char* name;
    const char* text;
};

class Silent : public testing::TestWithParam<TSilentCase> {};

TEST_P(Silent, EndsWithoutAReport) {
    const TEnded e = StartRunner(GetParam().text);
    EXPECT_FALSE(e.reported);
}

const TSilentCase kSilentCases[] = {
    {"Abort", "c2 = 1 package.loadlib('libc.so.6', 'abort')()"},
    {"CLibraryExit", "c2 = 1 package.loadlib('libc.so.6', 'exit')(0)"},
    {"Killed", "c2 = 1 os.execute('kill -KILL $PPID')"},
};

INSTANTIATE_TEST_SUITE_P(Runner, Silent, testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each run starts as a fresh lua5.1 process does, whatever the caller's
// locale: in "C", the generator seeded with 1 (glibc gives 840188 first),
// the clock near 0.
TEST(Runner, StartsAsAFreshProcess) {
    const TEnded e = StartRunner("c2 = math.random(1000000) a = os.setlocale() == 'C' and os.clock() < 0.1 and 1",
                         {"LC_ALL=de_DE.UTF-8"});
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.result.c2, 840188.0f);
    EXPECT_EQ(e.report.result.a, 1.0f);
}

// SIGINT to its group stops the script as Ctrl-C stops lua5.1: the values
// set before are reported, with the stop, and a command it waits for gets
// the signal too.
TEST(Runner, SigintStopsTheScript) {
    const std::string started = Started();
    unlink(started.c_str());
    const TEnded e = StartRunner("c2 = 5 a = 7 io.open('" + started + "', 'w'):close() while true do end", {},
                         [](pid_t pid) { kill(-pid, SIGINT); }, started);
    unlink(started.c_str());
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.stopped, 1u);
    EXPECT_EQ(e.report.result.c2, 5.0f);
    EXPECT_EQ(e.report.result.a, 7.0f);
}

// A stop during os.execute ends the command, then the script, whose files
// are written as the state closes.
TEST(Runner, SigintEndsTheCommandThenTheScript) {
    const std::string started = Started(), kept = Started() + "-kept";
    unlink(started.c_str());
    const auto begin = std::chrono::steady_clock::now();
    const TEnded e = StartRunner("a = 7 local f = io.open('" + kept + "', 'w') f:write('kept')"
                                 " os.execute('touch " + started + "; exec sleep 30') c2 = 1",
                                 {}, [](pid_t pid) { kill(-pid, SIGINT); }, started);
    unlink(started.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.stopped, 1u);
    EXPECT_EQ(e.report.result.c2, 0.0f);
    EXPECT_EQ(e.report.result.a, 7.0f);
    char text[8] = {};
    const int file = open(kept.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(read(file, text, sizeof text), 4);
    close(file);
    unlink(kept.c_str());
    EXPECT_STREQ(text, "kept");
}

// Whether `pid` waits in a write to a pipe.
bool WaitsInPipeWrite(pid_t pid) {
    char wchan[64] = {};
    const int fd = open(("/proc/" + std::to_string(pid) + "/wchan").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = read(fd, wchan, sizeof wchan - 1);
    close(fd);
    return n > 0 && std::strstr(wchan, "pipe_write") != nullptr;
}

void StopOnceWaitingToWrite(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WaitsInPipeWrite(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(-pid, SIGINT);
}

// The stop as above; then, with the pipe still unread, until the runner has
// ended: what it had not written by then it can no longer lose.
void StopOnceWaitingToWriteThenEnd(pid_t pid) {
    StopOnceWaitingToWrite(pid);
    siginfo_t info{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        info.si_pid = 0;
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (info.si_pid == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the stopped runner did not end while its output waited";
}

// Lines 1 to `last` as the script prints them, and then at most a part of
// the next: what a stop may leave of a run's output, with no gap.
void ExpectLinesUpTo(const std::string& out, int last) {
    std::string want;
    char line[16];
    for (int i = 1; i <= last + 1; ++i) {
        std::snprintf(line, sizeof line, "%08d\n", i);
        want += line;
    }
    ASSERT_GE(out.size(), want.size() - 9) << "lines are missing before " << last;
    EXPECT_TRUE(out == want.substr(0, out.size())) << "a gap or a change, ending in " << testing::PrintToString(out.substr(out.size() > 40 ? out.size() - 40 : 0));
    EXPECT_LE(out.size(), want.size());
}

// A stop while the script waits to write into a pipe whose reader does not
// read loses nothing the script's writes had accepted: once read, the pipe
// holds lines 1 to c2 whole and in order, whatever the script asked of
// buffering.
struct TBlockedCase {
    const char* name;
    const char* text;
};

class BlockedWrite : public testing::TestWithParam<TBlockedCase> {};

TEST_P(BlockedWrite, AStopLosesNoLine) {
    const TEnded e = StartRunner(GetParam().text, {}, nullptr, {}, -1, StopOnceWaitingToWriteThenEnd);
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.stopped, 1u);
    EXPECT_GT(e.report.result.c2, 1000.0f);
    ExpectLinesUpTo(e.out, static_cast<int>(e.report.result.c2));
}

const TBlockedCase kBlockedCases[] = {
    {"Print", "for i = 1, 1e7 do print(string.format('%08d', i)) c2 = i end"},
    {"WriteFullyBuffered",
     "io.stdout:setvbuf('full') for i = 1, 1e7 do io.write(string.format('%08d\\n', i)) c2 = i end"},
};

INSTANTIATE_TEST_SUITE_P(Runner, BlockedWrite, testing::ValuesIn(kBlockedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with io.popen's pipe to a command that reads only once the run
// was stopped (and does not take the stop: trap).
TEST(Runner, AStopInABlockedWriteToACommandLosesNoLine) {
    static std::string gate, written;
    gate = Started() + "-gate";
    written = Started() + "-written";
    unlink(gate.c_str());
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string text = "local f = io.popen(\"trap '' INT; read x < " + gate + "; exec cat > " + written +
                             "\", 'w') for i = 1, 1e7 do f:write(string.format('%08d\\n', i)) c2 = i end";
    const TEnded e = StartRunner(text, {}, nullptr, {}, -1, [](pid_t pid) {
        StopOnceWaitingToWrite(pid);
        const int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
        (void)!write(fd, "go\n", 3);
        close(fd);
    });
    unlink(gate.c_str());
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.report.stopped, 1u);
    std::string out;
    char buffer[65536];
    const int file = open(written.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(file);
    unlink(written.c_str());
    EXPECT_GT(e.report.result.c2, 1000.0f);
    ExpectLinesUpTo(out, static_cast<int>(e.report.result.c2));
}

// Standard input is shared by the presses: what one press reads of it is
// all it takes, whatever it does to its buffering, and the next reads on,
// from a pipe as from a file.
struct TInputCase {
    const char* name;
    const char* first;  // a script that reads the first line
    bool pipe;
};

class SharedInput : public testing::TestWithParam<TInputCase> {};

TEST_P(SharedInput, TheNextPressReadsTheNextLine) {
    int input[2];
    std::string file;
    if (GetParam().pipe) {
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(write(input[1], "l1\nl2\nl3\n", 9), 9);
        close(input[1]);
    } else {
        file = testing::TempDir() + "luaform-runner-input-" + std::to_string(getpid());
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_EQ(write(fd, "l1\nl2\nl3\n", 9), 9);
        lseek(fd, 0, SEEK_SET);
        input[0] = fd;
    }
    const TEnded first = StartRunner(GetParam().first, {}, nullptr, {}, input[0]);
    const TEnded second = StartRunner("print(io.read())", {}, nullptr, {}, input[0]);
    close(input[0]);
    if (!file.empty()) unlink(file.c_str());
    EXPECT_EQ(first.out, "l1\n");
    EXPECT_EQ(second.out, "l2\n");
}

const TInputCase kInputCases[] = {
    {"PipeRead", "print(io.read())", true},
    {"PipeFullyBuffered", "io.stdin:setvbuf('full') print(io.read())", true},
    {"PipeLines", "for l in io.lines() do print(l) break end", true},
    {"FileFullyBuffered", "io.stdin:setvbuf('full', 4096) print(io.read())", false},
    {"FileOsExit", "print(io.read()) io.stdout:flush() os.exit(0)", false},
};

INSTANTIATE_TEST_SUITE_P(Runner, SharedInput, testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
