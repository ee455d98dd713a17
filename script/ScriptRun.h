#pragma once

// Runs one script text in a fresh Lua 5.1 state and reads back two globals.

#include "ScriptResult.h"

#include <cstddef>

// Runs `text` (8-bit, NUL-terminated, not null) with the standard libraries
// open and returns c2 and a; a global that is unset or not a number gives 0.
// Never fails towards the caller: load and run-time errors are dropped, and
// no error inside the interpreter can end the process.
// The interpreter may hold what the system can spare (see MemoryBudget.h);
// SIGINT during the run stops the script (see RunSignals.h).
TScriptResult RunScript(const char* text);

// As above, with the interpreter's memory capped at `memoryBudget` bytes;
// for tests and fuzzing.
TScriptResult RunScriptWithBudget(const char* text, std::size_t memoryBudget);
