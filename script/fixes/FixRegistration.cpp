#include "FixRegistration.h"

extern "C" {
#include <lualib.h>
}

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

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

// A library's list with the fixes in place; null where nothing is fixed.
struct Fixed {
    const luaL_Reg* library;
    std::unique_ptr<luaL_Reg[]> entries;
};

// Every list the libraries register, learnt once per process (the library
// registers the same lists every time), then only read. Globals, since the
// library calls luaL_register with nothing of ours.
std::vector<Fixed> made;
std::once_flag learnt;
// The lists to put in place on this OS thread, and whether they are being
// learnt.
thread_local const TFix* const* fixing = nullptr;
thread_local bool learning = false;

bool lost = false;  // an allocation failed while learning

void learn(lua_State* L, const char* libname, const luaL_Reg* l) try {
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
    made.push_back({l, any ? std::move(entries) : nullptr});
} catch (const std::bad_alloc&) {
    lost = true;  // not thrown through the library's C frames
}

const luaL_Reg* fixedlist(const luaL_Reg* l) {
    for (const Fixed& m : made)
        if (m.library == l) return m.entries ? m.entries.get() : l;
    return l;
}

}  // namespace

extern "C" void __real_luaL_register(lua_State*, const char*, const luaL_Reg*);

// Every library registers its functions through luaL_register, and the
// linker sends each of those calls here (--wrap); with no fixes on, this
// only passes the call on.
extern "C" void __wrap_luaL_register(lua_State* L, const char* libname, const luaL_Reg* l) {
    if (fixing != nullptr) {
        if (learning) learn(L, libname, l);
        l = fixedlist(l);
    }
    __real_luaL_register(L, libname, l);
}

bool FixLibraries(const TFix* const* lists, void (*note)(lua_State*)) {
    fixing = nullptr;
    if (lists == nullptr) return true;
    try {
        std::call_once(learnt, [lists, note] {
            lua_State* L = luaL_newstate();
            if (L == nullptr) throw std::bad_alloc();  // learnt by a later run
            fixing = lists;
            learning = true;
            const int failed = lua_cpcall(L, [](lua_State* S) { return luaL_openlibs(S), 0; }, nullptr);
            learning = false;
            fixing = nullptr;
            if (failed == 0 && !lost) note(L);
            lua_close(L);
            if (failed != 0 || lost) {
                made.clear();
                lost = false;
                throw std::bad_alloc();
            }
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    fixing = lists;
    return true;
}
