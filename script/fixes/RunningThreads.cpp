#include "RunningThreads.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

thread_local TRunningThreads* current = nullptr;

// Stays set: a script that catches "interrupted!" with pcall gets it again
// at its next instruction, so it cannot run on. Instructions only, not
// calls, so the run's own C functions (the reads of the globals) still
// work. Finalizers run with hooks off, so an endless __gc is beyond reach.
void stop(lua_State* L, lua_Debug*) { luaL_error(L, "interrupted!"); }

void hook(lua_State* L) {
    if (L != nullptr) lua_sethook(L, stop, LUA_MASKCOUNT, 1);
}

// Frames pushed on T, whose innermost frame is always a C function's (the
// fix asking, or the resume that T waits in), which has LUA_MINSTACK free
// slots from its call.
bool anyframe(lua_State* T, TRunningThreads::FrameTest test, const void* target) {
    lua_Debug ar;
    for (int level = 0; lua_getstack(T, level, &ar); ++level)
        if (test(T, level, &ar, target)) return true;
    return false;
}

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

TRunningThreads::TRunningThreads(lua_State* main) : outer_(current) {
    threads_[0].store(main);
    current = this;
}

TRunningThreads::~TRunningThreads() { current = outer_; }

TRunningThreads* TRunningThreads::OnThisThread() { return current; }

bool TRunningThreads::Enter(lua_State* co) {
    const int depth = depth_.load();
    if (depth == kDepth) return false;
    threads_[depth].store(co);
    depth_.store(depth + 1);
    if (interrupted_.load()) hook(co);  // resumed after the interrupt
    return true;
}

void TRunningThreads::Leave() {
    const int depth = depth_.load() - 1;
    depth_.store(depth);
    if (interrupted_.load()) hook(threads_[depth - 1].load());  // not running when it came
}

void TRunningThreads::Interrupt() {
    interrupted_.store(true);
    if (closed_.load()) return;
    hook(threads_[0].load());
    hook(threads_[depth_.load() - 1].load());
}

void TRunningThreads::Closed() { closed_.store(true); }

bool TRunningThreads::AnyFrame(lua_State* L, FrameTest test, const void* target) const {
    int i = depth_.load() - 1;
    while (i >= 0 && threads_[i].load() != L) --i;
    if (i < 0) return anyframe(L, test, target);
    for (; i >= 0; --i)
        if (anyframe(threads_[i].load(), test, target)) return true;
    return false;
}

bool AnyRunningFrame(lua_State* L, TRunningThreads::FrameTest test, const void* target) {
    const TRunningThreads* run = TRunningThreads::OnThisThread();
    return run != nullptr ? run->AnyFrame(L, test, target) : anyframe(L, test, target);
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
