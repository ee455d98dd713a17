#pragma once

// The lists of fixes of library functions, one a library; the fix of
// lua_load is ChunkFixes.cpp.

#include "FixRegistration.h"

extern const TFix kBaseFixes[];
extern const TFix kStringFixes[];
extern const TFix kIoFixes[];
extern const TFix kDebugFixes[];
extern const TFix kCoroutineFixes[];
