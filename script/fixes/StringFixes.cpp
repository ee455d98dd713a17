// The string library's pattern matching.
#include "FixLists.h"

#include <pthread.h>

#include <cstring>

namespace {

TLibraryFunction libraryFind, libraryMatch, libraryGmatch, libraryGsub;

// The matcher recurses with no limit: once for each item quantified with
// * or - that it passes, once for each item with ? or + that matches a
// character, and once for each capture bracket, so a long run of them
// overflows the C stack (104,688 'a*' items did on 8 MiB, about 80 bytes a
// level). A pattern is refused, with the error later Lua versions raise,
// only where its deepest path could not fit in the stack that is left.
constexpr std::size_t kBytesPerLevel = 256;  // the matcher's frames, with room to spare
constexpr std::size_t kReserve = std::size_t{256} << 10;  // for what runs on after the match
// A path through the pattern opens at most 32 captures (more is an error)
// and closes no more than it opened.
constexpr std::size_t kMaxCaptureDepth = 2 * 32;

// The lowest address of this thread's stack, once per thread.
const char* stacklimit() {
    pthread_attr_t attr;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return static_cast<const char*>(low);
}

// How many levels the matcher may nest from here.
std::size_t levelsleft() {
    thread_local const char* const low = stacklimit();
    const char here = 0;
    if (low == nullptr || &here < low + kReserve) return 4000;  // unknown: a depth any stack takes
    return static_cast<std::size_t>(&here - low - kReserve) / kBytesPerLevel;
}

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

// The deepest the matcher can recurse on pattern p against a subject of
// `length` bytes, read as the matcher reads it: up to the first NUL, with
// %b, %f and back references matched in a loop.
std::size_t depth(const char* p, std::size_t length) {
    std::size_t always = 0, consuming = 0, captures = 0;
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
            if (p[2] != '[') break;  // the library's error
            p = itemend(p + 2);
            if (p == nullptr) break;
            continue;
        }
        const char* end = itemend(p);
        if (end == nullptr) break;
        if (*end == '*' || *end == '-') ++always, ++end;
        else if (*end == '?' || *end == '+') ++consuming, ++end;
        p = end;
    }
    return always + (consuming < length ? consuming : length) +
           (captures < kMaxCaptureDepth ? captures : kMaxCaptureDepth);
}

// Patterns from argument 2 against the subject in argument 1, as the
// library takes them; anything else goes to the library, which raises its
// own error.
int matched(lua_State* L, const TLibraryFunction& library, bool anchors) {
    const char* p = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (p != nullptr) {
        // A number as the subject reads as at most 32 characters.
        const std::size_t length = lua_type(L, 1) == LUA_TSTRING ? lua_objlen(L, 1) : 32;
        if (anchors && *p == '^') ++p;
        if (depth(p, length) > levelsleft()) return luaL_error(L, "pattern too complex");
    }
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
