#pragma once

// Signals while a run is in progress.
//  - SIGINT stops the script with the error "interrupted!", as Lua's
//    stand-alone interpreter does (TRunningThreads::Interrupt), and the run
//    then completes with what the script had set. A second SIGINT in the
//    same run gets the action the process had before. As in lua.c, whose
//    handler sets the hook on the interpreter's own thread, the stop is made
//    on the run's OS thread only: a SIGINT that lands on another thread of
//    the process is passed on to it, so nothing writes into the running
//    state from another thread.
//  - SIGPIPE: a write to a pipe whose reader has gone fails with EPIPE
//    (Lua's nil and message) instead of ending the program. A handler, not
//    SIG_IGN, so that the commands a script starts get the default again.
//  - Every stop also wakes the run's OS thread from a read or a write that
//    blocks (a silent pipe, a full one): the SIGINT, whose handler restarts
//    nothing, makes the call fail with EINTR, and a timer sends kWakeSignal,
//    whose handler restarts nothing either, until the run ends, since a
//    library function may block anew; but for while the run asks it not to
//    (RunScript, as the state closes).
// Outside a run nothing is installed.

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

    // From the run's thread: whether stops wake it (from the start on).
    void Wakes(bool on);

private:
    static void OnInterrupt(int);
    // On the run's thread: stops the script and wakes the thread.
    void Stop();

    TRunningThreads& threads_;
    struct sigaction previousInt_ {};
    struct sigaction previousPipe_ {};
    struct sigaction previousWake_ {};
    bool installed_ = false;
    const pthread_t thread_;
    timer_t* wakeTimer_;  // this OS thread's, or null when it has none
    std::atomic<bool> wakes_{true};
    std::atomic<bool> woken_{false};
};

constexpr int kWakeSignal = SIGURG;  // ignored by default: a late one is harmless

// Whether the last run that took the signals was stopped by SIGINT.
bool LastRunStopped();
