#pragma once

// The threads of a run that are running now, outermost first: the state's
// main thread, then each coroutine resumed from the one before it. This is
// the one record of them. An interrupt must reach the innermost, since
// Lua's hooks belong to a thread; the fixes that keep a finalizer from
// pulling an object out from under a library function look through all.

extern "C" {
#include <lua.h>
}

#include <atomic>

class TRunningThreads {
public:
    // For the run on this OS thread, until destroyed.
    explicit TRunningThreads(lua_State* main);
    ~TRunningThreads();
    TRunningThreads(const TRunningThreads&) = delete;
    TRunningThreads& operator=(const TRunningThreads&) = delete;

    // The run on this OS thread, or null outside one. A global, since the
    // fixes are C functions that Lua calls with nothing but the state.
    static TRunningThreads* OnThisThread();

    // Around lua_resume(co), which never unwinds the resumer's frame.
    // Enter is false, and records nothing, past the nesting Lua allows.
    bool Enter(lua_State* co);
    void Leave();

    // Stops the script: every thread of the run raises "interrupted!" at its
    // next instruction, the running ones now and the others when they are
    // resumed, and a pcall cannot hold it off. On the run's OS thread only,
    // from a signal handler too, as lua.c sets its hook: the hook is written
    // into states that run there.
    void Interrupt();
    // As the state closes, and while the run then writes out what the
    // script left in the streams' buffers: an interrupt from then on
    // reaches no thread, and is only noted.
    void Closed();
    bool Interrupted() const { return interrupted_.load(); }

    // Whether `test` holds for a frame of L or of a thread that resumed it,
    // innermost first; `level` counts on the frame's own thread.
    using FrameTest = bool (*)(lua_State* T, int level, lua_Debug* ar, const void* target);
    bool AnyFrame(lua_State* L, FrameTest test, const void* target) const;

private:
    // lua_resume refuses past LUAI_MAXCCALLS nested C calls, and each
    // resume is one.
    static constexpr int kDepth = LUAI_MAXCCALLS + 1;

    // Atomic for the signal handler, which may come between any two steps.
    std::atomic<lua_State*> threads_[kDepth];
    std::atomic<int> depth_{1};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> closed_{false};
    TRunningThreads* const outer_;
};

// AnyFrame of the run on this OS thread; outside a run, of L alone.
bool AnyRunningFrame(lua_State* L, TRunningThreads::FrameTest test, const void* target);

// Whether the frame at `level` of T (a C function's) is the one whose call
// or return hook runs now, rather than one in the middle of its work. Only
// hooks and finalizers run Lua code directly above a library function's
// frame; debug.sethook's hook leaves its table of hooks just below the
// hook function, and no finalizer has that there (a script would have to
// take the table out of the registry and pass it to the function).
bool HookRunsAbove(lua_State* T, int level);
