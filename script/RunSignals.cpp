#include "RunSignals.h"

#include "fixes/RunningThreads.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The run a signal handler acts on; a handler has no other way to find it.
// Only one run at a time takes the signals.
std::atomic<TRunSignals*> active{nullptr};
// Handlers passing a SIGINT on to the run's thread now: the run does not
// end under one, so the thread it names is there.
std::atomic<int> passing{0};

void onBrokenPipe(int) {}  // the write that raised it fails with EPIPE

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

void TRunSignals::OnInterrupt(int) {
    const int saved = errno;
    ++passing;
    if (TRunSignals* run = active.load()) {
        if (!pthread_equal(run->thread_, pthread_self())) {
            pthread_kill(run->thread_, SIGINT);  // the run's thread stops it
        } else {
            sigaction(SIGINT, &run->previousInt_, nullptr);  // the next one is not ours
            run->Stop();
        }
    }
    --passing;
    errno = saved;
}

TRunSignals::TRunSignals(TRunningThreads& t)
    : threads_(t), thread_(pthread_self()), wakeTimer_(threadWakeTimer()) {
    TRunSignals* none = nullptr;
    if (!active.compare_exchange_strong(none, this)) return;  // another run has them
    installed_ = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onWake;
    sigaction(kWakeSignal, &action, &previousWake_);
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, &previousInt_);
    action.sa_handler = onBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, &previousPipe_);
    if (previousPipe_.sa_handler == SIG_IGN)  // an ignored SIGPIPE stays so, for children too
        sigaction(SIGPIPE, &previousPipe_, nullptr);
}

TRunSignals::~TRunSignals() {
    if (!installed_) return;
    // A SIGINT passed on to this thread from here on waits, rather than get
    // the process's action, and is taken below.
    sigset_t interrupt, mask;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &mask);
    sigaction(SIGINT, &previousInt_, nullptr);
    active.store(nullptr);
    while (passing.load() != 0) {}  // a few instructions on another thread
    const timespec now{};
    if (!sigismember(&mask, SIGINT) && sigtimedwait(&interrupt, nullptr, &now) == SIGINT)
        threads_.Interrupt();  // only noted: the state is closed
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    Wakes(false);
    sigaction(kWakeSignal, &previousWake_, nullptr);  // a wake the timer sent has come
    sigaction(SIGPIPE, &previousPipe_, nullptr);
    lastStopped.store(threads_.Interrupted());
}

void TRunSignals::Stop() {
    threads_.Interrupt();
    if (!wakes_.load()) return;
    // The SIGINT has woken the thread once, if it was waiting; the timer
    // wakes it again.
    woken_.store(true);
    if (wakeTimer_ != nullptr) arm(wakeTimer_, kWakeEveryNs);
}

void TRunSignals::Wakes(bool on) {
    if (!installed_) return;
    wakes_.store(on);
    if (on) {
        if (threads_.Interrupted()) Stop();  // a stop that came meanwhile
        return;
    }
    if (woken_.exchange(false) && wakeTimer_ != nullptr) arm(wakeTimer_, 0);
}

bool LastRunStopped() { return lastStopped.load(); }
