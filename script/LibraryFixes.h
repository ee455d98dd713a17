#pragma once

// Narrow mends of Lua 5.1.5 faults that a script can reach to crash the
// program. Each keeps the documented behaviour of what it guards and raises
// errors in Lua's own style; a script that does not reach a fault sees the
// library exactly as it is.

// While on, the libraries that luaL_openlibs opens on this thread carry
// the mends. Turn them on just before and off just after, whatever
// happened in between.
struct lua_State;

void MendLibrariesOpened(bool on);

// Notes what the mends must know of the libraries, from a state whose
// libraries have just opened with the mends on, before any script runs.
void NoteOpenedLibraries(lua_State* L);
