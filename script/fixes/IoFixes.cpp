// The io library.
#include "IoFixes.h"

#include "FixLists.h"
#include "RunningThreads.h"

extern "C" {
#include <lualib.h>
}

#include <cstring>

namespace {

// The io library keeps its state in environments: the standard files, and
// the function that closes each kind of file (fopen's, popen's, and the
// standard files' which does not close). Changed or written into, io
// functions read a FILE* from whatever is there. Such a table, and only
// such, holds one of those three functions as its __close; no script can
// reach them to make another. Noted once per process (NoteIoState).
lua_CFunction closers[3];

bool iostate(lua_State* L, int index) {
    if (!lua_istable(L, index)) return false;
    lua_getfield(L, index, "__close");
    const lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (f == nullptr) return false;
    for (const auto& closer : closers)
        if (f == closer) return true;
    return false;
}

}  // namespace

bool HoldsIoState(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (!lua_iscfunction(L, index) && type != LUA_TUSERDATA) return false;
    lua_getfenv(L, index);
    const bool is = iostate(L, -1);
    lua_pop(L, 1);
    return is;
}

void NoteIoState(lua_State* L) {
    lua_getglobal(L, LUA_IOLIBNAME);
    const char* const owners[] = {"open", "popen", "stdout"};
    for (int i = 0; i < 3; ++i) {
        lua_getfield(L, -1, owners[i]);
        lua_getfenv(L, -1);
        lua_getfield(L, -1, "__close");
        closers[i] = lua_tocfunction(L, -1);
        lua_pop(L, 3);
    }
    lua_pop(L, 1);
}

namespace {

TLibraryFunction libraryOpen, libraryClose, libraryFileClose;
// The library's functions that read from a FILE* across allocations, where
// a finalizer may run: file:read and io.read (noted, not fixed).
TLibraryFunction libraryFileRead, libraryIoRead;

// io.open hands its mode to fopen, and glibc reads a file opened read-only
// with an "m" among the six characters after the first through mmap: a
// file that another process then truncates ends the program with SIGBUS.
// Exactly such modes raise the error later Lua versions raise for modes
// they do not know; every other mode goes to fopen as before.
bool mapped(const char* mode) {
    if (*mode != 'r') return false;
    bool m = false, plus = false;
    for (int i = 1; i < 7 && mode[i] != '\0'; ++i) {
        m = m || mode[i] == 'm';
        plus = plus || mode[i] == '+';
    }
    return m && !plus;
}

int open(lua_State* L) {
    luaL_checkstring(L, 1);  // the library checks the name first
    luaL_argcheck(L, !mapped(luaL_optstring(L, 2, "r")), 2, "invalid mode");
    return libraryOpen(L);
}

// A frame reads `box` when it is file:read or io.read with the file among
// its values, or a lines iterator (a C closure over the file and a flag),
// at work rather than at its call or return hook.
bool reading(lua_State* T, lua_Debug* ar, const void* box) {
    lua_getinfo(T, "f", ar);
    const lua_CFunction fn = lua_tocfunction(T, -1);
    bool found = false;
    if (fn != nullptr && (fn == libraryFileRead.Get() || fn == libraryIoRead.Get())) {
        for (int i = 1; !found && lua_getlocal(T, ar, i); ++i) {
            found = lua_touserdata(T, -1) == box;
            lua_pop(T, 1);
        }
    } else if (fn != nullptr && lua_getupvalue(T, -1, 1) != nullptr) {
        const bool file = lua_touserdata(T, -1) == box;
        lua_pop(T, 1);
        if (file && lua_getupvalue(T, -1, 2) != nullptr) {
            found = lua_isboolean(T, -1);
            lua_pop(T, 1);
        }
    }
    lua_pop(T, 1);
    return found;
}

bool reads(lua_State* T, int level, lua_Debug* ar, const void* box) {
    return reading(T, ar, box) && !HookRunsAbove(T, level);
}

// Whether a function is in the middle of reading the file at `file`, on the
// running thread or any thread that resumed it.
bool BeingRead(lua_State* L, int file) {
    const void* box = lua_touserdata(L, file);
    return box != nullptr && AnyRunningFrame(L, reads, box);
}

// io.close([file]) and file:close(): a finalizer that closes a file in the
// middle of a read would free the FILE* the read goes on with. Refused
// with an error, which leaves the finalizer and fails the read instead.
int closed(lua_State* L, const TLibraryFunction& library) {
    if (lua_isnone(L, 1)) lua_rawgeti(L, LUA_ENVIRONINDEX, 2);  // the default output
    else lua_pushvalue(L, 1);
    const bool busy = BeingRead(L, lua_gettop(L));
    lua_pop(L, 1);
    if (busy) return luaL_error(L, "attempt to close a file that is being read");
    return library(L);
}

int close(lua_State* L) { return closed(L, libraryClose); }
int fileclose(lua_State* L) { return closed(L, libraryFileClose); }

}  // namespace

extern const TFix kIoFixes[] = {
    {"io", "open", open, &libraryOpen},
    {"io", "close", close, &libraryClose},
    {"io", "read", nullptr, &libraryIoRead},
    {LUA_FILEHANDLE, "close", fileclose, &libraryFileClose},
    {LUA_FILEHANDLE, "read", nullptr, &libraryFileRead},
    {nullptr, nullptr, nullptr, nullptr},
};
