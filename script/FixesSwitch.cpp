/*
 * Starts fixing the libraries from one null-ended list, then finishes with the state they opened
 * in.
 */
#include "FixesSwitch.h"

#include "fixes/FixLists.h"
#include "fixes/IoFixes.h"

const TFix* const kLibraryFixes[] = {kBaseFixes,  kStringFixes,    kIoFixes,
                                     kDebugFixes, kCoroutineFixes, nullptr};

bool FixLibrariesOpened(bool on, lua_State* opened) {
    // Only this path can report failure; turning on ignores `opened`.
    if (!on) return FixLibrariesDone(opened, NoteIoState);
    FixLibraries(kLibraryFixes);
    return true;
}
