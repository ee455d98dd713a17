#pragma once

// Signals while a run is in progress.
//  - SIGINT stops the script with the error "interrupted!", as Lua's
//    stand-alone interpreter does: the handler only sets a hook, and the
//    run then completes with what the script had set. A second SIGINT in
//    the same run gets the action the process had before.
//  - SIGPIPE: a write to a pipe whose reader has gone fails with EPIPE
//    (Lua's nil and message) instead of ending the program. A handler, not
//    SIG_IGN, so that the commands a script starts get the default again.
// Outside a run nothing is installed, but for the stop request below.

#include <signal.h>

#include <atomic>

struct lua_State;

class TRunSignals {
public:
    explicit TRunSignals(lua_State* L);
    ~TRunSignals();
    TRunSignals(const TRunSignals&) = delete;
    TRunSignals& operator=(const TRunSignals&) = delete;

    // What the SIGINT handler reaches: the state's threads that must stop.
    lua_State* const main;
    std::atomic<lua_State*> running;  // the thread being resumed, or main
    volatile sig_atomic_t interrupted = 0;  // by SIGINT or a stop request
    struct sigaction previousInt {};

private:
    struct sigaction previousPipe_ {};
    bool installed_ = false;
};

// Around each lua_resume of a coroutine: the interrupt then reaches the
// thread that runs. Enter returns what Leave restores.
lua_State* InterruptEnter(lua_State* co);
void InterruptLeave(lua_State* L, lua_State* outer);

// The desktop's stop request (luaform-stop sends it to each of the user's
// instances): kStopSignal stops a running script as SIGINT does, and does
// nothing while no script runs. Unlike SIGINT it is handled from
// HandleStopRequests() until the process ends, so that a request that
// finds no run is lost rather than fatal.
constexpr int kStopSignal = SIGUSR1;
void HandleStopRequests();

// Whether the last run that took the signals was stopped by either.
bool LastRunStopped();
