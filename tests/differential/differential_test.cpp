// Conformance scripts, each run twice in one process by bare_run (the bare
// C API sequence on Debian's Lua) and by fixed_run (RunScript), both in
// child processes. Where the bare run ends normally, RunScript must show
// the same standard output, values and exit status; a row whose difference
// keeps the program alive names the crash it prevents.
#include "conformance_rows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using differential::Row;

// Generous: the sanitizer build runs each row in well under a second.
constexpr auto kTimeout = std::chrono::seconds(120);
const std::string kNormalEnd = "exit status 0";

struct Outcome {
    std::string out;
    std::string err;
    std::string end;  // how the process ended
};

struct Child {
    pid_t pid = -1;
    int fds[2] = {-1, -1};  // its stdout and stderr, while open
    Outcome outcome;
};

void Spawn(Child& child, const char* program, const std::string& script) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Two runs in one process: the second shows what the first left behind.
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-n"), const_cast<char*>("2"),
                    const_cast<char*>(script.c_str()), nullptr};
    const int failed = posix_spawn(&child.pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    child.fds[0] = out[0];
    child.fds[1] = err[0];
    if (failed != 0) {
        child.pid = -1;
        child.outcome.end = std::string("not started: ") + std::strerror(failed);
        ADD_FAILURE() << program << ": " << child.outcome.end;
    }
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Reads both children to the end. At the deadline they are killed, and
// whatever else still holds their output (a command a script started)
// gets a moment more.
void Finish(std::vector<Child>& children) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + kTimeout;
    bool killed = false;
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<std::pair<int*, std::string*>> sinks;
        for (Child& c : children)
            for (int i = 0; i < 2; ++i)
                if (c.fds[i] >= 0) {
                    polled.push_back({c.fds[i], POLLIN, 0});
                    sinks.emplace_back(&c.fds[i], i == 0 ? &c.outcome.out : &c.outcome.err);
                }
        if (polled.empty()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (killed) break;
            killed = true;
            for (Child& c : children)
                if (c.pid > 0) kill(c.pid, SIGKILL);
            deadline = Clock::now() + std::chrono::seconds(5);
            continue;
        }
        if (poll(polled.data(), polled.size(), int(left)) < 0 && errno != EINTR) std::abort();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i].second->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                close(polled[i].fd);
                *sinks[i].first = -1;
            }
        }
    }
    for (Child& c : children) {
        for (int& fd : c.fds)
            if (fd >= 0) close(fd);
        if (c.pid <= 0) continue;
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        c.outcome.end = killed ? "timed out" : Describe(status);
    }
}

// The script in a file of its own for the runners to read.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        std::string name = testing::TempDir() + "differential-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
        close(fd);
        path_ = name;
    }
    ~ScriptFile() { unlink(path_.c_str()); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Addresses differ between any two processes: tostring of tables,
// functions, userdata and threads.
std::string Normalised(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += "0x?";
            i += 2;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Clipped(const std::string& line) {
    constexpr std::size_t kWidth = 160;
    return line.size() <= kWidth ? line : line.substr(0, kWidth) + "...";
}

// The lines that differ, the first few of them; empty when none does.
std::string Differences(const std::string& bare, const std::string& fixed) {
    if (bare == fixed) return {};
    const std::vector<std::string> b = Lines(bare), m = Lines(fixed);
    std::ostringstream report;
    report << "bare " << b.size() << " lines, RunScript " << m.size() << " lines\n";
    int shown = 0;
    for (std::size_t i = 0; i < std::max(b.size(), m.size()) && shown < 6; ++i) {
        const std::string* x = i < b.size() ? &b[i] : nullptr;
        const std::string* y = i < m.size() ? &m[i] : nullptr;
        if (x && y && *x == *y) continue;
        ++shown;
        report << "line " << i + 1 << "\n  bare:      " << (x ? Clipped(*x) : "(none)")
               << "\n  RunScript: " << (y ? Clipped(*y) : "(none)") << "\n";
    }
    return report.str();
}

std::string Tail(const std::string& text) {
    constexpr std::size_t kKeep = 2000;
    return text.size() <= kKeep ? text : "..." + text.substr(text.size() - kKeep);
}

class Conformance : public testing::TestWithParam<Row> {};

TEST_P(Conformance, ShowsWhatTheBareInterpreterShows) {
    const Row& row = GetParam();
    const ScriptFile script(row.script);
    std::vector<Child> children(2);
    Spawn(children[0], BARE_RUN, script.path());
    Spawn(children[1], FIXED_RUN, script.path());
    Finish(children);
    const Outcome& bare = children[0].outcome;
    const Outcome& fixed = children[1].outcome;
    if (bare.end != kNormalEnd)
        GTEST_SKIP() << "bare run: " << bare.end << " (not a conformance row)\n" << Tail(bare.err);
    ASSERT_EQ(fixed.end, kNormalEnd) << Tail(fixed.err);
    const std::string differences = Differences(Normalised(bare.out), Normalised(fixed.out));
    if (row.deviation == nullptr)
        EXPECT_TRUE(differences.empty()) << differences;
    else
        EXPECT_FALSE(differences.empty())
            << "listed as a deviation (" << row.deviation << ") yet the same as the bare run";
}

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Base, Conformance, testing::ValuesIn(differential::kBase), RowName);
INSTANTIATE_TEST_SUITE_P(Coroutine, Conformance, testing::ValuesIn(differential::kCoroutine),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Package, Conformance, testing::ValuesIn(differential::kPackage),
                         RowName);
INSTANTIATE_TEST_SUITE_P(String, Conformance, testing::ValuesIn(differential::kString), RowName);
INSTANTIATE_TEST_SUITE_P(Table, Conformance, testing::ValuesIn(differential::kTable), RowName);
INSTANTIATE_TEST_SUITE_P(Math, Conformance, testing::ValuesIn(differential::kMath), RowName);
INSTANTIATE_TEST_SUITE_P(Io, Conformance, testing::ValuesIn(differential::kIo), RowName);
INSTANTIATE_TEST_SUITE_P(Os, Conformance, testing::ValuesIn(differential::kOs), RowName);
INSTANTIATE_TEST_SUITE_P(Debug, Conformance, testing::ValuesIn(differential::kDebug), RowName);

}  // namespace
