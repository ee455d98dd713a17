// The string library's pattern matching.
#include "Fixes.h"

#include <cstring>

namespace {

TLibraryFunction libraryFind, libraryMatch, libraryGmatch, libraryGsub;

// The matcher recurses once for each quantified item (x? x* x+ x-) and
// each capture bracket it passes, and loops for the rest, with no limit:
// a long run of quantified items overflows the C stack (104,688 'a?' items
// did on 8 MiB). Past this depth, about 320 KiB of stack, patterns raise
// the error later Lua versions raise.
constexpr int kMaxPatternDepth = 4000;
// A path through the pattern opens at most 32 captures (more is an error)
// and closes no more than it opened.
constexpr int kMaxCaptureDepth = 2 * 32;

// Where the item at p ends, as the matcher reads it; null where the matcher
// raises its own error first.
const char* itemend(const char* p) {
    if (*p == '%') return p[1] != '\0' ? p + 2 : nullptr;
    if (*p != '[') return p + 1;
    ++p;
    if (*p == '^') ++p;
    do {  // the first character is a member, even ']'
        if (*p == '\0') return nullptr;
        if (*p++ == '%' && *p != '\0') ++p;
    } while (*p != ']');
    return p + 1;
}

// The deepest the matcher can recurse on pattern p, read as it reads it:
// up to the first NUL, with %b, %f and back references matched in a loop.
int depth(const char* p) {
    int items = 0, captures = 0;
    while (*p != '\0') {
        if (*p == '(' || *p == ')') {
            ++captures;
            p += (p[0] == '(' && p[1] == ')') ? 2 : 1;
            continue;
        }
        if (*p == '%' && p[1] == 'b') {
            if (p[2] == '\0' || p[3] == '\0') break;
            p += 4;
            continue;
        }
        if (*p == '%' && p[1] == 'f') {
            p = itemend(p + 2);
            if (p == nullptr) break;
            continue;
        }
        const char* end = itemend(p);
        if (end == nullptr) break;
        if (*end == '?' || *end == '*' || *end == '+' || *end == '-') {
            ++items;
            ++end;
        }
        p = end;
    }
    return items + (captures < kMaxCaptureDepth ? captures : kMaxCaptureDepth);
}

// Patterns from argument 2, as the library takes them; anything else goes
// to the library, which raises its own error.
int matched(lua_State* L, const TLibraryFunction& library, bool anchors) {
    const char* p = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (p != nullptr && anchors && *p == '^') ++p;
    if (p != nullptr && depth(p) > kMaxPatternDepth) return luaL_error(L, "pattern too complex");
    return library(L);
}

int find(lua_State* L) {
    // A plain search, asked for or without special characters, runs no matcher.
    const char* p = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (p != nullptr && (lua_toboolean(L, 4) || std::strpbrk(p, "^$*+?.([%-") == nullptr))
        return libraryFind(L);
    return matched(L, libraryFind, true);
}

int match(lua_State* L) { return matched(L, libraryMatch, true); }
int gsub(lua_State* L) { return matched(L, libraryGsub, true); }
// The iterator matches later; its pattern is refused when it is made.
int gmatch(lua_State* L) { return matched(L, libraryGmatch, false); }

}  // namespace

// gfind is 5.1's own alias of gmatch, the same function, and so the same fix.
extern const TFix kStringFixes[] = {
    {"string", "find", find, &libraryFind},
    {"string", "match", match, &libraryMatch},
    {"string", "gmatch", gmatch, &libraryGmatch},
    {"string", "gsub", gsub, &libraryGsub},
    {nullptr, nullptr, nullptr, nullptr},
};
