#include "ScriptRun.h"

#include "LibraryFixes.h"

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
    const char* chunk;              // ScriptBuffer, or the text when too long
    char ScriptBuffer[kScriptBufferSize];
    int next = 0;                   // index into kNames of the global read next
    double value[kNameCount] = {};  // stays 0 for a global whose read raised
};

void readglobals(lua_State* L, Run* r) {
    for (; r->next < kNameCount; r->next++) {
        lua_getfield(L, LUA_GLOBALSINDEX, kNames[r->next]);  // honours __index
        r->value[r->next] = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
}

int preadglobals(lua_State* L) {
    readglobals(L, static_cast<Run*>(lua_touserdata(L, 1)));
    return 0;
}

int pmain(lua_State* L) {
    Run* r = static_cast<Run*>(lua_touserdata(L, 1));
    lua_gc(L, LUA_GCSTOP, 0);  // no collection steps while the libraries open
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

}  // namespace

TScriptResult RunScript(const char* text) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) return {};  // out of memory: nothing ran

    Run r;
    const std::size_t len = strnlen(text, kScriptBufferSize);
    if (len < kScriptBufferSize) {
        std::memcpy(r.ScriptBuffer, text, len + 1);
        r.chunk = r.ScriptBuffer;
    } else {
        r.chunk = text;  // too long for the buffer: load it whole from the text
    }

    // An error outside the chunk's own pcall (out of memory while opening the
    // libraries, or __index, a finalizer or a hook raising during a read)
    // lands here instead of the panic function. A read that raised gives 0
    // and the reads go on with the next name; if the error came before the
    // reads, nothing ran and skipping c2 loses nothing.
    int status = lua_cpcall(L, pmain, &r);
    while (status != 0) {
        lua_pop(L, 1);  // the error object
        if (++r.next >= kNameCount) break;
        status = lua_cpcall(L, preadglobals, &r);
    }

    lua_close(L);  // runs finalizers in protected mode
    return {static_cast<float>(r.value[0]), static_cast<float>(r.value[1])};
}
