#pragma once

// Narrow mends of Lua 5.1.5 faults that a script can reach to crash the
// program. Each keeps the documented behaviour of what it guards and raises
// errors in Lua's own style; call it right after luaL_openlibs.

struct lua_State;

void OpenLibraryFixes(lua_State* L);
