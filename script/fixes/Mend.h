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
// The same for the table at `index`.
void MendTable(lua_State* L, int index, const luaL_Reg* fixes);

// Runs the library's function (upvalue 1) in the fix's own frame: the
// arguments, results, error messages and the place they name are exactly
// those of a direct call.
int CallOriginal(lua_State* L);

// A finalizer can run at any allocation, in the middle of a library
// function. Two kinds of objects must not change under such a function: a
// file it is reading (closing frees the FILE* it reads from) and a thread
// it is inspecting (resuming moves the frames it looks at). These tell
// whether a function of those kinds is working on the object now, on the
// running thread or on any thread that resumed it.
bool BeingRead(lua_State* L, int file);
bool BeingInspected(lua_State* L, lua_State* thread);

// Whether `test` holds for a frame of L or of a thread that resumed it
// (through coroutine.resume or a wrapped coroutine), innermost first.
using FrameTest = bool (*)(lua_State* T, lua_Debug* ar, const void* target);
bool AnyRunningFrame(lua_State* L, FrameTest test, const void* target);

void OpenBaseFixes(lua_State* L);
void OpenChunkFixes(lua_State* L);
void OpenStringFixes(lua_State* L);
void OpenIoFixes(lua_State* L);
void OpenDebugFixes(lua_State* L);
void OpenCoroutineFixes(lua_State* L);
