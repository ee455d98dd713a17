// Runs arbitrary text as a script through RunScript, with a mutator that
// writes library calls (ScriptGenerator.h). Each state gets a memory budget
// and an instruction budget, so that endless or huge scripts end in a Lua
// error (which the run must survive) instead of a fuzzer timeout or OOM.
// Besides crashes and sanitizer reports, a run that loses the c2 its first
// line set is a finding.
#include "ScriptGenerator.h"
#include "ScriptRun.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <signal.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMemoryBudget = 32 << 20;
constexpr int kHookEvery = 100;  // instructions between hook calls
constexpr int kBudget = 20000;   // hook calls before each raises
// A script can take the hook away (debug.sethook()) or spend long in a few
// instructions (collectgarbage() each time round), so SIGINT comes after
// this long, as a person would send it to a frozen window: the run takes it
// as it takes Ctrl+C, on every thread it runs. What then still outlasts the
// fuzzer's time limit ran inside one C call or a finalizer, out of reach of
// any hook.
constexpr time_t kBackstopSeconds = 2;

// One state lives at a time.
int hooks = 0;
bool spent = false;
timer_t backstop;

// Once spent, the budget raises at every instruction, so that the error
// also lands outside the script's pcalls and the script ends.
void Hook(lua_State* L, lua_Debug*) {
    if (!spent) spent = ++hooks > kBudget;
    if (spent) {
        lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
        luaL_error(L, "budget spent");
    }
}

// os.exit would end the fuzzer, not find anything.
int NoExit(lua_State* L) { return luaL_error(L, "os.exit is not run under the fuzzer"); }

// Words of a script that can change c2 without assigning it by name: through
// the globals table, an environment, or a chunk built at run time.
bool MayReachC2Otherwise(std::string_view text) {
    for (const char* word : {"c2", "_G", "env", "load", "rawset", "registry", "module", "require", "dofile"})
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

bool Compiles(const char* text) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) return false;
    const bool compiles = luaL_loadstring(L, text) == 0;
    lua_close(L);
    return compiles;
}

}  // namespace

// Linked with --wrap: stand in front of the library's functions that the run
// calls, to give each state its budget and its sandbox.
extern "C" lua_State* __real_lua_newstate(lua_Alloc alloc, void* ud);
extern "C" lua_State* __wrap_lua_newstate(lua_Alloc alloc, void* ud) {
    hooks = 0;
    spent = false;
    lua_State* L = __real_lua_newstate(alloc, ud);
    if (L) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookEvery);
    return L;
}

extern "C" void __real_luaL_openlibs(lua_State* L);
extern "C" void __wrap_luaL_openlibs(lua_State* L) {
    __real_luaL_openlibs(L);
    lua_getglobal(L, "os");
    lua_pushcfunction(L, NoExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    const std::string text = MutateScript({reinterpret_cast<const char*>(data), size}, seed, maxSize,
                                          LLVMFuzzerMutate);
    if (text.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, text.data(), text.size());
    return text.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGINT;
    if (timer_create(CLOCK_MONOTONIC, &event, &backstop) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const char* text = copy.c_str();  // as the window passes it: up to the first NUL
    // Ignored outside the run, so a late backstop does not stop the fuzzer.
    struct sigaction ignore {}, fuzzers {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &fuzzers);
    const itimerspec shot{{0, 0}, {kBackstopSeconds, 0}}, off{};
    timer_settime(backstop, 0, &shot, nullptr);
    const TScriptResult r = RunScriptWithBudget(text, kMemoryBudget);
    timer_settime(backstop, 0, &off, nullptr);
    sigaction(SIGINT, &fuzzers, nullptr);
    if (std::strncmp(text, kScriptHeader, std::strlen(kScriptHeader)) == 0 && r.c2 != kHeaderC2 &&
        !MayReachC2Otherwise(text + std::strlen(kScriptHeader)) && Compiles(text)) {
        std::fprintf(stderr, "the run lost c2 = %g set by the first line: it gave %g\n",
                     double(kHeaderC2), double(r.c2));
        std::abort();
    }
    return 0;
}
