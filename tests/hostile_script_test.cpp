// Hostile scripts, each run in a child process so that a crash fails its
// own row: every row must end with the child alive and both values read.
#include "RunSignals.h"
#include "ScriptRun.h"
#include "hostile_rows.h"
#include "sanitizer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using hostile::Row;
using hostile::kRows;

struct Outcome {
    int status = 0;  // from waitpid
    TScriptResult result;
    bool gotResult = false;
    std::string out;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

Outcome RunInChild(const std::string& text, bool memoryLimit) {
    int result[2], out[2];
    if (pipe(result) != 0 || pipe(out) != 0) std::abort();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (memoryLimit) {
            const rlimit limit{512u << 20, 512u << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        const TScriptResult r = RunScript(text.c_str());
        std::fflush(stdout);
        const bool written = write(result[1], &r, sizeof r) == sizeof r;
        _exit(written ? 0 : 1);
    }
    close(result[1]);
    close(out[1]);
    Outcome o;
    o.out = ReadAll(out[0]);
    const std::string bytes = ReadAll(result[0]);
    close(out[0]);
    close(result[0]);
    if (bytes.size() == sizeof o.result) {
        std::memcpy(&o.result, bytes.data(), sizeof o.result);
        o.gotResult = true;
    }
    waitpid(pid, &o.status, 0);
    return o;
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

class HostileScript : public testing::TestWithParam<Row> {};

TEST_P(HostileScript, EndsAliveWithBothValues) {
    const Row& row = GetParam();
    const Outcome o = RunInChild(row.text, row.memoryLimit);
    ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << Describe(o.status);
    ASSERT_TRUE(o.gotResult);
    EXPECT_EQ(o.result.c2, row.c2);
    EXPECT_EQ(o.result.a, row.a);
    EXPECT_EQ(o.out, row.out);
}

// AddressSanitizer reserves more address space than the rows' limit: those
// rows run in the build without it. Made once: GCC 16 takes the copy that
// gtest's name generator would destroy for a delete at an offset.
const std::vector<Row>& RowsForThisBuild() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> all(std::begin(kRows), std::end(kRows));
#if defined(LUAFORM_ASAN)
        std::erase_if(all, [](const Row& row) { return row.memoryLimit; });
#endif
        return all;
    }();
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileScript, testing::ValuesIn(RowsForThisBuild()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file the script leaves open is flushed and closed with the state.
TEST(HostileScriptFile, LeftOpenIsWrittenOnClose) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("luaform-open-" + std::to_string(getpid()) + ".txt");
    const Outcome o = RunInChild("f = io.open('" + path.string() +
                                     "', 'w') f:write('kept') f:setvbuf('full') c2 = 1",
                                 false);
    ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << Describe(o.status);
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    EXPECT_EQ(text, "kept");
}

// os.exit is the script's to call: the process ends with its status.
TEST(HostileScriptFile, OsExitEndsTheProcess) {
    const Outcome o = RunInChild("c2 = 1 os.exit(7)", false);
    ASSERT_TRUE(WIFEXITED(o.status)) << Describe(o.status);
    EXPECT_EQ(WEXITSTATUS(o.status), 7);
    EXPECT_FALSE(o.gotResult);
}

// Between runs the process keeps the dispositions it had.
TEST(HostileScriptInterrupt, NothingIsInstalledBetweenRuns) {
    RunScript("c2 = 1");
    for (const int signo : {SIGINT, SIGPIPE, kWakeSignal}) {
        struct sigaction now {};
        sigaction(signo, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << strsignal(signo);
    }
}

}  // namespace
