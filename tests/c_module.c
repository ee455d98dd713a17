/* A C module as require finds one: it links no Lua of its own and takes
   Lua's C API from the program that loads it. */
#include <lauxlib.h>
#include <lua.h>

static int twice(lua_State *L) {
  lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
  return 1;
}

static const luaL_Reg functions[] = {{"twice", twice}, {NULL, NULL}};

int luaopen_c_module(lua_State *L) {
  luaL_register(L, "c_module", functions);
  return 1;
}
