// The same script through RunScript, each run in a fresh process, as the
// program's runner runs it.
#include "ScriptRun.h"
#include "runner.h"

namespace {

void run(const char* text, double values[2]) {
    const TScriptResult r = RunScript(text);
    values[0] = r.c2;
    values[1] = r.a;
}

}  // namespace

int main(int argc, char** argv) { return differential::Main(argc, argv, run); }
