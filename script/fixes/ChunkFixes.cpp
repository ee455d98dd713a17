// Loading chunks: load, loadstring, loadfile, dofile and require.
#include "FixLists.h"

#include <cstddef>

namespace {

// Lua 5.1.5's lexer breaks on chunks of more than 2^30 bytes: a long
// bracket with that many '=' overflows its buffer arithmetic, and at 2^31
// lines it reports "chunk has too many lines" with a token it never read,
// which can crash. A chunk that has supplied 1 GiB of source therefore
// ends in a load error; below that every chunk loads exactly as before.
constexpr std::size_t kMaxSource = std::size_t{1} << 30;

struct Counted {
    lua_Reader reader;
    void* data;
    const char* name;
    std::size_t total = 0;
    int calls = 0;
    int kept = 0;  // the stack slot that keeps the name, if any
};

// The parser makes the chunk's name a string after it has the first piece
// and before it keeps that string anywhere; when the first piece was
// empty it calls the reader again in between, and a reader that collects
// garbage (load(function() collectgarbage() end)) frees the name, which
// the new function's source then points at. After an empty first piece
// the same string is therefore made here, before the parser makes it, and
// kept on the stack until that next call returns: made in that call, it
// would itself collect garbage before it is kept. A frame too full for it
// is loadstring's or loadfile's with thousands of arguments, whose readers
// collect nothing.
const char* countedread(lua_State* L, void* ud, std::size_t* size) {
    auto* c = static_cast<Counted*>(ud);
    const char* piece = c->reader(L, c->data, size);
    ++c->calls;
    if (c->calls == 1 && (piece == nullptr || *size == 0) && lua_checkstack(L, 1)) {
        lua_pushstring(L, c->name);
        c->kept = lua_gettop(L);
    } else if (c->calls == 2 && c->kept != 0) {
        lua_remove(L, c->kept);  // what the reader left stays as it left it
    }
    if (piece != nullptr) {
        if (*size > kMaxSource - c->total) luaL_error(L, "chunk has more than 1 GiB of source");
        c->total += *size;
    }
    return piece;
}

}  // namespace

extern "C" int __real_lua_load(lua_State*, lua_Reader, void*, const char*);

// Every way of loading a chunk ends in lua_load, and the linker sends each
// call of it here (--wrap), the library's own included, so the library's
// lua_load gets a reader that counts.
extern "C" int __wrap_lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
    Counted counted{reader, data, chunkname != nullptr ? chunkname : "?"};  // the library's default
    return __real_lua_load(L, countedread, &counted, chunkname);
}
