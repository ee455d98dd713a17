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

// A run's locale is its own: it starts in "C" whatever the process's, and
// what os.setlocale sets reaches neither the process's locale (the
// window's), nor another thread while the run goes on, nor the calling
// thread once it is over.
TEST(RunScript, LocaleIsTheRunsOwn) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale (ctest makes one, LOCPATH)";
    const std::string ready = TempPath("locale-set"), go = TempPath("locale-go");
    std::string othersName;
    double othersNumber = 0;
    std::thread other([&] {
        if (Appears(ready)) {
            othersName = std::setlocale(LC_ALL, nullptr);
            othersNumber = std::strtod("2,5", nullptr);
        }
        std::fclose(std::fopen(go.c_str(), "w"));  // the script waits for it
    });
    const TScriptResult r = RunScript(("c2 = tonumber('2.5') os.setlocale('C.UTF-8')"
                                       " io.open('" + ready + "', 'w'):close()"
                                       " repeat until io.open('" + go + "')"
                                       " a = os.setlocale() == 'C.UTF-8' and tostring(1.5)")
                                          .c_str());
    other.join();
    std::remove(ready.c_str());
    std::remove(go.c_str());
    EXPECT_EQ(r.c2, 2.5f);
    EXPECT_EQ(r.a, 1.5f);
    EXPECT_EQ(othersName, "de_DE.UTF-8");
    EXPECT_EQ(othersNumber, 2.5);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "de_DE.UTF-8");
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);
    EXPECT_EQ(std::strtod("2,5", nullptr), 2.5);
    std::setlocale(LC_ALL, "C");
}

// Every run's generator starts as a process's does (lua5.1 on glibc gives
// 840188 first), on any thread, after a run that seeded its own; and the
// process's rand goes on as if no run had drawn from it.
TEST(RunScript, RandomStartsAsAProcesssDoes) {
    std::srand(5);
    std::rand();
    const int next = std::rand();
    std::srand(5);
    std::rand();
    const char* const seeds = "math.randomseed(7) c2 = math.random(1000000) a = math.random(1000000)";
    const TScriptResult seeded = RunScript(seeds);
    EXPECT_EQ(std::rand(), next);
    EXPECT_EQ(RunScript(seeds).c2, seeded.c2);
    EXPECT_EQ(RunScript("c2 = math.random(1000000)").c2, 840188);
    TScriptResult onAnother;
    std::thread([&onAnother] { onAnother = RunScript("c2 = math.random(1000000)"); }).join();
    EXPECT_EQ(onAnother.c2, 840188);
}

// os.clock counts the run's CPU time, not what the process used before it.
TEST(RunScript, ClockStartsWithTheRun) {
    const std::clock_t until = std::clock() + CLOCKS_PER_SEC / 5;
    while (std::clock() < until) {}
    EXPECT_LT(RunScript("c2 = os.clock()").c2, 0.1f);
}

// The standard streams on files of the test's own, until Restore (which
// comes before any check: a failure is written to standard output).
class StandardStreams : public testing::Test {
protected:
    void SetUp() override {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            paths_[fd] = TempPath(("fd" + std::to_string(fd)).c_str());
            saved_[fd] = dup(fd);
            const int file = open(paths_[fd].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(file, 0);
            dup2(file, fd);
            close(file);
        }
    }
    void TearDown() override { Restore(); }

    void Restore() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            if (saved_[fd] < 0) continue;
            dup2(saved_[fd], fd);
            close(saved_[fd]);
            saved_[fd] = -1;
            std::remove(paths_[fd].c_str());
        }
        std::clearerr(stdin);
    }

    const std::string& Path(int fd) const { return paths_[fd]; }
    // What has reached the file, without flushing.
    std::string Written(int fd) const {
        std::ifstream in(paths_[fd], std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::string paths_[3];
    int saved_[3] = {-1, -1, -1};
};

// A run that changes a standard stream's buffering has it within the run;
// the next finds the stream as the C library set it up (on a file: standard
// output fully buffered, standard error unbuffered). Each run's output is
// in the file once the run is over.
struct BufferingCase {
    const char* name;
    int fd;              // the stream a probe writes to
    const char* change;  // the first run's setvbuf
    float changed;       // what of its probe's write reached the file at once
    float atStart;       // what of the next run's did
};

void PrintTo(const BufferingCase& c, std::ostream* os) { *os << c.name; }

class Buffering : public StandardStreams, public testing::WithParamInterface<BufferingCase> {};

TEST_P(Buffering, ReachesNoLaterRun) {
    const BufferingCase& c = GetParam();
    const std::string stream = c.fd == 1 ? "io.stdout" : "io.stderr";
    // How much of what it writes reaches the file at once.
    const std::string size = "#io.open('" + Path(c.fd) + "'):read('*a')";
    const std::string probe = "local before = " + size + " " + stream + ":write('x\\n') c2 = " + size + " - before";
    const float changed = RunScript((stream + ":setvbuf('" + c.change + "') " + probe).c_str()).c2;
    const std::string afterFirst = Written(c.fd);
    const float atStart = RunScript(probe.c_str()).c2;
    const std::string afterSecond = Written(c.fd);
    Restore();
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(atStart, c.atStart);
    EXPECT_EQ(afterFirst, "x\n");
    EXPECT_EQ(afterSecond, "x\nx\n");
}

const BufferingCase kBufferingCases[] = {
    {"StdoutUnbuffered", 1, "no", 2, 0},
    {"StdoutLineBuffered", 1, "line", 2, 0},
    {"StderrFullyBuffered", 2, "full", 0, 2},
};

INSTANTIATE_TEST_SUITE_P(StandardStreams, Buffering, testing::ValuesIn(kBufferingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that read to the end of its input leaves no end-of-file flag:
// input that comes later (typed on a terminal after Ctrl+D) is read by the
// next run, also where the library does not clear the flag (io.lines).
TEST_F(StandardStreams, EndOfInputReachesNoLaterRun) {
    const TScriptResult atEnd = RunScript("c2 = #io.read('*a') a = io.read() == nil and 1");
    std::ofstream(Path(0), std::ios::app) << "more\n";
    const TScriptResult more = RunScript("for line in io.lines() do c2 = line == 'more' and 1 end");
    Restore();
    EXPECT_EQ(atEnd.a, 1);
    EXPECT_EQ(more.c2, 1);
}

#if !defined(LUAFORM_ASAN)
std::size_t ResidentBytes() {
    std::size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A run's memory goes back to the system once it is over, from the heap of
// whichever thread ran it (the sanitizers' allocator keeps its own).
TEST(RunScript, MemoryGoesBackToTheSystem) {
    if (AvailableMemory() < 1024 * kMiB) GTEST_SKIP() << "the run needs about 600 MiB";
    const char* const big = "local t = {} for i = 1, 5e6 do t[i] = {i} end c2 = #t";
    for (const bool onAnother : {false, true}) {
        const std::size_t before = ResidentBytes();
        TScriptResult r;
        if (onAnother) std::thread([&r, big] { r = RunScript(big); }).join();
        else r = RunScript(big);
        const std::size_t after = ResidentBytes();
        EXPECT_EQ(r.c2, 5e6f);
        EXPECT_LT(after, before + 64 * kMiB) << (onAnother ? "on another thread" : "on this thread") << ": "
                                             << (after - before) / kMiB << " MiB more";
    }
}
#endif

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
