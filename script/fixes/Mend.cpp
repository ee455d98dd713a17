#include "Mend.h"

#include <dlfcn.h>

extern "C" {
#include <lualib.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
lua_CFunction fixfor(const TFix* const* lists, const char* table, const luaL_Reg& entry) {
    for (const TFix* const* list = lists; *list != nullptr; ++list) {
        for (const TFix* fix = *list; fix->name != nullptr; ++fix) {
            if (std::strcmp(fix->table, table) == 0 && std::strcmp(fix->name, entry.name) == 0) {
                if (fix->library != nullptr) fix->library->Set(entry.func);
                return fix->fix;
            }
        }
    }
    return nullptr;
}

// A library's list with the fixes in place, made the first time the list
// is registered: the library registers the same lists every time.
struct Mended {
    const luaL_Reg* library;
    const TFix* const* lists;
    std::unique_ptr<luaL_Reg[]> entries;  // null where nothing is mended
};

const luaL_Reg* mendedlist(lua_State* L, const char* libname, const luaL_Reg* l) {
    thread_local std::vector<Mended> made;
    for (const Mended& m : made)
        if (m.library == l && m.lists == mending) return m.entries ? m.entries.get() : l;
    const char* table = tablename(L, libname);
    std::size_t n = 0;
    while (l[n].name != nullptr) ++n;
    auto entries = std::make_unique<luaL_Reg[]>(n + 1);
    bool any = false;
    for (std::size_t i = 0; i <= n; ++i) {
        const lua_CFunction fix = table != nullptr && i < n ? fixfor(mending, table, l[i]) : nullptr;
        any = any || fix != nullptr;
        entries[i] = {l[i].name, fix != nullptr ? fix : l[i].func};
    }
    made.push_back({l, mending, any ? std::move(entries) : nullptr});
    return any ? made.back().entries.get() : l;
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
    library()(L, libname, mending != nullptr ? mendedlist(L, libname, l) : l);
}

void MendLibraries(const TFix* const* lists) {
    library();  // resolved before any script runs
    mending = lists;
}
