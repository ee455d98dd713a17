// The string library's pattern matching.
#include "Mend.h"

#include <cstddef>

namespace {

// The matcher recurses once per quantifier and capture bracket with no
// limit, so a long pattern of them overflows the C stack. Counting those
// characters bounds the depth from above; at the bound the matcher needs
// about 320 KiB of stack. Later Lua versions raise the same error.
constexpr std::size_t kMaxPatternDepth = 4000;

int checkpattern(lua_State* L) {
    std::size_t len = 0;
    const char* p = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    if (len <= kMaxPatternDepth) return CallOriginal(L);  // too short to go deeper
    std::size_t depth = 0;
    for (std::size_t i = 0; i < len; ++i) {
        switch (p[i]) {
            case '?': case '*': case '+': case '-': case '(': case ')': ++depth;
        }
    }
    if (depth > kMaxPatternDepth) return luaL_error(L, "pattern too complex");
    return CallOriginal(L);
}

int find(lua_State* L) {
    if (lua_toboolean(L, 4)) return CallOriginal(L);  // plain: no matcher
    return checkpattern(L);
}

// Every name the matcher is reachable under: gfind is 5.1's own alias of
// gmatch, and strings reach this table through their metatable's __index.
const luaL_Reg kFixes[] = {
    {"find", find},          {"match", checkpattern}, {"gmatch", checkpattern},
    {"gfind", checkpattern}, {"gsub", checkpattern},  {nullptr, nullptr},
};

}  // namespace

void OpenStringFixes(lua_State* L) { Mend(L, "string", kFixes); }
