/*
 * Gathers the separate fix lists into one null-terminated table and hands FixLibraries that table
 * or null.
 */
#include "LibraryFixes.h"

#include "fixes/DebugFixes.h"
#include "fixes/Fixes.h"

const TFix* const kLibraryFixes[] = {kBaseFixes,  kStringFixes,    kIoFixes,
                                     kDebugFixes, kCoroutineFixes, nullptr};

void FixLibrariesOpened(bool on) { FixLibraries(on ? kLibraryFixes : nullptr); }

void NoteOpenedLibraries(lua_State* L) { NoteIoState(L); }
