#pragma once

// How a fix stands in for a library function. While a run opens the
// libraries, luaL_register (which the linker sends to FixRegistration.cpp)
// registers each fix in place of the function it fixes, so the fix is made
// where and as the library's own would have been: the same environment, no
// upvalue, and every name that shares the library's function (string.gfind
// is string.gmatch) shares the fix. Nothing is left to replace afterwards,
// and nothing of the library's function remains for a script to reach.

extern "C" {
#include <lauxlib.h>
}

// A library function that a fix calls, as the library registered it; the
// same in every state of the process, noted once (FixLibraries). A fix is a
// plain C function with no upvalue, as the library's own, so each finds the
// library's function in a global of its file.
class TLibraryFunction {
public:
    // Runs the library's function in the fix's own frame: the arguments,
    // results, error messages and the place they name are exactly those of
    // a direct call.
    int operator()(lua_State* L) const { return function_(L); }
    lua_CFunction Get() const { return function_; }
    void Set(lua_CFunction f) { function_ = f; }

private:
    lua_CFunction function_ = nullptr;
};

// One fix: the table the library registers the function in (a library's
// name, "_G" for the base library, or "FILE*" for the methods of files),
// its name there, the fix, and where the fix finds the library's function
// (null for a fix that calls none). An entry with no fix only notes the
// library's function, for a guard that must know it.
// A list of fixes ends with an entry whose name is null.
struct TFix {
    const char* table;
    const char* name;
    lua_CFunction fix;
    TLibraryFunction* library;
};

// Puts the fixes of `lists` (null-terminated) in place of what they fix
// in the libraries that this OS thread opens until FixLibrariesDone. The
// first run of the process learns, as its libraries open, which lists the
// libraries register and the library functions the fixes call; other runs
// wait for it meanwhile.
void FixLibraries(const TFix* const* lists);
// After the libraries opened: `opened` is the state if they opened whole,
// else null. The run that learnt hands that state to `note`. False when the
// learning ran out of memory: the libraries opened without their fixes,
// and the run must not go on.
bool FixLibrariesDone(lua_State* opened, void (*note)(lua_State*));
