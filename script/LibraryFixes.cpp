#include "LibraryFixes.h"

#include <climits>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// ---- unpack ----------------------------------------------------------------

// The library's unpack computes its count in int arithmetic whose overflow
// check the compiler may drop, so unpack({}, 0, 2^31 - 1) pushes past the
// stack. Same behaviour, with the count taken in 64 bits.
int unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int i = luaL_optint(L, 2, 1);
    const int e = luaL_opt(L, luaL_checkint, 3, luaL_getn(L, 1));
    if (i > e) return 0;
    const long long n = static_cast<long long>(e) - i + 1;
    if (n >= INT_MAX || !lua_checkstack(L, static_cast<int>(n)))
        return luaL_error(L, "too many results to unpack");
    for (long long k = 0; k < n; ++k) lua_rawgeti(L, 1, static_cast<int>(i + k));
    return static_cast<int>(n);
}

// ---- wrapping ---------------------------------------------------------------

// A wrapper keeps the library's function as upvalue 1 and, once its check
// passes, runs it in its own frame: arguments, error messages and the place
// they name are exactly those of a direct call.
int original(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1))(L); }

// ---- pattern matching ------------------------------------------------------

// The matcher recurses once per quantifier and capture bracket with no
// limit, so a long pattern of them overflows the C stack. Counting those
// characters bounds the depth from above; at the bound the matcher needs
// well under 1 MiB of stack. Later Lua versions raise the same error.
constexpr std::size_t kMaxPatternDepth = 4000;

int checkpattern(lua_State* L) {
    std::size_t len = 0;
    const char* p = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    if (len <= kMaxPatternDepth) return original(L);  // too short to go deeper
    std::size_t depth = 0;
    for (std::size_t i = 0; i < len; ++i) {
        switch (p[i]) {
            case '?': case '*': case '+': case '-': case '(': case ')': ++depth;
        }
    }
    if (depth > kMaxPatternDepth) return luaL_error(L, "pattern too complex");
    return original(L);
}

int find(lua_State* L) {
    if (lua_toboolean(L, 4)) return original(L);  // plain: no matcher
    return checkpattern(L);
}

// ---- debug.getlocal and debug.setlocal ---------------------------------------

// While a chunk loads, the loading C function's frame holds the parser's
// unfinished prototypes and constant tables. Handing them to a script (from
// a load reader, or a finalizer that runs during parsing) crashes the
// interpreter, so such a frame shows no temporaries.
bool parsing(lua_State* L1, lua_Debug* ar) {
    lua_Debug info = *ar;
    if (!lua_getinfo(L1, "S", &info) || std::strcmp(info.what, "C") != 0) return false;
    for (int i = 1; lua_getlocal(L1, ar, i); ++i) {
        const int type = lua_type(L1, -1);
        lua_pop(L1, 1);
        if (type > LUA_TTHREAD) return true;  // not a value a script may hold
    }
    return false;
}

// debug.getlocal([thread,] level, n) and debug.setlocal([thread,] level, n, v);
// a call with fewer arguments goes to the library, which reports it.
int checkframe(lua_State* L, int args) {
    const int arg = lua_isthread(L, 1) ? 1 : 0;
    lua_State* L1 = arg ? lua_tothread(L, 1) : L;
    lua_Debug ar;
    if (lua_gettop(L) >= arg + args && lua_isnumber(L, arg + 1) && lua_isnumber(L, arg + 2) &&
        lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), &ar) && parsing(L1, &ar)) {
        lua_pushnil(L);  // as for a local that does not exist
        return 1;
    }
    return original(L);
}

int getlocal(lua_State* L) { return checkframe(L, 2); }
int setlocal(lua_State* L) { return checkframe(L, 3); }

// Replaces table[name] with `fn`, giving it the old function as upvalue 1.
void wrap(lua_State* L, const char* table, const char* name, lua_CFunction fn) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

void OpenLibraryFixes(lua_State* L) {
    lua_register(L, "unpack", unpack);
    wrap(L, "string", "find", find);
    wrap(L, "string", "match", checkpattern);
    wrap(L, "string", "gmatch", checkpattern);
    wrap(L, "string", "gsub", checkpattern);
    wrap(L, "debug", "getlocal", getlocal);
    wrap(L, "debug", "setlocal", setlocal);
}
