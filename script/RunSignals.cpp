#include "RunSignals.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// The run a signal handler acts on; a handler has no other way to find it.
// Only one run at a time takes the signals.
std::atomic<TRunSignals*> active{nullptr};

// Stays set: a script that catches "interrupted!" with pcall gets it again
// at its next instruction, so it cannot run on. Instructions only, not
// calls, so the run's own C functions (the reads of the globals) still
// work. Finalizers run with hooks off, so an endless __gc is beyond reach.
void stop(lua_State* L, lua_Debug*) { luaL_error(L, "interrupted!"); }

void hook(lua_State* L) {
    if (L != nullptr) lua_sethook(L, stop, LUA_MASKCOUNT, 1);
}

void stopRun(TRunSignals* run) {
    run->interrupted = 1;
    hook(run->main);
    hook(run->running.load());
}

void onInterrupt(int) {
    TRunSignals* run = active.load();
    if (run == nullptr) return;
    sigaction(SIGINT, &run->previousInt, nullptr);  // the next one is not ours
    stopRun(run);
}

void onStopRequest(int) {
    if (TRunSignals* run = active.load()) stopRun(run);
}

std::atomic<bool> lastStopped{false};

void onBrokenPipe(int) {}  // the write that raised it fails with EPIPE

}  // namespace

TRunSignals::TRunSignals(lua_State* L) : main(L), running(L) {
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
    sigaction(SIGINT, &previousInt, nullptr);  // again after SIGINT: harmless
    lastStopped.store(interrupted != 0);
    active.store(nullptr);
}

lua_State* InterruptEnter(lua_State* co) {
    TRunSignals* run = active.load();
    if (run == nullptr) return nullptr;
    if (run->interrupted) hook(co);  // resumed after the interrupt
    return run->running.exchange(co);
}

void InterruptLeave(lua_State* L, lua_State* outer) {
    TRunSignals* run = active.load();
    if (run == nullptr) return;
    run->running.store(outer);
    if (run->interrupted) hook(L);  // L was not running when it came
}

void HandleStopRequests() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopRequest;
    action.sa_flags = SA_RESTART;  // an idle window's waits go on undisturbed
    sigaction(kStopSignal, &action, nullptr);
}

bool LastRunStopped() { return lastStopped.load(); }
