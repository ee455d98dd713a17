#pragma once

// Signals while a run is in progress.
//  - SIGINT stops the script with the error "interrupted!", as Lua's
//    stand-alone interpreter does (TRunningThreads::Interrupt), and the run
//    then completes with what the script had set. A second SIGINT in the
//    same run gets the action the process had before.
//  - SIGPIPE: a write to a pipe whose reader has gone fails with EPIPE
//    (Lua's nil and message) instead of ending the program. A handler, not
//    SIG_IGN, so that the commands a script starts get the default again.
// Outside a run nothing is installed, but for the stop request below.

#include <signal.h>

class TRunningThreads;

class TRunSignals {
public:
    // For the run whose threads are `threads`, until destroyed; when
    // another run has the signals, this one does not get them.
    explicit TRunSignals(TRunningThreads& threads);
    ~TRunSignals();
    TRunSignals(const TRunSignals&) = delete;
    TRunSignals& operator=(const TRunSignals&) = delete;

    // What the SIGINT handler reaches.
    TRunningThreads& threads;
    struct sigaction previousInt {};

private:
    struct sigaction previousPipe_ {};
    bool installed_ = false;
};

// Stops the script of the run that has the signals, as SIGINT does, if one
// runs; false when none does. From any OS thread, and from a signal handler.
bool InterruptRun();

// The desktop's stop request (luaform-stop sends it to each of the user's
// instances): kStopSignal stops a running script as SIGINT does, and does
// nothing while no script runs. Unlike SIGINT it is handled from the first
// run (RunScript calls HandleStopRequests once) until the process ends, so
// that a request that finds no run is lost rather than fatal; before that,
// luaform-stop leaves the process alone, since it does not handle it yet.
constexpr int kStopSignal = SIGUSR1;
void HandleStopRequests();

// Whether the last run that took the signals was stopped, by SIGINT, a stop
// request or InterruptRun.
bool LastRunStopped();
