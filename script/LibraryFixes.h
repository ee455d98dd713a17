#pragma once

// Narrow mends of standard library functions that a script can use to crash
// Lua 5.1.5. Each keeps the function's documented behaviour and its error
// messages; call it right after luaL_openlibs.

struct lua_State;

void OpenLibraryFixes(lua_State* L);
