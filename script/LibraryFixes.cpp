#include "LibraryFixes.h"

#include "fixes/DebugFixes.h"
#include "fixes/Fixes.h"

void MendLibrariesOpened(bool on) {
    static const TFix* const kAll[] = {kBaseFixes, kStringFixes,    kIoFixes,
                                       kDebugFixes, kCoroutineFixes, nullptr};
    if (on) ResolveChunkFixes();
    MendLibraries(on ? kAll : nullptr);
}

void NoteOpenedLibraries(lua_State* L) { NoteIoState(L); }
