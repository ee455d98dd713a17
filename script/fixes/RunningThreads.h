#pragma once

// The frames of the threads that run now: the running one and each thread
// that resumed it, through coroutine.resume or a wrapped coroutine. The
// guards that keep a finalizer from pulling an object out from under a
// library function look for that function here.

extern "C" {
#include <lua.h>
}

// Around a lua_resume of `thread` by `resumer`; lives in the frame of the
// call that resumes, which lua_resume never unwinds.
class TResumeLink {
public:
    TResumeLink(lua_State* thread, lua_State* resumer);
    ~TResumeLink();
    TResumeLink(const TResumeLink&) = delete;
    TResumeLink& operator=(const TResumeLink&) = delete;

    lua_State* const thread;
    lua_State* const resumer;
    TResumeLink* const outer;
};

// Whether `test` holds for a frame of L or of a thread that resumed it,
// innermost first; `level` counts on the frame's own thread.
using FrameTest = bool (*)(lua_State* T, int level, lua_Debug* ar, const void* target);
bool AnyRunningFrame(lua_State* L, FrameTest test, const void* target);

// Whether the frame at `level` of T (a C function's) is the one whose call
// or return hook runs now, rather than one in the middle of its work. Only
// hooks and finalizers run Lua code directly above a library function's
// frame; debug.sethook's hook leaves its table of hooks just below the
// hook function, and no finalizer has that there (a script would have to
// take the table out of the registry and pass it to the function).
bool HookRunsAbove(lua_State* T, int level);
