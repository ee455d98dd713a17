// The coroutine library: resume and wrap as the library's, with the same
// results and messages, but knowing which threads run. Lua's hooks belong
// to a thread, so an interrupt must reach the coroutine running when it
// comes (RunningThreads.h); and a finalizer that runs in the middle of
// debug.getinfo(co, ...) and resumes co would move the frames the
// inspection is reading, so such a resume fails as resumes do.
#include "DebugFixes.h"
#include "FixLists.h"
#include "RunningThreads.h"

namespace {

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
// results, or -1 with the error on top. The run's running threads name co
// exactly while lua_resume runs, which raises nothing, so they never name
// a dead thread.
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
    TRunningThreads* const run = TRunningThreads::OnThisThread();
    if (run != nullptr && !run->Enter(co)) {
        lua_pushliteral(L, "C stack overflow");  // as lua_resume refuses it
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    const int result = lua_resume(co, narg);
    if (run != nullptr) run->Leave();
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

// Whole replacements of the library's two functions.
extern const TFix kCoroutineFixes[] = {
    {"coroutine", "resume", coresume, nullptr},
    {"coroutine", "wrap", cowrap, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
