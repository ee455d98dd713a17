#include "Mend.h"

#include <dlfcn.h>

extern "C" {
#include <lualib.h>
}

#include <cstdlib>
#include <cstring>

namespace {

using Register = void (*)(lua_State*, const char*, const luaL_Reg*);

thread_local const TFix* const* mending = nullptr;

// The table a luaL_register call fills: its library's name, or for the
// unnamed table at the top, the file methods' metatable.
const char* tablename(lua_State* L, const char* libname) {
    if (libname != nullptr) return libname;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    const bool files = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    return files ? LUA_FILEHANDLE : nullptr;
}

// The fix for table.name, its library function noted; null for none.
lua_CFunction fixfor(const char* table, const luaL_Reg& entry) {
    for (const TFix* const* list = mending; *list != nullptr; ++list) {
        for (const TFix* fix = *list; fix->name != nullptr; ++fix) {
            if (std::strcmp(fix->table, table) == 0 && std::strcmp(fix->name, entry.name) == 0) {
                if (fix->library != nullptr) fix->library->Set(entry.func);
                return fix->fix;
            }
        }
    }
    return nullptr;
}

}  // namespace

#ifdef LUAFORM_LUA_STATIC
// Lua built in with its own luaL_register renamed (the sanitizer builds).
extern "C" void luaform_library_luaL_register(lua_State*, const char*, const luaL_Reg*);

namespace {
Register library() { return luaform_library_luaL_register; }
}  // namespace
#else
namespace {
Register library() {
    static const Register r = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "luaL_register"));
    if (r == nullptr) std::abort();  // a static Lua not built for this file
    return r;
}
}  // namespace
#endif

// Every library registers its functions through this symbol, so this
// definition stands in front of the library's; with no fixes on, it only
// passes the call on.
extern "C" void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l) {
    // On this frame, not the heap: an error may leave by a long jump. In
    // one call, since the library sizes a new table by the list's length.
    constexpr int kMost = 128;  // Lua 5.1's longest list has 25 entries
    luaL_Reg mended[kMost + 1];
    const char* table = mending != nullptr ? tablename(L, libname) : nullptr;
    int n = 0;
    for (; table != nullptr && n <= kMost && l[n].name != nullptr; ++n) {
        const lua_CFunction fix = n < kMost ? fixfor(table, l[n]) : nullptr;
        mended[n] = {l[n].name, fix != nullptr ? fix : l[n].func};
    }
    if (table == nullptr || n > kMost) return library()(L, libname, l);
    mended[n] = {nullptr, nullptr};
    library()(L, libname, mended);
}

void MendLibraries(const TFix* const* lists) {
    library();  // resolved before any script runs
    mending = lists;
}
