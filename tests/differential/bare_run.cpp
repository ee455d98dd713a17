// The bare sequence of C API calls, with no mend: what a script sees on
// Debian's Lua with nothing of ours in between.
#include "runner.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#ifdef LUAFORM_LUA_STATIC
// Lua built in has its own lua_load and luaL_register renamed for the
// mends; here nothing stands in front of them.
extern "C" int luaform_library_lua_load(lua_State*, lua_Reader, void*, const char*);
extern "C" int lua_load(lua_State* L, lua_Reader reader, void* data, const char* name) {
    return luaform_library_lua_load(L, reader, data, name);
}
extern "C" void luaform_library_luaL_register(lua_State*, const char*, const luaL_Reg*);
extern "C" void luaL_register(lua_State* L, const char* name, const luaL_Reg* l) {
    luaform_library_luaL_register(L, name, l);
}
#endif

namespace {

void run(const char* text, double values[2]) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, text) == 0) lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_getfield(L, LUA_GLOBALSINDEX, "c2");
    values[0] = static_cast<float>(lua_tonumber(L, -1));
    lua_getfield(L, LUA_GLOBALSINDEX, "a");
    values[1] = static_cast<float>(lua_tonumber(L, -1));
    lua_close(L);
}

}  // namespace

int main(int argc, char** argv) { return differential::Main(argc, argv, run); }
