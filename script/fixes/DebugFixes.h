#pragma once

extern "C" {
#include <lua.h>
}

// Whether debug.getinfo, getlocal, setlocal or traceback is in the middle
// of inspecting `thread`, on L or a thread that resumed it: a finalizer that
// runs then and resumes the thread would move the frames being read.
bool BeingInspected(lua_State* L, lua_State* thread);
