// Loading chunks: load, loadstring, loadfile, dofile and require.
#include "Mend.h"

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
    std::size_t total;
};

const char* countedread(lua_State* L, void* ud, std::size_t* size) {
    auto* c = static_cast<Counted*>(ud);
    const char* piece = c->reader(L, c->data, size);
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
//
// It also keeps the chunk's name alive: the parser makes the name a string
// and reads the first piece before anything refers to that string, so a
// reader that collects garbage (load(function() collectgarbage() end))
// frees it, and the function's source then points at freed memory. The
// same string on the stack is the one the parser gets, and it stays.
extern "C" int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
    luaL_checkstack(L, 2, "too many values to load a chunk");
    lua_pushstring(L, chunkname != nullptr ? chunkname : "?");  // the library's default name
    Counted counted{reader, data, 0};
    const int status = library()(L, countedread, &counted, chunkname);
    lua_remove(L, -2);
    return status;
}

// Resolves the library's lua_load before any script runs; being called is
// also what links this file into the program.
void OpenChunkFixes(lua_State*) { library(); }
