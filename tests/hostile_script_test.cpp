// Hostile scripts, each run in a child process so that a crash fails its
// own row: every row must end with the child alive and both values read.
#include "ScriptRun.h"

#include <gtest/gtest.h>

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

namespace {

struct Row {
    const char* name;
    std::string text;
    float c2;
    float a;
    std::string out = {};     // what the script writes to standard output
    bool memoryLimit = false;  // run under a 512 MiB address-space limit
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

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
#if defined(__SANITIZE_ADDRESS__)
    if (row.memoryLimit) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    const Outcome o = RunInChild(row.text, row.memoryLimit);
    ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << Describe(o.status);
    ASSERT_TRUE(o.gotResult);
    EXPECT_EQ(o.result.c2, row.c2);
    EXPECT_EQ(o.result.a, row.a);
    EXPECT_EQ(o.out, row.out);
}

const char* const kRaiseOnGc =
    "local p = newproxy(true) getmetatable(p).__gc = function() error('gc') end ";

const Row kRows[] = {
    // Error objects of every kind, raised from the chunk.
    {"StringError", "c2 = 1 error('stop') a = 2", 1, 0},
    {"NumberError", "c2 = 1 error(42) a = 2", 1, 0},
    {"TableError", "c2 = 1 error({}) a = 2", 1, 0},
    {"NilError", "c2 = 1 error(nil) a = 2", 1, 0},
    {"ErrorWhoseTostringRaises",
     "local e = setmetatable({}, {__tostring = function() error('tostring') end})"
     " c2 = select('#', pcall(tostring, e)) error(e) a = 2",
     2, 0},
    {"ErrorInsideCoroutineIsReturned",
     "local ok, e = coroutine.resume(coroutine.create(function() error('co', 0) end))"
     " c2 = ok and 1 or 2 a = e == 'co' and 3 or 4",
     2, 3},
    {"ErrorThroughCoroutineWrap", "c2 = 1 coroutine.wrap(function() error({}) end)() a = 2", 1, 0},
    // Metamethods on the globals table.
    {"NewindexRaises",
     "rawset(_G, 'c2', 1) setmetatable(_G, {__newindex = function() error('ni') end}) a = 2", 1, 0},
    {"IndexTablesInALoop",
     "rawset(_G, 'c2', 5) local t1, t2 = {}, {} setmetatable(t1, {__index = t2})"
     " setmetatable(t2, {__index = t1}) setmetatable(_G, {__index = t1})",
     5, 0},
    {"IndexAllocatesWhileARaisingFinalizerIsPending",
     std::string(kRaiseOnGc) +
         "p = nil setmetatable(_G, {__index = function(t, k)"
         " local x = {} for i = 1, 20000 do x[i] = {} end return 7 end})",
     0, 7},  // the finalizer's error lands in the read of c2
    {"GlobalsOfTheThreadReplaced", "setfenv(0, {c2 = 3, a = 4})", 3, 4},
    {"GlobalsOfTheThreadRaise",
     "setfenv(0, setmetatable({}, {__index = function() error('env') end}))", 0, 0},
    // Hooks the script leaves behind.
    {"CountHookRaises", "c2 = 1 debug.sethook(function() error('hook') end, '', 1) a = 2", 1, 0},
    {"CallHookRaisesDuringTheReads",
     "c2 = 1 a = 2 setmetatable(_G, {__index = function() return 9 end})"
     " debug.sethook(function() error('hook') end, 'c')",
     1, 2},
    {"CallHookRaisesInIndexDuringTheReads",
     "setmetatable(_G, {__index = function() return 9 end})"
     " debug.sethook(function() error('hook') end, 'c')",
     0, 0},
    // Runaway recursion, in Lua and through the C stack.
    {"RecursionInLua", "c2 = 1 local function f() return 1 + f() end f() a = 2", 1, 0},
    {"RecursionThroughIndex",
     "c2 = 1 local t = setmetatable({}, {__index = function(t, k) return t[k] end}) local x = t.x a = 2",
     1, 0},
    {"RecursionThroughPcall",
     "c2 = 1 local function f() return select(2, pcall(f)) end a = type(f()) == 'string' and 2",
     1, 2},
    // Memory exhaustion ends in a Lua memory error.
    {"TableGrowsWithoutEnd",
     "c2 = 1 local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 2^20) .. i end a = 2", 1, 0,
     {}, true},
    {"StringGrowsWithoutEnd",
     "c2 = 1 local s = 'x' while true do s = s .. s end a = 2", 1, 0, {}, true},
    {"MemoryErrorIsCaught",
     "local ok, e = pcall(string.rep, 'x', 2^30) c2 = ok and 1 or 2 a = e == 'not enough memory' and 3",
     2, 3, {}, true},
    // The state closing.
    {"FinalizerRaisesInClose", std::string(kRaiseOnGc) + "keep = p c2 = 1 a = 2", 1, 2},
    {"CollectorInEveryMode",
     "collectgarbage('stop') c2 = collectgarbage('count') > 0 and 1 collectgarbage('restart')"
     " collectgarbage('collect') collectgarbage('step', 100) collectgarbage('setpause', 50)"
     " collectgarbage('setstepmul', 1000) collectgarbage('stop') a = 2",
     1, 2},
    {"CoroutineLeftSuspended",
     "co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)"
     " c2 = 1 a = coroutine.status(co) == 'suspended' and 2",
     1, 2},
    {"PrintAndWriteReachStandardOutput", "print('one', 2) io.write('three\\n') c2 = 1 a = 2", 1, 2,
     "one\t2\nthree\n"},
    // Faults of the library itself, mended.
    {"UnpackOfTheWholeIntRange", "c2 = 1 unpack({}, 0, 2^31 - 1) a = 2", 1, 0},
    {"PatternOfTwoHundredThousandItems",
     "c2 = 1 local ok, e = pcall(string.find, string.rep('a', 200000), string.rep('a?', 200000))"
     " a = e == 'pattern too complex' and 2",
     1, 2},
    {"GetlocalInALoadReader",
     "local src, i = 'a = 2', 0 local seen = 0"
     " local f = load(function() i = i + 1 for k = 1, 10 do"
     " local name, v = debug.getlocal(2, k) if name then seen = seen + 1 tostring(v) end end"
     " return src:sub(i, i) end)"
     " f() c2 = 1",
     1, 2},
    {"SetlocalInALoadReader",  // frees the unfinished prototype when unmended
     "local src, i = 'local x, y = 1, 2 a = 2 return function() return x + y end', 0"
     " local f = load(function() i = i + 1 if i > 3 then"
     " debug.setlocal(2, 5, 0) debug.setlocal(2, 4, 0) collectgarbage()"
     " local t = {} for k = 1, 100 do t[k] = {k} end end return src:sub(i, i) end)"
     " c2 = f()()",
     3, 2},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileScript, testing::ValuesIn(kRows),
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

}  // namespace
