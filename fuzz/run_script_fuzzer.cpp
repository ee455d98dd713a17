// Runs arbitrary bytes as a script. Each state gets a memory budget and an
// instruction budget, so that endless or huge scripts end in a Lua error
// (which the run must survive) instead of a fuzzer timeout or OOM.
#include "ScriptRun.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kMemoryBudget = 64 << 20;
constexpr int kHookEvery = 1000;  // instructions between hook calls
constexpr int kBudget = 2000;     // hook calls before each raises

int hooks = 0;  // one state lives at a time

void Hook(lua_State* L, lua_Debug*) {
    if (++hooks > kBudget) luaL_error(L, "instruction budget spent");
}

}  // namespace

// Stands in front of the library's constructor to give each state of the
// run under test its instruction budget.
extern "C" lua_State* lua_newstate(lua_Alloc alloc, void* ud) {
    using NewState = lua_State* (*)(lua_Alloc, void*);
    static const auto library = reinterpret_cast<NewState>(dlsym(RTLD_NEXT, "lua_newstate"));
    hooks = 0;
    lua_State* L = library(alloc, ud);
    if (L) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookEvery);
    return L;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunScriptWithBudget(text.c_str(), kMemoryBudget);
    return 0;
}
