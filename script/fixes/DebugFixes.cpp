// The debug library. It may read the interpreter's internals, but where it
// hands a script the library's own unfinished work, or writes into the
// library's own C frames and state, the library's C code later trusts what
// it finds and crashes. Exactly those are refused, as the library refuses
// others; every other call is the library's own.
#include "DebugFixes.h"

#include "FixLists.h"
#include "IoFixes.h"
#include "RunningThreads.h"

extern "C" {
#include <lualib.h>
}

#include <cstring>
#include <initializer_list>

namespace {

TLibraryFunction libraryGetlocal, librarySetlocal, libraryGetinfo, libraryTraceback,
    libraryGetfenv, librarySetfenv, librarySetmetatable;

// debug functions take an optional thread first; `arg` is 1 when given.
lua_State* thread(lua_State* L, int* arg) {
    *arg = lua_isthread(L, 1) ? 1 : 0;
    return *arg ? lua_tothread(L, 1) : L;
}

// A level as the library reads it, through an int. Lua 5.1's lua_getstack
// takes a negative level for a lost tail call below the thread's first
// frame, where setlocal would write over the function a coroutine starts
// with, and from which traceback counts up, one line per level, joining
// its text anew each time: from -2^31, a C loop no interrupt can stop.
bool negative(lua_State* L, int index) {
    return lua_isnumber(L, index) && static_cast<int>(lua_tointeger(L, index)) < 0;
}

// The frame at the level the arguments name, if they name one.
bool frame(lua_State* L, lua_State* L1, int arg, lua_Debug* ar) {
    return lua_isnumber(L, arg + 1) && lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), ar) != 0;
}

bool cframe(lua_State* L1, lua_Debug* ar) {
    lua_Debug info = *ar;
    return lua_getinfo(L1, "S", &info) && std::strcmp(info.what, "C") == 0;
}

int localtype(lua_State* L1, lua_Debug* ar, int n) {
    if (lua_getlocal(L1, ar, n) == nullptr) return LUA_TNONE;
    const int type = lua_type(L1, -1);
    lua_pop(L1, 1);
    return type;
}

// While a chunk loads, the loading function's frame holds the parser's
// unfinished prototypes (of a type no script can hold), each just above
// its table of constants; handed to a script, either crashes the
// interpreter.
bool parserwork(lua_State* L1, lua_Debug* ar, int n) {
    if (n <= 0 || !cframe(L1, ar)) return false;
    const int type = localtype(L1, ar, n);
    return type > LUA_TTHREAD || (type == LUA_TTABLE && localtype(L1, ar, n + 1) > LUA_TTHREAD);
}

// The slot n of the frame the arguments name, when `hidden` says it is not
// the script's to see or set.
bool hiddenslot(lua_State* L, bool (*hidden)(lua_State*, lua_Debug*, int)) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    lua_Debug ar;
    return lua_isnumber(L, arg + 2) && frame(L, L1, arg, &ar) &&
           hidden(L1, &ar, static_cast<int>(lua_tointeger(L, arg + 2)));
}

// debug.getlocal([thread,] level, n): the parser's work answers as a local
// that does not exist.
int getlocal(lua_State* L) {
    if (hiddenslot(L, parserwork)) {
        lua_pushnil(L);
        return 1;
    }
    return libraryGetlocal(L);
}

// debug.setlocal([thread,] level, n, value): a C function's slots are what
// it works on (table.sort's table, gsub's buffer, a loader's reader and
// chunk name, the thread coroutine.resume runs); overwritten, they crash it
// or are freed while in use. And below a thread's first frame lies the
// function a coroutine starts with. Level 0 of the calling thread is
// setlocal's own frame, whose arguments it has read: written as the
// library writes it.
bool cslot(lua_State* L1, lua_Debug* ar, int) { return cframe(L1, ar); }

bool ownframe(lua_State* L, lua_State* L1, int arg) {
    return L1 == L && lua_isnumber(L, arg + 1) && static_cast<int>(lua_tointeger(L, arg + 1)) == 0;
}

