// RunScript inside a fuzzer: each state gets a memory budget and an
// instruction budget, so that endless or huge scripts end in a Lua error
// (which the run must survive) instead of a fuzzer timeout or OOM, and
// SIGINT comes as a backstop for what the instruction budget cannot stop.
// The fuzzer links with --wrap=lua_newstate --wrap=luaL_openlibs, which is
// where the budget and the sandbox (no os.exit) are put in.
#pragma once

#include "ScriptRun.h"

// Once, before the first run, with the fuzzer's arguments (for
// -artifact_prefix).
void InitScriptBudget(int argc, char** argv);

TScriptResult RunScriptBudgeted(const char* text);
