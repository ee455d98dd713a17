#pragma once

// The fixes of each library fixed, one file each.

#include "Fix.h"

extern const TFix kBaseFixes[];
extern const TFix kStringFixes[];
extern const TFix kIoFixes[];
extern const TFix kDebugFixes[];
extern const TFix kCoroutineFixes[];
