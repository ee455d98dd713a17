// The base library.
#include "FixLists.h"

#include <climits>

namespace {

// unpack computes its count in int arithmetic whose overflow check the
// compiler may drop, so unpack({}, 0, 2^31 - 1) pushes past the stack.
// The same function with the count taken in 64 bits.
int unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int i = luaL_optint(L, 2, 1);
    const int e = luaL_opt(L, luaL_checkint, 3, luaL_getn(L, 1));
    if (i > e) return 0;
    const long long n = static_cast<long long>(e) - i + 1;
    if (n >= INT_MAX || !lua_checkstack(L, static_cast<int>(n)))
        return luaL_error(L, "too many results to unpack");
    for (long long k = 0; k < n; ++k) lua_rawgeti(L, 1, static_cast<int>(i + k));
    return static_cast<int>(n);
}

}  // namespace

extern const TFix kBaseFixes[] = {
    {"_G", "unpack", unpack, nullptr},  // a whole replacement: it calls no library function
    {nullptr, nullptr, nullptr, nullptr},
};
