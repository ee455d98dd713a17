#include "FixRegistration.h"

extern "C" {
#include <lualib.h>
}

#include <atomic>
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
// registers the same lists every time) as the first run opens them, then
// only read. Globals, since the library calls luaL_register with nothing of
// ours. While a run learns, other runs wait to open theirs.
std::vector<Fixed> made;
std::atomic<bool> learnt{false};
std::mutex learner;
// The lists to put in place on this OS thread, and whether its run learns.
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

void FixLibraries(const TFix* const* lists) {
    if (lists != nullptr && !learnt.load(std::memory_order_acquire)) {
        learner.lock();  // until FixLibrariesDone, even past a long jump out of the libraries
        learning = !learnt.load(std::memory_order_relaxed);
        if (!learning) learner.unlock();
    }
    fixing = lists;
}

bool FixLibrariesDone(lua_State* opened, void (*note)(lua_State*)) {
    fixing = nullptr;
    if (!learning) return true;
    learning = false;
    const bool whole = opened != nullptr && !lost;
    if (whole) {
        note(opened);
        learnt.store(true, std::memory_order_release);
    } else {
        made.clear();  // learnt again by a later run
    }
    lost = false;
    learner.unlock();
    return whole || opened == nullptr;
}
