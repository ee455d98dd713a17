#include "LibraryFixes.h"

#include "fixes/Mend.h"

extern "C" {
#include <lua.h>
}

void OpenLibraryFixes(lua_State* L) {
    OpenBaseFixes(L);
    OpenChunkFixes(L);
    OpenStringFixes(L);
    OpenIoFixes(L);
    OpenDebugFixes(L);
    OpenCoroutineFixes(L);
}

int CallOriginal(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1))(L); }

void Mend(lua_State* L, const char* table, const luaL_Reg* fixes) {
    lua_getglobal(L, table);
    MendTable(L, -1, fixes);
    lua_pop(L, 1);
}

void MendTable(lua_State* L, int index, const luaL_Reg* fixes) {
    lua_pushvalue(L, index);
    for (; fixes->name != nullptr; ++fixes) {
        lua_getfield(L, -1, fixes->name);
        // The library's function runs in the fix's frame, so the fix takes
        // its environment too: the io library keeps its state there, and
        // every file it makes gets it.
        lua_getfenv(L, -1);
        lua_insert(L, -2);
        lua_pushcclosure(L, fixes->func, 1);
        lua_insert(L, -2);
        lua_setfenv(L, -2);
        lua_setfield(L, -2, fixes->name);
    }
    lua_pop(L, 1);
}
