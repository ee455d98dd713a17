// The bare sequence of C API calls, with no fix: what a script sees on
// Debian's Lua with nothing of ours in between. It links Lua without the
// script code, and so without its --wrap options.
#include "runner.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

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
