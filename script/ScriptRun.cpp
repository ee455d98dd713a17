#include "ScriptRun.h"

#include "LibraryFixes.h"
#include "MemoryBudget.h"
#include "RunSignals.h"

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

// Which of the run's protected functions may run now.
enum class Step { Main, Reread, Closing };

struct Run {
    explicit Run(TMemoryBudget b) : budget(b) {}

    TMemoryBudget budget;
    const char* chunk = nullptr;    // ScriptBuffer, or the text when too long
    char ScriptBuffer[kScriptBufferSize];
    Step step = Step::Main;
    bool entered = false;           // the step's function has started
    int next = 0;                   // index into kNames of the global read next
    double value[kNameCount] = {};  // stays 0 for a global whose read raised
};

void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    return static_cast<Run*>(ud)->budget.Realloc(ptr, osize, nsize);
}

// As the library's own panic function; everything runs protected, so this
// is the last line only.
int panic(lua_State* L) {
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
                 lua_tostring(L, -1));
    return 0;
}

// The functions below are on the stack while the script runs, so a script
// can reach them (debug.getinfo(level, "f")) and call them. They take their
// run from the state's allocator, which a script cannot change, and run
// once, in their own step; any other call is an error.
Run* enter(lua_State* L, Step step) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    Run* r = static_cast<Run*>(ud);
    if (r->step != step || r->entered) luaL_error(L, "not callable from a script");
    r->entered = true;
    return r;
}

void readglobals(lua_State* L, Run* r) {
    for (; r->next < kNameCount; r->next++) {
        lua_getfield(L, LUA_GLOBALSINDEX, kNames[r->next]);  // honours __index
        r->value[r->next] = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
}

int preadglobals(lua_State* L) {
    readglobals(L, enter(L, Step::Reread));
    return 0;
}

int pmain(lua_State* L) {
    Run* r = enter(L, Step::Main);
    lua_gc(L, LUA_GCSTOP, 0);  // no collection steps while the libraries open
    // A globals table sized for what the libraries put in it is not
    // rehashed four times on the way there.
    lua_createtable(L, 0, 64);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_GLOBALSINDEX);
    lua_replace(L, LUA_ENVIRONINDEX);  // what the libraries' functions get
    luaL_openlibs(L);
    OpenLibraryFixes(L);
    lua_gc(L, LUA_GCRESTART, 0);
    if (luaL_loadstring(L, r->chunk) == 0)
        lua_pcall(L, 0, LUA_MULTRET, 0);  // errors are dropped by design
    // What the chunk left (results or an error object) is not read; dropping
    // it gives the reads their stack room however much it was.
    lua_settop(L, 0);
    readglobals(L, r);
    return 0;
}

TScriptResult run(const char* text, Run& r) {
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
        TRunSignals signals(L);  // until the state is closed: finalizers write too
        // An error outside the chunk's own pcall (out of memory while opening
        // the libraries, or __index, a finalizer or a hook raising during a
        // read) lands here instead of the panic function. A read that raised
        // gives 0 and the reads go on with the next name; if the error came
        // before the reads, nothing ran and skipping c2 loses nothing.
        int status = lua_cpcall(L, pmain, nullptr);
        r.step = Step::Reread;
        while (status != 0) {
            lua_pop(L, 1);  // the error object
            if (++r.next >= kNameCount) break;
            r.entered = false;
            status = lua_cpcall(L, preadglobals, nullptr);
        }
        r.step = Step::Closing;
        lua_close(L);  // runs finalizers in protected mode
    }
    return {static_cast<float>(r.value[0]), static_cast<float>(r.value[1])};
}

}  // namespace

TScriptResult RunScript(const char* text) {
    Run r{TMemoryBudget()};
    return run(text, r);
}

TScriptResult RunScriptWithBudget(const char* text, std::size_t memoryBudget) {
    Run r{TMemoryBudget(memoryBudget)};
    return run(text, r);
}
