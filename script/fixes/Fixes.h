#pragma once

// The fixes of each library mended, one file each.

#include "Mend.h"

extern const TFix kBaseFixes[];
extern const TFix kStringFixes[];
extern const TFix kIoFixes[];
extern const TFix kDebugFixes[];
extern const TFix kCoroutineFixes[];

// Resolves the library's lua_load, which ChunkFixes stands in front of.
void ResolveChunkFixes();
