#pragma once

extern "C" {
#include <lua.h>
}

// Notes which functions close files, from a state whose io library has just
// opened and that no script has touched; the same in every state.
void NoteIoState(lua_State* L);

// Whether the C function or userdata at `index` has the io library's state
// as its environment: the standard files, and the function that closes
// each kind of file, which io functions trust.
bool HoldsIoState(lua_State* L, int index);
