#include "RunningThreads.h"

namespace {

// Each resume in progress on this thread, innermost first.
thread_local TResumeLink* innermost = nullptr;

// The last value of the frame at `level` below the next frame's function,
// pushed on T; false when there is none.
bool lastvalue(lua_State* T, lua_Debug* ar) {
    int n = 0;
    while (lua_getlocal(T, ar, n + 1) != nullptr) {
        lua_pop(T, 1);
        ++n;
    }
    return n > 0 && lua_getlocal(T, ar, n) != nullptr;
}

}  // namespace

TResumeLink::TResumeLink(lua_State* t, lua_State* r) : thread(t), resumer(r), outer(innermost) {
    innermost = this;
}

TResumeLink::~TResumeLink() { innermost = outer; }

bool AnyRunningFrame(lua_State* L, FrameTest test, const void* target) {
    for (lua_State* T = L; T != nullptr;) {
        // The tests push a few values on T, whose innermost frame is always
        // a C function's (the fix asking, or the resume that T waits in),
        // and a C function has LUA_MINSTACK free slots from its call.
        lua_Debug ar;
        for (int level = 0; lua_getstack(T, level, &ar); ++level)
            if (test(T, level, &ar, target)) return true;
        const TResumeLink* link = innermost;
        while (link != nullptr && link->thread != T) link = link->outer;
        T = link != nullptr ? link->resumer : nullptr;
    }
    return false;
}

bool HookRunsAbove(lua_State* T, int level) {
    lua_Debug frame;
    if (level == 0 || !lua_getstack(T, level, &frame) || !lastvalue(T, &frame)) return false;
    // The table of hooks is the registry's under a light userdata key; the
    // hook may have removed itself since it was called.
    bool hook = false;
    if (lua_istable(T, -1)) {
        for (lua_pushnil(T); !hook && lua_next(T, LUA_REGISTRYINDEX); lua_pop(T, 1))
            hook = lua_type(T, -2) == LUA_TLIGHTUSERDATA && lua_rawequal(T, -1, -3);
        if (hook) lua_pop(T, 1);  // the key the loop stopped at
    }
    lua_pop(T, 1);
    return hook;
}
