#pragma once

// Signals while a run is in progress.
//  - SIGINT stops the script with the error "interrupted!", as Lua's
//    stand-alone interpreter does (TRunningThreads::Interrupt), and the run
//    then completes with what the script had set. A second SIGINT in the
//    same run gets the action the process had before.
//  - SIGPIPE: a write to a pipe whose reader has gone fails with EPIPE
//    (Lua's nil and message) instead of ending the program. A handler, not
//    SIG_IGN, so that the commands a script starts get the default again.
//  - Every stop also wakes the run's OS thread from a read or a write that
//    blocks (a silent pipe, a full one): kWakeSignal, whose handler restarts
//    nothing, makes the call fail with EINTR, and a timer sends it again
//    until the run ends, since a library function may block anew; but for
//    while the run asks it not to (RunScript, as the state closes).
// Outside a run nothing is installed, but for the stop request below.

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>

class TRunningThreads;

class TRunSignals {
public:
    // For the run on this OS thread whose threads are `threads`, until
    // destroyed; when another run has the signals, this one does not get them.
    explicit TRunSignals(TRunningThreads& threads);
    ~TRunSignals();
    TRunSignals(const TRunSignals&) = delete;
    TRunSignals& operator=(const TRunSignals&) = delete;

    // Stops the script and wakes its thread; from any thread and from a
    // signal handler.
    void Stop();
    // From the run's thread: whether stops wake it (from the start on).
    void Wakes(bool on);

    struct sigaction previousInt {};

private:
    TRunningThreads& threads_;
    struct sigaction previousPipe_ {};
    bool installed_ = false;
    pthread_t thread_;
    timer_t* wakeTimer_;  // this OS thread's, or null when it has none
    std::atomic<bool> wakes_{true};
    std::atomic<bool> woken_{false};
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
// The wake signal's handler is installed with it, for the process's life.
constexpr int kStopSignal = SIGUSR1;
constexpr int kWakeSignal = SIGURG;  // ignored by default: a late one is harmless
void HandleStopRequests();

// Whether the last run that took the signals was stopped, by SIGINT, a stop
// request or InterruptRun.
bool LastRunStopped();
