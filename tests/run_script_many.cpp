// Runs RunScript many times over the hostile scripts, which take every path
// out of it (results, load and run-time errors, errors in the reads, the
// fixed library functions), for a memory checker to watch.
//   run_script_many [runs]   (default 100)
#include "ScriptRun.h"
#include "hostile_rows.h"

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    std::vector<const char*> scripts;
    for (const hostile::Row& row : hostile::kRows)
        if (!row.memoryLimit && !row.slow) scripts.push_back(row.text.c_str());
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    float sum = 0;
    for (int i = 0; i < runs; ++i) {
        const TScriptResult r = RunScript(scripts[static_cast<std::size_t>(i) % scripts.size()]);
        sum += r.c2 + r.a;
    }
    return sum == sum ? 0 : 1;  // keeps the results in use
}
