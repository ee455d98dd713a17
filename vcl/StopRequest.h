#pragma once

// The desktop's request to stop the running script (luaform-stop sends it).
#include <signal.h>

constexpr int kStopSignal = SIGUSR1;
