#include "Fix.h"

extern "C" {
#include <lualib.h>
}

#include <cstring>
#include <memory>
#include <vector>

namespace {

thread_local const TFix* const* fixing = nullptr;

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
struct Fixed {
    const luaL_Reg* library;
    const TFix* const* lists;
    std::unique_ptr<luaL_Reg[]> entries;  // null where nothing is fixed
};

const luaL_Reg* fixedlist(lua_State* L, const char* libname, const luaL_Reg* l) {
    thread_local std::vector<Fixed> made;
    for (const Fixed& m : made)
        if (m.library == l && m.lists == fixing) return m.entries ? m.entries.get() : l;
    const char* table = tablename(L, libname);
    std::size_t n = 0;
    while (l[n].name != nullptr) ++n;
    auto entries = std::make_unique<luaL_Reg[]>(n + 1);
    bool any = false;
    for (std::size_t i = 0; i <= n; ++i) {
        const lua_CFunction fix = table != nullptr && i < n ? fixfor(fixing, table, l[i]) : nullptr;
        any = any || fix != nullptr;
        entries[i] = {l[i].name, fix != nullptr ? fix : l[i].func};
    }
    made.push_back({l, fixing, any ? std::move(entries) : nullptr});
    return any ? made.back().entries.get() : l;
}

}  // namespace

extern "C" void __real_luaL_register(lua_State*, const char*, const luaL_Reg*);

// Every library registers its functions through luaL_register, and the
// linker sends each of those calls here (--wrap); with no fixes on, this
// only passes the call on.
extern "C" void __wrap_luaL_register(lua_State* L, const char* libname, const luaL_Reg* l) {
    __real_luaL_register(L, libname, fixing != nullptr ? fixedlist(L, libname, l) : l);
}

void FixLibraries(const TFix* const* lists) { fixing = lists; }
