// The io library.
#include "Mend.h"

#include <cstring>

namespace {

// io.open hands its mode to fopen, and glibc takes more than the modes Lua
// documents: with "m" it reads through mmap, and a file that another
// process truncates then ends the program with SIGBUS. Exactly the
// documented modes pass: r, w or a, then an optional + and an optional b.
// Later Lua versions raise the same error.
bool documented(const char* mode) {
    if (*mode != 'r' && *mode != 'w' && *mode != 'a') return false;
    ++mode;
    if (*mode == '+') ++mode;
    if (*mode == 'b') ++mode;
    return *mode == '\0';
}

int open(lua_State* L) {
    luaL_checkstring(L, 1);  // the library checks the name first
    std::size_t len = 0;
    const char* mode = luaL_optlstring(L, 2, "r", &len);
    luaL_argcheck(L, len == std::strlen(mode) && documented(mode), 2, "invalid mode");
    return CallOriginal(L);
}

const luaL_Reg kFixes[] = {{"open", open}, {nullptr, nullptr}};

}  // namespace

void OpenIoFixes(lua_State* L) { Mend(L, "io", kFixes); }
