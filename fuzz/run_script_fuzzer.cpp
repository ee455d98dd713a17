// Runs arbitrary bytes as a script. The harness gives each state a memory
// cap and an instruction budget, so that endless or huge scripts end in a
// Lua error (which the run must survive) instead of a fuzzer timeout.
#include "ScriptRun.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kMemoryCap = 64 << 20;
constexpr int kHookEvery = 1000;          // instructions between hook calls
constexpr int kBudget = 2000;             // hook calls before each raises

struct Budget {
    std::size_t used = 0;
    int hooks = 0;
};

Budget budget;  // one state lives at a time

void* Alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* b = static_cast<Budget*>(ud);
    if (nsize == 0) {
        b->used -= osize;
        std::free(ptr);
        return nullptr;
    }
    if (nsize > osize && b->used - osize + nsize > kMemoryCap) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p) b->used = b->used - osize + nsize;
    return p;
}

void Hook(lua_State* L, lua_Debug*) {
    if (++budget.hooks > kBudget) luaL_error(L, "instruction budget spent");
}

}  // namespace

// Takes the place of the library's constructor for the run under test.
extern "C" lua_State* luaL_newstate() {
    budget = Budget{};
    lua_State* L = lua_newstate(Alloc, &budget);
    if (L) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookEvery);
    return L;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunScript(text.c_str());
    return 0;
}
