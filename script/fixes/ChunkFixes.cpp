// Loading chunks: load, loadstring, loadfile, dofile and require.
#include "Fixes.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Lua 5.1.5's lexer breaks on chunks of more than 2^30 bytes: a long
// bracket with that many '=' overflows its buffer arithmetic, and at 2^31
// lines it reports "chunk has too many lines" with a token it never read,
// which can crash. A chunk that has supplied 1 GiB of source therefore
// ends in a load error; below that every chunk loads exactly as before.
constexpr std::size_t kMaxSource = std::size_t{1} << 30;

using Load = int (*)(lua_State*, lua_Reader, void*, const char*);

struct Counted {
    lua_Reader reader;
    void* data;
    const char* name;
    std::size_t total = 0;
    int calls = 0;
    bool firstEmpty = false;
};

// The parser makes the chunk's name a string after it has the first piece
// and before it keeps that string anywhere; when the first piece was
// empty it calls the reader again in between, and a reader that collects
// garbage (load(function() collectgarbage() end)) frees the name, which
// the new function's source then points at. For that one call the same
// string is kept on the stack. A frame too full for it is loadstring's or
// loadfile's with thousands of arguments, whose readers collect nothing.
const char* countedread(lua_State* L, void* ud, std::size_t* size) {
    auto* c = static_cast<Counted*>(ud);
    const bool keep = ++c->calls == 2 && c->firstEmpty && lua_checkstack(L, 1);
    if (keep) lua_pushstring(L, c->name);
    const char* piece = c->reader(L, c->data, size);
    if (keep) lua_pop(L, 1);  // a reader leaves the stack as it found it
    if (c->calls == 1) c->firstEmpty = piece == nullptr || *size == 0;
    if (piece != nullptr) {
        if (*size > kMaxSource - c->total) luaL_error(L, "chunk has more than 1 GiB of source");
        c->total += *size;
    }
    return piece;
}

}  // namespace

#ifdef LUAFORM_LUA_STATIC
// Lua built in with its own lua_load renamed (the sanitizer builds).
extern "C" int luaform_library_lua_load(lua_State*, lua_Reader, void*, const char*);

namespace {
Load library() { return luaform_library_lua_load; }
}  // namespace
#else
namespace {
Load library() {
    static const Load load = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "lua_load"));
    if (load == nullptr) std::abort();  // a static Lua not built for this file
    return load;
}
}  // namespace
#endif

// Every way of loading a chunk ends in lua_load, and the library calls it
// through its own symbol table, so this definition stands in front of all
// of them and hands the library's lua_load a reader that counts.
extern "C" int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
    Counted counted{reader, data, chunkname != nullptr ? chunkname : "?"};  // the library's default
    return library()(L, countedread, &counted, chunkname);
}

// Resolves the library's lua_load before any script runs.
void ResolveChunkFixes() { library(); }
