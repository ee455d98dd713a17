#include "ScriptRun.h"
#include "hostile_rows.h"
#include "sanitizer.h"

#include "MemoryBudget.h"
#include "RunSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal down to the sign of zero; any NaN equals any NaN.
bool Same(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

// A text of exactly `size` bytes whose last statement is `tail`, padded with
// a comment in front.
std::string Padded(std::size_t size, const std::string& tail) {
    std::string head = "c2 = 1 --";
    return head + std::string(size - head.size() - tail.size() - 1, 'x') + "\n" + tail;
}

struct Case {
    const char* name;
    std::string text;
    float c2;
    float a;
    std::size_t budget = 0;  // bytes the interpreter may hold; 0: what the system spares
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunScriptCase : public testing::TestWithParam<Case> {};

TEST_P(RunScriptCase, YieldsBothGlobals) {
    const Case& c = GetParam();
    const TScriptResult r =
        c.budget ? RunScriptWithBudget(c.text.c_str(), c.budget) : RunScript(c.text.c_str());
    EXPECT_PRED2(Same, r.c2, c.c2);
    EXPECT_PRED2(Same, r.a, c.a);
}

std::string ManyResults(int n) {
    return "c2 = 1 a = 2 local t = {} for i = 1, " + std::to_string(n) +
           " do t[i] = i end return unpack(t)";
}

const Case kCases[] = {
    {"Empty", "", 0, 0},
    {"Typical", "c2 = 110/88  a = 2", 1.25f, 2},
    {"InitialTextOfTheWindow", "var = 110/88;\\n  a=2;", 0, 0},
    {"LoadErrorAfterSoundPrefix", "c2 = 5 a = 6 )", 0, 0},
    {"RunTimeErrorAfterAssignment", "c2 = 5; error(\"stop\"); a = 9", 5, 0},
    {"TableErrorObjectLeftOnStack", "c2 = 5; error({})", 5, 0},
    {"NumericAndOtherStrings", "c2 = \"7\"; a = \"x\"", 7, 0},
    {"StringsInOtherNumberForms", "c2 = ' 0x10 '; a = '1e2'", 16, 100},
    {"StringWithTrailingJunk", "c2 = '7 x'; a = ''", 0, 0},
    {"BooleanAndTable", "c2 = true; a = {}", 0, 0},
    {"FunctionAndCoroutine", "c2 = print; a = coroutine.create(print)", 0, 0},
    {"UnsetGlobal", "b = 1", 0, 0},
    {"OneThirdNarrowed", "c2 = 1/3; a = 0.1", 1.0f / 3.0f, 0.1f},
    {"IntegerBeyondSinglePrecision", "c2 = 2^24 + 1; a = -(2^24 + 1)", 16777216.0f, -16777216.0f},
    {"OutOfRange", "c2 = 1e300; a = -1e300", kInf, -kInf},
    {"DivisionByZero", "c2 = 1/0; a = 0/0", kInf, std::numeric_limits<float>::quiet_NaN()},
    {"NegativeZero", "c2 = -0.0; a = 1e-300", -0.0f, 0.0f},
    {"Text499Bytes", Padded(499, "a = 2"), 1, 2},
    {"Text500Bytes", Padded(500, "a = 2"), 1, 2},
    {"TextOfSeveralKilobytes", Padded(6000, "a = 2"), 1, 2},
    {"LongTextWithLoadErrorAtTheEnd", Padded(6000, "a = 2 )"), 0, 0},
    {"IndexHonoured",
     "setmetatable(_G, {__index = function(t, k) return k == 'c2' and 3 or '4' end})", 3, 4},
    {"IndexRaisesForC2",
     "setmetatable(_G, {__index = function(t, k) if k == 'c2' then error('no') end return 4 end})",
     0, 4},
    {"IndexRaisesForA",
     "setmetatable(_G, {__index = function(t, k) if k == 'a' then error('no') end return 3 end})",
     3, 0},
    {"IndexRaisesForBoth", "setmetatable(_G, {__index = function() error('no') end})", 0, 0},
    {"PendingFinalizerRaisesDuringRead",
     std::string(hostile::kRaiseOnGc) +
         "p = nil setmetatable(_G, {__index = function() collectgarbage() return 7 end})",
     0, 7},
    {"ManyResultsLeftOnStack", ManyResults(7000), 1, 2},
    {"UnpackKeepsItsErrorAndResults",
     "local ok, e = pcall(unpack, {}, -2^31, 2^31 - 1)"
     " c2 = e == 'too many results to unpack' and 1 or 0"
     " a = select('#', unpack({1, 2, 3}, 2)) + select(2, unpack({7, 8}))",
     1, 10},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunScriptCase, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Past its memory budget the interpreter raises "not enough memory" where
// the script can catch it; what was set before is still read.
constexpr std::size_t kMiB = std::size_t{1} << 20;

const Case kBudgetCases[] = {
    {"GrowthWithoutEndKeepsWhatWasSet", "c2 = 1 local t = {} while true do t[#t + 1] = {} end a = 2",
     1, 0, 8 * kMiB},
    {"ScriptCatchesTheError",
     "local ok, e = pcall(string.rep, 'x', 2^24) c2 = ok and 1 or 2 a = e == 'not enough memory' and 3",
     2, 3, 8 * kMiB},
    {"MemoryIsBackAfterTheError",
     "local ok = pcall(function() local t = {} while true do t[#t + 1] = ('x'):rep(999) .. #t end end)"
     " collectgarbage() c2 = ok and 1 or 2 a = #('x'):rep(2^20)",
     2, 1048576, 8 * kMiB},
    {"BudgetTooSmallForTheLibraries", "c2 = 1", 0, 0, 16 << 10},
    {"BudgetTooSmallForAState", "c2 = 1", 0, 0, 64},
};

INSTANTIATE_TEST_SUITE_P(Budget, RunScriptCase, testing::ValuesIn(kBudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunScript, RunsAreIndependent) {
    const TScriptResult first = RunScript("a = 1 c2 = 2 x = io.tmpfile()");
    EXPECT_EQ(first.c2, 2);
    EXPECT_EQ(first.a, 1);
    const TScriptResult second = RunScript("c2 = a or -1");
    EXPECT_EQ(second.c2, -1);
    EXPECT_EQ(second.a, 0);
}

// Waits up to a minute for a file that a script makes.
bool Appears(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(path.c_str(), F_OK) != 0)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

std::string TempPath(const char* what) {
    return testing::TempDir() + "luaform-" + what + "-" + std::to_string(getpid());
}


// A SIGINT that comes while the run writes out its output into a full
// pipe, after the state is closed, is noted, reaches no state (under the
// sanitizers: no use of the freed state), and ends the write that waits.
TEST(RunScript, InterruptWhileFlushingTheOutput) {
    const std::string closing = TempPath("closing");
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const int capacity = fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe[1], STDOUT_FILENO);
    std::atomic<pid_t> tid{0};
    TScriptResult r;
    bool stopped = false;
    // Fills the pipe, leaves a byte in the buffer, and says when the state
    // is being closed.
    const std::string text = "io.write(('x'):rep(" + std::to_string(capacity) + ")) io.write('y') c2 = 1"
                             " getmetatable(newproxy(true)).__gc = function() io.open('" + closing + "', 'w'):close() end";
    std::thread run([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        r = RunScript(text.c_str());
        stopped = LastRunStopped();
    });
    // In the write that flushes: the run's thread in write(1, ...).
    const auto writing = [&tid] {
        std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
        long number = -1;
        std::string fd;
        return in >> number >> fd && number == SYS_write && fd == "0x1";
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((tid == 0 || !Appears(closing) || !writing()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    kill(getpid(), SIGINT);  // lands on this thread, which passes it on
    run.join();
    fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    char drain[8192];
    std::size_t drained = 0;
    for (ssize_t n; (n = read(pipe[0], drain, sizeof drain)) > 0;) drained += static_cast<std::size_t>(n);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipe[0]);
    close(pipe[1]);
    std::remove(closing.c_str());
    EXPECT_TRUE(stopped) << "the flush is part of the run";
    EXPECT_EQ(r.c2, 1);
    EXPECT_EQ(drained, static_cast<std::size_t>(capacity)) << "the byte left waiting is dropped";
}

// The program exports Lua's C API, so a C module that require or
// package.loadlib loads finds it, and its own luaL_register works as in the
// stand-alone interpreter.
TEST(RunScript, CModulesFindLuasApi) {
    const std::string dir = C_MODULE_DIR;
    const TScriptResult r = RunScript(("package.cpath = '" + dir + "/?.so' c2 = require('c_module').twice(21)"
                                       " a = package.loadlib('" + dir + "/c_module.so', 'luaopen_c_module')().twice(c_module.twice(1))")
                                          .c_str());
    EXPECT_EQ(r.c2, 42);
    EXPECT_EQ(r.a, 4);
}

#if !defined(LUAFORM_ASAN)
// Runs with the heap used up and exits 0 when the run gave zeros.
[[noreturn]] void RunWithNoMemoryLeft() {
    std::vector<void*> hold;  // room to hold what is left of the heap
    hold.reserve(1 << 16);
    rlimit limit{0, 0};
    setrlimit(RLIMIT_DATA, &limit);  // the heap cannot grow
    for (std::size_t n = 1 << 20; n > 0; n /= 2)
        while (void* p = std::malloc(n)) {
            if (hold.size() == hold.capacity()) std::_Exit(4);
            hold.push_back(p);
        }
    const TScriptResult r = RunScript("c2 = 1 a = 2");
    std::_Exit(r.c2 == 0 && r.a == 0 ? 0 : 3);
}

// The budget from the system stays within RLIMIT_AS, less the reserve.
[[noreturn]] void BudgetUnderAnAddressSpaceLimit() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + 256 * kMiB;
    const rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);
    const std::size_t room = AvailableMemory();
    std::_Exit(room > 128 * kMiB && room <= 192 * kMiB ? 0 : 1);
}

TEST(RunScriptDeathTest, BudgetWithinTheAddressSpaceLimit) {
    EXPECT_EXIT(BudgetUnderAnAddressSpaceLimit(), testing::ExitedWithCode(0), "");
}

// With no memory for a state, the run gives zeros instead of crashing.
TEST(RunScriptDeathTest, NoMemoryForAState) {
    EXPECT_EXIT(RunWithNoMemoryLeft(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
