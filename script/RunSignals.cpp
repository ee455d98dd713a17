#include "RunSignals.h"

#include "fixes/RunningThreads.h"

#include <atomic>

namespace {

// The run a signal handler acts on; a handler has no other way to find it.
// Only one run at a time takes the signals.
std::atomic<TRunSignals*> active{nullptr};
// Interrupts under way, on any thread: a run does not end under one.
std::atomic<int> interrupting{0};

void onInterrupt(int) {
    ++interrupting;
    if (TRunSignals* run = active.load()) {
        sigaction(SIGINT, &run->previousInt, nullptr);  // the next one is not ours
        run->threads.Interrupt();
    }
    --interrupting;
}

void onBrokenPipe(int) {}  // the write that raised it fails with EPIPE

void onStopRequest(int) { InterruptRun(); }

// Whether the last run that took the signals was stopped.
std::atomic<bool> lastStopped{false};

}  // namespace

bool InterruptRun() {
    ++interrupting;
    TRunSignals* run = active.load();
    if (run != nullptr) run->threads.Interrupt();
    --interrupting;
    return run != nullptr;
}

TRunSignals::TRunSignals(TRunningThreads& t) : threads(t) {
    TRunSignals* none = nullptr;
    if (!active.compare_exchange_strong(none, this)) return;  // another run has them
    installed_ = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, &previousInt);
    action.sa_handler = onBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, &previousPipe_);
    if (previousPipe_.sa_handler == SIG_IGN)  // an ignored SIGPIPE stays so, for children too
        sigaction(SIGPIPE, &previousPipe_, nullptr);
}

TRunSignals::~TRunSignals() {
    if (!installed_) return;
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    // Again after SIGINT put it back: harmless, and a stop request (which
    // leaves SIGINT ours) must not leave the next idle SIGINT to us.
    sigaction(SIGINT, &previousInt, nullptr);
    active.store(nullptr);
    while (interrupting.load() != 0) {}  // a few instructions on another thread
    lastStopped.store(threads.Interrupted());
}

void HandleStopRequests() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopRequest;
    action.sa_flags = SA_RESTART;  // an idle window's waits go on undisturbed
    sigaction(kStopSignal, &action, nullptr);
}

bool LastRunStopped() { return lastStopped.load(); }
