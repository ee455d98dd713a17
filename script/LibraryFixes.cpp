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

// ---- pattern matching ------------------------------------------------------

// The matcher recurses once per quantifier and capture bracket with no
// limit, so a long pattern of them overflows the C stack. Counting those
// characters bounds the depth from above; the bound costs well under 1 MiB
// of stack. Later Lua versions raise the same error.
constexpr std::size_t kMaxPatternDepth = 4000;

void checkdepth(lua_State* L, const char* p, std::size_t len) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] != '\0' && std::strchr("?*+-()", p[i])) ++depth;
    if (depth > kMaxPatternDepth) luaL_error(L, "pattern too complex");
}

// The library's function runs as our callee, so its own errors name no
// place in the script; they get the place of the call as they would
// unwrapped. Errors of a gsub callback already have theirs and pass as they
// are, boxed behind this sentinel.
char relayed;

int gettable(lua_State* L) {
    lua_gettable(L, 1);  // may run __index
    return 1;
}

int relay(lua_State* L) {  // upvalues: the callback, the error it raised
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, gettable);
        lua_insert(L, -2);
        lua_pushvalue(L, 1);  // the key: the first capture or the whole match
        if (lua_pcall(L, 2, 1, 0) == 0) return 1;
    } else {
        lua_insert(L, 1);
        if (lua_pcall(L, n, 1, 0) == 0) return 1;
    }
    lua_replace(L, lua_upvalueindex(2));
    lua_pushlightuserdata(L, &relayed);
    return lua_error(L);
}

// Calls the library's function (upvalue 1) with the arguments above the
// `keep` slots at the bottom; with keep 1, slot 1 holds the relay.
int callmatcher(lua_State* L, int keep = 0) {
    const int n = lua_gettop(L) - keep;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, keep + 1);
    const int status = lua_pcall(L, n, LUA_MULTRET, 0);
    if (status == 0) return lua_gettop(L) - keep;
    if (keep && lua_touserdata(L, -1) == &relayed) {
        lua_getupvalue(L, 1, 2);
    } else if (status == LUA_ERRRUN && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// Each checks its arguments in the library's order first, so that their
// messages still name the function.
int findmatch(lua_State* L, bool find) {
    std::size_t len;
    luaL_checkstring(L, 1);
    const char* p = luaL_checklstring(L, 2, &len);
    luaL_optinteger(L, 3, 1);
    if (!(find && lua_toboolean(L, 4))) checkdepth(L, p, len);  // plain find: no matcher
    return callmatcher(L);
}

int find(lua_State* L) { return findmatch(L, true); }
int match(lua_State* L) { return findmatch(L, false); }

int gmatch(lua_State* L) {
    std::size_t len;
    luaL_checkstring(L, 1);
    const char* p = luaL_checklstring(L, 2, &len);
    checkdepth(L, p, len);
    return callmatcher(L);
}

int gsub(lua_State* L) {
    std::size_t srclen, len;
    luaL_checklstring(L, 1, &srclen);
    const char* p = luaL_checklstring(L, 2, &len);
    const int t = lua_type(L, 3);
    luaL_optint(L, 4, static_cast<int>(srclen) + 1);
    luaL_argcheck(L, t == LUA_TNUMBER || t == LUA_TSTRING || t == LUA_TFUNCTION || t == LUA_TTABLE,
                  3, "string/function/table expected");
    checkdepth(L, p, len);
    if (t != LUA_TFUNCTION && t != LUA_TTABLE) return callmatcher(L);
    lua_pushvalue(L, 3);
    lua_pushnil(L);
    lua_pushcclosure(L, relay, 2);
    lua_replace(L, 3);
    lua_pushvalue(L, 3);  // kept below the call to fetch a relayed error
    lua_insert(L, 1);
    return callmatcher(L, 1);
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

lua_State* thread(lua_State* L, int* arg) {
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

int getlocal(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    const int n = luaL_checkint(L, arg + 2);
    const char* name = parsing(L1, &ar) ? nullptr : lua_getlocal(L1, &ar, n);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    return 2;
}

int setlocal(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    const int n = luaL_checkint(L, arg + 2);
    if (parsing(L1, &ar)) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, n));  // nil when there is none
    return 1;
}

// Replaces table[name] with `fn`, giving it the old function as upvalue 1.
void wrap(lua_State* L, const char* table, const char* name, lua_CFunction fn) {
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void replace(lua_State* L, const char* table, const char* name, lua_CFunction fn) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

void OpenLibraryFixes(lua_State* L) {
    lua_register(L, "unpack", unpack);
    wrap(L, "string", "find", find);
    wrap(L, "string", "match", match);
    wrap(L, "string", "gmatch", gmatch);
    wrap(L, "string", "gsub", gsub);
    replace(L, "debug", "getlocal", getlocal);
    replace(L, "debug", "setlocal", setlocal);
}
