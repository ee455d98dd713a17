// The debug library. It may read the interpreter's internals, but where it
// writes into the library's own C frames and objects, the library's C
// code later trusts what it finds and crashes. Exactly those writes are
// refused, as the library refuses others: every documented use (locals of
// Lua functions, environments of Lua functions, threads and the script's
// own userdata, metatables of tables and of the script's own userdata) is
// unchanged.
#include "Mend.h"

#include <cstring>
#include <initializer_list>

namespace {

// debug functions take an optional thread first; `arg` is 1 when given.
lua_State* thread(lua_State* L, int* arg) {
    *arg = lua_isthread(L, 1) ? 1 : 0;
    return *arg ? lua_tothread(L, 1) : L;
}

// A level as the library reads it, through an int. Lua 5.1's lua_getstack
// takes a negative level for a lost tail call at the bottom of the thread,
// where a script could overwrite the function a coroutine starts with, and
// debug.traceback counts up from it 2^31 times. Later versions treat a
// negative level as out of range, and so do these.
bool negative(lua_State* L, int index) {
    return lua_isnumber(L, index) && static_cast<int>(lua_tointeger(L, index)) < 0;
}

// The frame at the level the arguments name, if they name one.
bool frame(lua_State* L, lua_State* L1, int arg, lua_Debug* ar) {
    return lua_isnumber(L, arg + 1) && !negative(L, arg + 1) &&
           lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), ar) != 0;
}

bool cframe(lua_State* L1, lua_Debug* ar) {
    lua_Debug info = *ar;
    return lua_getinfo(L1, "S", &info) && std::strcmp(info.what, "C") == 0;
}

// While a chunk loads, the loading C function's frame holds the parser's
// unfinished prototypes and constant tables; handed to a script (from a
// load reader, or a finalizer that runs during parsing) they crash the
// interpreter. Such a frame has a temporary of a type no script can hold.
bool parsing(lua_State* L1, lua_Debug* ar) {
    if (!cframe(L1, ar)) return false;
    for (int i = 1; lua_getlocal(L1, ar, i); ++i) {
        const int type = lua_type(L1, -1);
        lua_pop(L1, 1);
        if (type > LUA_TTHREAD) return true;
    }
    return false;
}

// Inspections of another thread in progress. When an error unwinds one the
// count stays up, which only makes BeingInspected look harder.
thread_local int inspections = 0;

// Runs the library's function; while it inspects another thread, that
// thread is not resumed (see BeingInspected).
int inspect(lua_State* L, lua_State* L1) {
    if (L1 == L) return CallOriginal(L);
    ++inspections;
    const int n = CallOriginal(L);
    --inspections;
    return n;
}

// debug.getlocal([thread,] level, n) and debug.setlocal([thread,] level, n,
// value) with `values` arguments after the thread: the frames `hidden`
// picks answer as for a local that does not exist.
int local(lua_State* L, int values, bool (*hidden)(lua_State*, lua_Debug*)) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    if (negative(L, arg + 1)) return luaL_argerror(L, arg + 1, "level out of range");
    lua_Debug ar;
    if (lua_gettop(L) >= arg + values && lua_isnumber(L, arg + 2) && frame(L, L1, arg, &ar) &&
        hidden(L1, &ar)) {
        lua_pushnil(L);
        return 1;
    }
    return inspect(L, L1);
}

// A loading frame shows no temporaries.
int getlocal(lua_State* L) { return local(L, 2, parsing); }

// A C function's temporaries are what it works on (table.sort's table,
// gsub's buffer, the parser's prototype); overwritten, they crash it or are
// freed while in use.
int setlocal(lua_State* L) { return local(L, 3, cframe); }

// debug.getinfo([thread,] level, what): an option string starting with '>'
// makes lua_getinfo pop a function from a stack that has none there.
int getinfo(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    luaL_optstring(L, arg + 2, "");  // the library checks the options' type first
    if (negative(L, arg + 1)) {
        lua_pushnil(L);  // as for a level past the stack
        return 1;
    }
    lua_Debug ar;
    if (lua_type(L, arg + 2) == LUA_TSTRING && *lua_tostring(L, arg + 2) == '>' &&
        frame(L, L1, arg, &ar))
        return luaL_argerror(L, arg + 2, "invalid option");
    return inspect(L, L1);
}

// debug.traceback([thread,] [message [, level]]): from a negative level, as
// from a level past the stack, there is nothing to show.
int traceback(lua_State* L) {
    int arg;
    lua_State* L1 = thread(L, &arg);
    if (negative(L, arg + 2)) {
        lua_pushinteger(L, 1 << 20);  // beyond the deepest stack Lua allows
        lua_replace(L, arg + 2);
    }
    return inspect(L, L1);
}

// The library's own userdata (files, loaded C libraries) are known by their
// metatables; the library's C functions trust that a userdata with one of
// them holds what the library put there. `index` is absolute.
bool librarymetatable(lua_State* L, int index) {
    for (const char* name : {"FILE*", "_LOADLIB"}) {
        lua_getfield(L, LUA_REGISTRYINDEX, name);
        const bool same = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (same) return true;
    }
    return false;
}

bool libraryobject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    const bool is = librarymetatable(L, lua_gettop(L));
    lua_pop(L, 1);
    return is;
}

// A C function's environment and a file's are the io library's state (the
// standard files, and the function that closes each file); changed or
// written into, io functions read a FILE* from whatever is there.
bool libraryenv(lua_State* L, int index) {
    return lua_iscfunction(L, index) || libraryobject(L, index);
}

// debug.getfenv(o): such an environment reads as none, as for a number.
int getfenv(lua_State* L) {
    if (lua_gettop(L) >= 1 && libraryenv(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    return CallOriginal(L);
}

// debug.setfenv(o, table)
int setfenv(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE && libraryenv(L, 1))
        return luaL_error(L, LUA_QL("setfenv") " cannot change environment of given object");
    return CallOriginal(L);
}

// debug.setmetatable(o, table): no userdata gets or loses a library
// metatable, so one always marks what the library made.
int setmetatable(lua_State* L) {
    const int t = lua_type(L, 2);
    const bool userdata = lua_type(L, 1) == LUA_TUSERDATA || lua_type(L, 1) == LUA_TLIGHTUSERDATA;
    if ((t == LUA_TNIL || t == LUA_TTABLE) && userdata &&
        (libraryobject(L, 1) || (t == LUA_TTABLE && librarymetatable(L, 2))))
        return luaL_error(L, "cannot change a protected metatable");
    return CallOriginal(L);
}

// A frame of one of the functions above with `co` as its first argument.
bool inspects(lua_State* T, lua_Debug* ar, const void* co) {
    lua_getinfo(T, "f", ar);
    const lua_CFunction fn = lua_tocfunction(T, -1);
    lua_pop(T, 1);
    if (fn != getlocal && fn != setlocal && fn != getinfo && fn != traceback) return false;
    if (lua_getlocal(T, ar, 1) == nullptr) return false;
    const bool same = lua_tothread(T, -1) == co;
    lua_pop(T, 1);
    return same;
}

const luaL_Reg kFixes[] = {
    {"getlocal", getlocal}, {"setlocal", setlocal}, {"getinfo", getinfo},
    {"traceback", traceback}, {"getfenv", getfenv}, {"setfenv", setfenv},
    {"setmetatable", setmetatable}, {nullptr, nullptr},
};

}  // namespace

bool BeingInspected(lua_State* L, lua_State* thread) {
    return inspections != 0 && AnyRunningFrame(L, inspects, thread);
}

void OpenDebugFixes(lua_State* L) { Mend(L, "debug", kFixes); }
