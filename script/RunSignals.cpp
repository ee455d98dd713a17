#include "RunSignals.h"

#include "fixes/RunningThreads.h"

#include <pthread.h>
#include <unistd.h>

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
        run->Stop();
    }
    --interrupting;
}

void onBrokenPipe(int) {}  // the write that raised it fails with EPIPE

void onStopRequest(int) { InterruptRun(); }

void onWake(int) {}  // the call it came in fails with EINTR

// How often a stopped run's thread is woken while its chunk runs on.
constexpr long kWakeEveryNs = 20'000'000;

// Each OS thread that runs scripts has one timer that wakes it, made at its
// first run; null if none could be made (a stop then wakes it once).
struct TWakeTimer {
    TWakeTimer() {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kWakeSignal;
#ifdef sigev_notify_thread_id
        event.sigev_notify_thread_id = gettid();
#else
        event._sigev_un._tid = gettid();
#endif
        made = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    }
    ~TWakeTimer() {
        if (made) timer_delete(timer);
    }
    timer_t timer{};
    bool made = false;
};

timer_t* threadWakeTimer() {
    thread_local TWakeTimer wake;
    return wake.made ? &wake.timer : nullptr;
}

void arm(timer_t* timer, long ns) {
    const itimerspec every{{0, ns}, {0, ns}};
    timer_settime(*timer, 0, &every, nullptr);
}

// Whether the last run that took the signals was stopped.
std::atomic<bool> lastStopped{false};

}  // namespace

bool InterruptRun() {
    ++interrupting;
    TRunSignals* run = active.load();
    if (run != nullptr) run->Stop();
    --interrupting;
    return run != nullptr;
}

TRunSignals::TRunSignals(TRunningThreads& t)
    : threads_(t), thread_(pthread_self()), wakeTimer_(threadWakeTimer()) {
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
    Wakes(false);
    lastStopped.store(threads_.Interrupted());
}

void TRunSignals::Stop() {
    threads_.Interrupt();
    if (!wakes_.load()) return;
    woken_.store(true);
    pthread_kill(thread_, kWakeSignal);
    if (wakeTimer_ != nullptr) arm(wakeTimer_, kWakeEveryNs);
}

void TRunSignals::Wakes(bool on) {
    if (!installed_) return;
    wakes_.store(on);
    if (on) {
        if (threads_.Interrupted()) Stop();  // a stop that came meanwhile
        return;
    }
    while (interrupting.load() != 0) {}  // a stop under way may still arm the timer
    if (woken_.exchange(false) && wakeTimer_ != nullptr) arm(wakeTimer_, 0);
}

void HandleStopRequests() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onWake;  // no SA_RESTART: the blocking call returns
    sigaction(kWakeSignal, &action, nullptr);
    action.sa_handler = onStopRequest;
    action.sa_flags = SA_RESTART;  // an idle window's waits go on undisturbed
    sigaction(kStopSignal, &action, nullptr);
}

bool LastRunStopped() { return lastStopped.load(); }
