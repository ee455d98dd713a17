// Every fix is in place in the program as built: the libraries a run opens
// hold each fix where the library's function was, no table a script can
// reach still holds the library's function, and every caller of lua_load,
// the library's own included, reaches the chunk fix. The fixes depend on
// how the program is linked; a change there must fail here, not switch
// them off unseen.
#include "FixesSwitch.h"
#include "fixes/FixRegistration.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

// A state with the libraries opened as a run opens them.
lua_State* Opened(bool fixed) {
    lua_State* L = luaL_newstate();
    FixLibrariesOpened(fixed);
    luaL_openlibs(L);
    FixLibrariesOpened(false, L);
    return L;
}

// Pushes the table a fix names: a library, the globals, or the methods of files.
void PushTable(lua_State* L, const char* table) {
    if (std::strcmp(table, "_G") == 0) lua_pushvalue(L, LUA_GLOBALSINDEX);
    else if (std::strcmp(table, LUA_FILEHANDLE) == 0) luaL_getmetatable(L, LUA_FILEHANDLE);
    else lua_getglobal(L, table);
}

lua_CFunction Registered(lua_State* L, const TFix& fix) {
    PushTable(L, fix.table);
    lua_getfield(L, -1, fix.name);
    const lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    return f;
}

std::vector<const TFix*> AllFixes() {
    std::vector<const TFix*> all;
    for (const TFix* const* list = kLibraryFixes; *list != nullptr; ++list)
        for (const TFix* fix = *list; fix->name != nullptr; ++fix) all.push_back(fix);
    return all;
}

class FixInPlace : public testing::TestWithParam<const TFix*> {};

TEST_P(FixInPlace, WhereTheLibrarysFunctionWas) {
    const TFix& fix = *GetParam();
    lua_State* bare = Opened(false);
    lua_State* L = Opened(true);
    const lua_CFunction library = Registered(bare, fix);
    ASSERT_NE(library, nullptr) << "the library has no such function";
    const lua_CFunction expected = fix.fix != nullptr ? fix.fix : library;  // or only noted
    EXPECT_EQ(Registered(L, fix), expected);
    if (fix.library != nullptr) {
        EXPECT_EQ(fix.library->Get(), library) << "not noted";
    }
    lua_close(L);
    lua_close(bare);
}

INSTANTIATE_TEST_SUITE_P(Fixes, FixInPlace, testing::ValuesIn(AllFixes()), [](const auto& info) {
    std::string name = std::string(info.param->table) + "_" + info.param->name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// A fixed function is reachable under no other name: a table that keeps
// the library's own function would let a script go around the fix.
TEST(FixPresence, NoNameKeepsAFixedOriginal) {
    lua_State* bare = Opened(false);
    lua_State* L = Opened(true);
    std::set<lua_CFunction> replaced;
    for (const TFix* fix : AllFixes())
        if (fix->fix != nullptr) replaced.insert(Registered(bare, *fix));
    // Every table a script reaches by name, the string and file metatables
    // included.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_setfield(L, -3, " string metatable");
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setfield(L, -2, " file metatable");
    int tables = 0;
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
        const std::string table = lua_tostring(L, -2);
        if (!lua_istable(L, -1)) continue;
        ++tables;
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            if (lua_iscfunction(L, -1) && replaced.count(lua_tocfunction(L, -1)) != 0)
                ADD_FAILURE() << table << "." << lua_tostring(L, -2) << " is the library's own";
        }
    }
    EXPECT_GE(tables, 11);
    lua_close(L);
    lua_close(bare);
}

// The chunk fix keeps the chunk's name on the stack during the reader call
// that follows an empty first piece: a caller of lua_load that reached the
// library's own would see the stack as it left it.
struct Reads {
    int calls = 0;
    int tops[2] = {};
    std::string kept;
};

const char* EmptyFirst(lua_State* L, void* ud, std::size_t* size) {
    auto* r = static_cast<Reads*>(ud);
    if (r->calls < 2) r->tops[r->calls] = lua_gettop(L);
    if (r->calls++ == 1 && lua_isstring(L, -1)) r->kept = lua_tostring(L, -1);
    *size = 0;
    return "";
}

TEST(FixPresence, ChunkFixFromTheCApi) {
    lua_State* L = luaL_newstate();
    Reads r;
    EXPECT_EQ(lua_load(L, EmptyFirst, &r, "=probe"), 0);
    EXPECT_EQ(r.tops[1], r.tops[0] + 1);
    EXPECT_EQ(r.kept, "=probe");
    lua_close(L);
}

// load, in the base library, calls lua_load from inside the library.
TEST(FixPresence, ChunkFixFromTheBaseLibrary) {
    lua_State* L = Opened(true);
    const char* const script =
        "local seen, i = {}, 0"
        " load(function() i = i + 1 local n = 0 while debug.getlocal(2, n + 1) do n = n + 1 end"
        " seen[i] = n return '' end)"
        " return seen[2] - seen[1]";
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_close(L);
}

// luaL_loadbuffer, in the auxiliary library (loadstring, luaL_loadstring),
// too: a piece past the limit of source is refused before the lexer reads
// a byte of it, where the library's own lua_load stops at the first.
TEST(FixPresence, ChunkFixFromTheAuxiliaryLibrary) {
    const std::size_t size = (std::size_t{1} << 30) + 1;
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(text, MAP_FAILED);
    lua_State* L = luaL_newstate();
    EXPECT_NE(luaL_loadbuffer(L, static_cast<const char*>(text), size, "=probe"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "chunk has more than 1 GiB of source");
    lua_close(L);
    munmap(text, size);
}

}  // namespace
