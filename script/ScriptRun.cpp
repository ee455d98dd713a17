#include "ScriptRun.h"

#include "FixesSwitch.h"
#include "MemoryBudget.h"
#include "RunSignals.h"
#include "fixes/RunningThreads.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

static_assert(std::numeric_limits<float>::is_iec559,
              "narrowing must round to nearest and give infinities");

namespace {

// Texts that fit are loaded from this buffer, as a NUL-terminated string.
constexpr std::size_t kScriptBufferSize = 500;

constexpr const char* kNames[] = {"c2", "a"};
constexpr int kNameCount = 2;

struct Run {
    Run() = default;
    explicit Run(std::size_t limit) : budget(limit) {}

    TMemoryBudget budget;
    const char* chunk = nullptr;  // ScriptBuffer, or the text when too long
    char ScriptBuffer[kScriptBufferSize];
    std::jmp_buf* step = nullptr;  // where an unprotected error ends the step
    double value[kNameCount] = {};  // stays 0 for a global whose read raised
};

Run* run(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<Run*>(ud);
}

void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    return static_cast<Run*>(ud)->budget.Realloc(ptr, osize, nsize);
}

// The steps run unprotected, as the bare sequence of calls does, so that a
// script sees nothing of ours below its chunk. An error that reaches the
// panic function (out of memory while the libraries open, or __index, a
// finalizer or a hook raising during a read) ends only the step it came
// in: Lua has reset the stack before calling this, and a long jump is the
// documented way not to return.
int panic(lua_State* L) {
    if (std::jmp_buf* step = run(L)->step) std::longjmp(*step, 1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
                 lua_tostring(L, -1));
    return 0;
}

// Whether `step` ran to its end. No object with a destructor may live in
// the frames between here and the panic function.
bool guarded(lua_State* L, Run& r, void (*step)(lua_State*, Run&)) {
    std::jmp_buf here;
    r.step = &here;
    if (setjmp(here) != 0) {  // nothing local changes after setjmp
        r.step = nullptr;
        return false;
    }
    step(L, r);
    r.step = nullptr;
    return true;
}

void openlibs(lua_State* L, Run&) { luaL_openlibs(L); }

void runchunk(lua_State* L, Run& r) {
    // What the chunk leaves (results or an error object) stays, unread.
    if (luaL_loadstring(L, r.chunk) == 0) lua_pcall(L, 0, LUA_MULTRET, 0);
}

template <int Index>
void readglobal(lua_State* L, Run& r) {
    // Room for the value; only a chunk that left thousands of results has
    // none, and then they go.
    if (!lua_checkstack(L, 1)) lua_settop(L, 0);
    lua_getfield(L, LUA_GLOBALSINDEX, kNames[Index]);  // honours __index
    r.value[Index] = lua_tonumber(L, -1);
}

TScriptResult runscript(const char* text, Run& r) {
    lua_State* L = lua_newstate(allocate, &r);
    if (L == nullptr) return {};  // out of memory: nothing ran
    lua_atpanic(L, panic);

    const std::size_t len = strnlen(text, kScriptBufferSize);
    if (len < kScriptBufferSize) {
        std::memcpy(r.ScriptBuffer, text, len + 1);
        r.chunk = r.ScriptBuffer;
    } else {
        r.chunk = text;  // too long for the buffer: load it whole from the text
    }

    {
        // Until the state is closed: finalizers run and write too.
        TRunningThreads threads(L);
        TRunSignals signals(threads);
        const bool opened = FixLibrariesOpened(true) && guarded(L, r, openlibs);
        FixLibrariesOpened(false);
        // If the libraries did not open, nothing ran and nothing is read.
        if (opened) {
            guarded(L, r, runchunk);
            guarded(L, r, readglobal<0>);
            guarded(L, r, readglobal<1>);
        }
        // The script's files are written whole as the state closes, and an
        // interrupt no longer touches it (finalizers run with hooks off).
        signals.Wakes(false);
        threads.Closed();
        lua_close(L);  // runs finalizers in protected mode
        // What the script wrote is in its file or pipe once the run is over,
        // as when lua5.1 exits, not once the buffer fills. With the run's
        // signals: a reader that has gone fails the write, and a stop ends
        // one that waits for a reader that does not read.
        signals.Wakes(true);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    return {static_cast<float>(r.value[0]), static_cast<float>(r.value[1])};
}

}  // namespace

TScriptResult RunScript(const char* text) {
    Run r;
    return runscript(text, r);
}

TScriptResult RunScriptWithBudget(const char* text, std::size_t memoryBudget) {
    Run r(memoryBudget);
    return runscript(text, r);
}