int setlocal(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    if (negative(L, arg + 1)) return luaL_argerror(L, arg + 1, "level out of range");
    if (lua_gettop(L) >= arg + 3 && !ownframe(L, L1, arg) && hiddenslot(L, cslot)) {
        lua_pushnil(L);
        return 1;
    }
    return librarySetlocal(L);
}

// debug.getinfo([thread,] level, what): with a level, an option string
// starting with '>' makes lua_getinfo take a function from the top of the
// inspected thread's stack; where no function is there, it reads something
// else as one. Like lua_getinfo, this reads the slot below the top even
// when the frame is empty: that slot is the frame's own function.
int getinfo(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    luaL_optstring(L, arg + 2, "");  // the library checks the options' type first
    lua_Debug ar;
    if (lua_type(L, arg + 2) == LUA_TSTRING && *lua_tostring(L, arg + 2) == '>' &&
        frame(L, L1, arg, &ar) && !lua_isfunction(L1, -1))
        return luaL_argerror(L, arg + 2, "invalid option");
    return libraryGetinfo(L);
}

// debug.traceback([thread,] [message [, level]]): from a negative level, as
// from a level past the stack, there is nothing to show.
int traceback(lua_State* L) {
    int arg;
    thread(L, &arg);
    if (negative(L, arg + 2)) {
        lua_pushinteger(L, 1 << 20);  // beyond the deepest stack Lua allows
        lua_replace(L, arg + 2);
    }
    return libraryTraceback(L);
}

// debug.getfenv(o): the io library's state reads as none, as for a number.
int getfenv(lua_State* L) {
    if (lua_gettop(L) >= 1 && HoldsIoState(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    return libraryGetfenv(L);
}

// debug.setfenv(o, table)
int setfenv(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE && HoldsIoState(L, 1))
        return luaL_error(L, LUA_QL("setfenv") " cannot change environment of given object");
    return librarySetfenv(L);
}

// The library's own userdata (files, loaded C libraries) are known by their
// metatables; the library's C functions trust that a userdata with one of
// them holds what the library put there. `index` is absolute.
bool librarymetatable(lua_State* L, int index) {
    for (const char* name : {LUA_FILEHANDLE, "_LOADLIB"}) {
        lua_getfield(L, LUA_REGISTRYINDEX, name);
        const bool same = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (same) return true;
    }
    return false;
}

// debug.setmetatable(o, table): no userdata gets a library metatable that
// it does not have, so one always marks what the library made. Taking one
// away is harmless: the library then refuses the userdata.
int setmetatable(lua_State* L) {
    const int type = lua_type(L, 1);
    if ((type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) && lua_type(L, 2) == LUA_TTABLE &&
        librarymetatable(L, 2)) {
        const bool has = lua_getmetatable(L, 1) && lua_rawequal(L, -1, 2);
        if (!has) return luaL_error(L, "cannot change a protected metatable");
        lua_pop(L, 1);
    }
    return librarySetmetatable(L);
}

// A frame of one of the inspecting functions with `co` as its first
// argument, at work rather than at its call or return hook.
bool inspects(lua_State* T, int level, lua_Debug* ar, const void* co) {
    lua_getinfo(T, "f", ar);
    const lua_CFunction fn = lua_tocfunction(T, -1);
    lua_pop(T, 1);
    if (fn != getlocal && fn != setlocal && fn != getinfo && fn != traceback) return false;
    if (lua_getlocal(T, ar, 1) == nullptr) return false;
    const bool same = lua_tothread(T, -1) == co;
    lua_pop(T, 1);
    return same && !HookRunsAbove(T, level);
}

}  // namespace

bool BeingInspected(lua_State* L, lua_State* thread) {
    return AnyRunningFrame(L, inspects, thread);
}

extern const TFix kDebugFixes[] = {
    {"debug", "getlocal", getlocal, &libraryGetlocal},
    {"debug", "setlocal", setlocal, &librarySetlocal},
    {"debug", "getinfo", getinfo, &libraryGetinfo},
    {"debug", "traceback", traceback, &libraryTraceback},
    {"debug", "getfenv", getfenv, &libraryGetfenv},
    {"debug", "setfenv", setfenv, &librarySetfenv},
    {"debug", "setmetatable", setmetatable, &librarySetmetatable},
    {nullptr, nullptr, nullptr, nullptr},
};
