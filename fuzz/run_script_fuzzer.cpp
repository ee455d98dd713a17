// Runs arbitrary text as a script through RunScript, with a mutator that
// writes library calls (ScriptGenerator.h) and the fuzzer's budgets
// (ScriptBudget.h). Besides crashes and sanitizer reports, a run that loses
// the c2 its first line set is a finding.
#include "ScriptBudget.h"
#include "ScriptGenerator.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Words of a script that can change c2 without assigning it by name: through
// the globals table, an environment, or a chunk built at run time.
bool MayReachC2Otherwise(std::string_view text) {
    for (const char* word : {"c2", "_G", "env", "load", "rawset", "registry", "module", "require", "dofile"})
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

bool Compiles(const char* text) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) return false;
    const bool compiles = luaL_loadstring(L, text) == 0;
    lua_close(L);
    return compiles;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    return MutateScriptInPlace(data, size, maxSize, seed, LLVMFuzzerMutate, false);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    InitScriptBudget(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const char* text = copy.c_str();  // as the window passes it: up to the first NUL
    const TScriptResult r = RunScriptBudgeted(text);
    if (std::strncmp(text, kScriptHeader, std::strlen(kScriptHeader)) == 0 && r.c2 != kHeaderC2 &&
        !MayReachC2Otherwise(text + std::strlen(kScriptHeader)) && Compiles(text)) {
        std::fprintf(stderr, "the run lost c2 = %g set by the first line: it gave %g\n",
                     double(kHeaderC2), double(r.c2));
        std::abort();
    }
    return 0;
}
