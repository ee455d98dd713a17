#pragma once

// Whether a process has a handler for a signal, read from the SigCgt mask
// of /proc/PID/status. luaform-stop sends the stop request only to the
// instances that handle it, and the tests tell a program that runs a script
// by its catching SIGINT, which it does only then. One reading for all:
// the tests' shell asks the catches_signal tool, built from this.

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// False also when the process is gone or its status is not ours to read.
inline bool CatchesSignal(pid_t pid, int signo) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 16) >> (signo - 1) & 1;
    return false;
}
