#include "RunSignals.h"

#include "fixes/Mend.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// The run a signal handler acts on; a handler has no other way to find it.
// Only one run at a time takes the signals.
std::atomic<TRunSignals*> active{nullptr};

// Stays set: a script that catches "interrupted!" with pcall gets it again
// at its next instruction, so it cannot run on. Instructions only, not
// calls, so the run's own C functions (the reads of the globals) still
// work. Finalizers run with hooks off, so an endless __gc is beyond reach.
void stop(lua_State* L, lua_Debug*) { luaL_error(L, "interrupted!"); }

void hook(lua_State* L) {
    if (L != nullptr) lua_sethook(L, stop, LUA_MASKCOUNT, 1);
}

void onInterrupt(int) {
    TRunSignals* run = active.load();
    if (run == nullptr) return;
    sigaction(SIGINT, &run->previousInt, nullptr);  // the next one is not ours
    run->interrupted = 1;
    hook(run->main);
    hook(run->running.load());
}

void onBrokenPipe(int) {}  // the write that raised it fails with EPIPE

// ---- coroutines, as the library's, with the running thread recorded -------

// Each resume in progress, innermost first; a link lives in the frame of
// the resume() call that made it, which lua_resume never unwinds.
struct Link {
    lua_State* thread;
    lua_State* resumer;
    Link* outer;
};
thread_local Link* innermost = nullptr;

enum { kRunning, kSuspended, kNormal, kDead };
const char* const kStatusNames[] = {"running", "suspended", "normal", "dead"};

int status(lua_State* L, lua_State* co) {
    if (L == co) return kRunning;
    switch (lua_status(co)) {
        case LUA_YIELD: return kSuspended;
        case 0: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) return kNormal;  // it has resumed another
            return lua_gettop(co) == 0 ? kDead : kSuspended;
        }
        default: return kDead;  // ended in an error
    }
}

// Resumes `co` with `narg` arguments from L's top; returns the number of
// results, or -1 with the error on top. `running` names co exactly while
// lua_resume runs, which raises nothing, so it never names a dead thread.
int resume(lua_State* L, lua_State* co, int narg) {
    const int st = status(L, co);
    if (!lua_checkstack(co, narg)) return luaL_error(L, "too many arguments to resume");
    if (st != kSuspended) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[st]);
        return -1;
    }
    if (BeingInspected(L, co)) {  // a finalizer, in the middle of debug.getinfo(co, ...)
        lua_pushliteral(L, "cannot resume a coroutine being inspected");
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    TRunSignals* run = active.load();
    lua_State* outer = nullptr;
    if (run != nullptr) {
        if (run->interrupted) hook(co);  // resumed after the interrupt
        outer = run->running.exchange(co);
    }
    Link link{co, L, innermost};
    innermost = &link;
    const int result = lua_resume(co, narg);
    innermost = link.outer;
    if (run != nullptr) {
        run->running.store(outer);
        if (run->interrupted) hook(L);  // L was not running when it came
    }
    if (result == 0 || result == LUA_YIELD) {
        const int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) return luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);  // the error object
    return -1;
}

int coresume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    const int r = resume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;  // false and the error
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int auxwrap(lua_State* L) {
    const int r = resume(L, lua_tothread(L, lua_upvalueindex(1)), lua_gettop(L));
    if (r < 0) {
        if (lua_isstring(L, -1)) {  // add where the wrapped function was called
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return r;
}

// As the library's coroutine.wrap, with the function above.
int cowrap(lua_State* L) {
    lua_State* co = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, auxwrap, 1);
    return 1;
}

}  // namespace

lua_State* ResumerOf(lua_State* L) {
    for (const Link* link = innermost; link != nullptr; link = link->outer)
        if (link->thread == L) return link->resumer;
    return nullptr;
}

TRunSignals::TRunSignals(lua_State* L) : main(L), running(L) {
    TRunSignals* none = nullptr;
    if (!active.compare_exchange_strong(none, this)) return;  // another run has them
    installed_ = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, &previousInt);
    action.sa_handler = onBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, &previousPipe_);
    if (previousPipe_.sa_handler == SIG_IGN)  // an ignored SIGPIPE stays so, for children too
        sigaction(SIGPIPE, &previousPipe_, nullptr);
}

TRunSignals::~TRunSignals() {
    if (!installed_) return;
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    if (!interrupted) sigaction(SIGINT, &previousInt, nullptr);
    active.store(nullptr);
}

void OpenInterruptibleCoroutines(lua_State* L) {
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, coresume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, cowrap);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
}
