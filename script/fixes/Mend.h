#pragma once

// What the library mends share, and one entry per library mended.

extern "C" {
#include <lauxlib.h>
}

// Replaces each table[name] (table is a global's name) with a closure of
// the fix that keeps the library's function as upvalue 1 and has its
// environment. A script cannot reach a C function's upvalues, so the fix
// cannot be bypassed.
void Mend(lua_State* L, const char* table, const luaL_Reg* fixes);

// Runs the library's function (upvalue 1) in the fix's own frame: the
// arguments, results, error messages and the place they name are exactly
// those of a direct call.
int CallOriginal(lua_State* L);

void OpenBaseFixes(lua_State* L);
void OpenChunkFixes(lua_State* L);
void OpenStringFixes(lua_State* L);
void OpenIoFixes(lua_State* L);
void OpenDebugFixes(lua_State* L);
