/* A C module as require finds one: it links no Lua of its own and takes
   Lua's C API from the program that loads it. */
#include <lauxlib.h>
#include <lua.h>

static int twice(lua_State *L) {
  lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
  return 1;
}

/* A fault of a C module's own, which takes its process with it. */
static int crash(lua_State *L) {
  volatile int *nowhere = (volatile int *)(lua_touserdata(L, 1));
  return *nowhere;
}

static const luaL_Reg functions[] = {{"twice", twice}, {"crash", crash}, {NULL, NULL}};

int luaopen_c_module(lua_State *L) {
  luaL_register(L, "c_module", functions);
  return 1;
}
