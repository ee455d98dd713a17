#include "FixesSwitch.h"

#include "fixes/FixLists.h"
#include "fixes/IoFixes.h"

const TFix* const kLibraryFixes[] = {kBaseFixes,  kStringFixes,    kIoFixes,
                                     kDebugFixes, kCoroutineFixes, nullptr};

bool FixLibrariesOpened(bool on) { return FixLibraries(on ? kLibraryFixes : nullptr, NoteIoState); }
