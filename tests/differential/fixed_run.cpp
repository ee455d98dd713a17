// The same script through RunScript.
#include "ScriptRun.h"
#include "runner.h"

#include <clocale>

namespace {

void run(const char* text, double values[2]) {
    const TScriptResult r = RunScript(text);
    values[0] = r.c2;
    values[1] = r.a;
}

}  // namespace

int main(int argc, char** argv) {
    // The environment's locale, as the program's toolkit sets it: the runs
    // must not see it.
    std::setlocale(LC_ALL, "");
    return differential::Main(argc, argv, run, false);
}
