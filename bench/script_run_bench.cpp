// RunScript against the bare, unprotected sequence of the same C API calls.

#include "ScriptRun.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::string Sized(std::size_t size) {
    std::string text = "c2 = 110/88  a = 2 --";
    text.resize(size, 'x');
    return text;
}

// Calls the fixed functions: matching, files, the debug library, coroutines.
const char* const kFixed =
    "local n = 0 for k, v in ('a=1, b=2, c=3'):gmatch('(%w+)=(%w+)') do n = n + #k + v end"
    " c2 = select(2, ('hello world'):gsub('o', '0')) + #('x'):rep(10):match('x+')"
    " local f = io.open('/dev/null') f:close()"
    " a = debug.getinfo(1, 'l').currentline + n"
    " local co = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)"
    " a = a + co() + co() + select(2, coroutine.resume(coroutine.create(function() return 1 end)))";

// Holds about 40 MiB at its peak: past the size from which a run gives its
// memory back to the system.
const char* const kLarge = "local t = {} for i = 1, 4e5 do t[i] = {i} end c2 = #t";

const std::string kTexts[] = {"", "c2 = 110/88  a = 2", Sized(499), Sized(4096), kFixed, kLarge};
const char* const kNames[] = {"empty", "typical", "499_bytes", "4_KiB", "fixed_calls", "40_MiB"};
constexpr int kTextCount = std::extent_v<decltype(kTexts)>;
static_assert(std::extent_v<decltype(kNames)> == kTextCount, "a name for each text");

TScriptResult Bare(const char* text) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, text) == 0) lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_getfield(L, LUA_GLOBALSINDEX, "c2");
    const float c2 = static_cast<float>(lua_tonumber(L, -1));
    lua_getfield(L, LUA_GLOBALSINDEX, "a");
    const float a = static_cast<float>(lua_tonumber(L, -1));
    lua_close(L);
    return {c2, a};
}

void Measure(benchmark::State& state, TScriptResult (*run)(const char*), const char* text) {
    for (auto _ : state) benchmark::DoNotOptimize(run(text));
}

// script_run_bench --runs N SIDE/TEXT runs one side on one text N times
// and nothing else, for an instruction count (script_run_instructions.sh).
int CountedRuns(const char* count, const std::string& which) {
    const int runs = std::atoi(count);
    for (int i = 0; i < kTextCount; ++i) {
        const bool bare = which == std::string("bare/") + kNames[i];
        if (!bare && which != std::string("RunScript/") + kNames[i]) continue;
        for (int n = 0; n < runs; ++n) benchmark::DoNotOptimize((bare ? Bare : RunScript)(kTexts[i].c_str()));
        return 0;
    }
    std::fprintf(stderr, "no benchmark %s\n", which.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--runs") == 0) return CountedRuns(argv[2], argv[3]);
    std::vector<RatioReporter::Pair> pairs;
    for (int i = 0; i < kTextCount; ++i) {
        // Interleaved, so drift on a noisy machine hits all alike.
        const char* text = kTexts[i].c_str();
        const std::string bare = std::string("bare/") + kNames[i];
        const std::string run = std::string("RunScript/") + kNames[i];
        benchmark::RegisterBenchmark(bare.c_str(), Measure, Bare, text);
        benchmark::RegisterBenchmark(run.c_str(), Measure, RunScript, text);
        pairs.push_back({run, bare});
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
