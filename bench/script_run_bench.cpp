// RunScript against the bare, unprotected sequence of the same C API calls.

#include "ScriptRun.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>
#include <vector>

namespace {

std::string Sized(std::size_t size) {
    std::string text = "c2 = 110/88  a = 2 --";
    text.resize(size, 'x');
    return text;
}

const std::string kTexts[] = {"", "c2 = 110/88  a = 2", Sized(499), Sized(4096)};
const char* const kNames[] = {"empty", "typical", "499_bytes", "4_KiB"};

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<RatioReporter::Pair> pairs;
    for (int i = 0; i < 4; ++i) {
        // Interleaved, so drift on a noisy machine hits both alike.
        const char* text = kTexts[i].c_str();
        benchmark::RegisterBenchmark((std::string("bare/") + kNames[i]).c_str(), Measure, Bare,
                                     text);
        benchmark::RegisterBenchmark((std::string("RunScript/") + kNames[i]).c_str(), Measure,
                                     RunScript, text);
        pairs.push_back({std::string("RunScript/") + kNames[i], std::string("bare/") + kNames[i]});
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
