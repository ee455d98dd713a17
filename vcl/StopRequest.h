#pragma once

#include <signal.h>

// The signal luaform-stop sends to ask a window to stop the running script.
constexpr int kStopSignal = SIGUSR1;
