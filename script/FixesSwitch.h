#pragma once

// Narrow fixes of Lua 5.1.5 faults that a script can reach to crash the
// program (the list, with what each prevents: fixes/README.md). Each keeps
// the documented behaviour of what it guards and raises errors in Lua's own
// style; a script that does not reach a fault sees the library exactly as
// it is.

struct lua_State;
struct TFix;

// While on, the libraries that luaL_openlibs opens on this OS thread carry
// the fixes. Turn them on just before and off just after, whatever
// happened in between, with the state if its libraries opened whole. Off
// gives false when the fixes could not be put in place (no memory for what
// the first run of the process learns of the libraries): the state must
// not run then.
bool FixLibrariesOpened(bool on, lua_State* opened = nullptr);

// The lists of fixes of library functions that FixLibrariesOpened puts in
// place, ending with null (see fixes/FixRegistration.h). The fix of lua_load, which
// every chunk goes through, is always in place.
extern const TFix* const kLibraryFixes[];
