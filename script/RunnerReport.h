#pragma once

// How the runner (luaform-run, one process per press) and the window that
// starts it talk. Its standard descriptors are the window's; the text comes
// on kRunnerTextFd, read to its end, and one report goes back on
// kRunnerReportFd, written whole in one write before the runner ends. A
// runner that ends with no report (a crash, a signal, a C module's own exit)
// yielded nothing.

#include "ScriptResult.h"

#include <cstdint>

constexpr int kRunnerTextFd = 3;
constexpr int kRunnerReportFd = 4;

struct TRunnerReport {
    enum TKind : std::uint32_t {
        kValues = 1,  // the run ended: result holds c2 and a
        kExit = 2,    // os.exit or Lua's panic: the program ends with status
    };
    TKind kind = kValues;
    std::uint32_t stopped = 0;  // SIGINT stopped the script
    std::int32_t status = 0;
    TScriptResult result;
};
static_assert(sizeof(TRunnerReport) == 20, "one small write, whole on a pipe");
