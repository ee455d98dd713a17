#include "ScriptBudget.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMemoryBudget = 32 << 20;
constexpr int kHookEvery = 100;  // instructions between hook calls
constexpr int kBudget = 20000;   // hook calls before each raises
// A script can take the hook away (debug.sethook()) or spend long in a few
// instructions (collectgarbage() each time round), so SIGINT comes after
// this long, as a person would send it to a frozen window: the run takes it
// as it takes Ctrl+C, on every thread it runs. What then still outlasts the
// fuzzer's time limit ran inside one C call or a finalizer, out of reach of
// any hook.
constexpr time_t kBackstopSeconds = 2;
// What outlasts even that is ended here, before libFuzzer's own timeout:
// its alarm handler allocates, and when the alarm lands in malloc it waits
// on ASan's allocator for ever, and the run with it. The text is kept as a
// timeout artifact, and the exit status is libFuzzer's for a timeout, which
// -ignore_timeouts lets -fork go on after.
constexpr time_t kWatchdogSeconds = 15;
constexpr int kTimeoutExitCode = 70;

// One state lives at a time.
int hooks = 0;
bool spent = false;
timer_t backstop;
timer_t watchdog;
std::string artifact;          // where the watchdog keeps the text
const char* running = nullptr;  // the text being run

void Watchdog(int) {
    static const char message[] = "the script ran past the watchdog: kept as a timeout\n";
    if (running != nullptr) {
        const int fd = open(artifact.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!write(fd, running, std::strlen(running));
            close(fd);
        }
    }
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kTimeoutExitCode);
}

// Once spent, the budget raises at every instruction, so that the error
// also lands outside the script's pcalls and the script ends.
void Hook(lua_State* L, lua_Debug*) {
    if (!spent) spent = ++hooks > kBudget;
    if (spent) {
        lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
        luaL_error(L, "budget spent");
    }
}

// os.exit would end the fuzzer, not find anything.
int NoExit(lua_State* L) { return luaL_error(L, "os.exit is not run under the fuzzer"); }

}  // namespace

// Linked with --wrap: stand in front of the library's functions that the run
// calls, to give each state its budget and its sandbox.
extern "C" lua_State* __real_lua_newstate(lua_Alloc alloc, void* ud);
extern "C" lua_State* __wrap_lua_newstate(lua_Alloc alloc, void* ud) {
    hooks = 0;
    spent = false;
    lua_State* L = __real_lua_newstate(alloc, ud);
    if (L) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookEvery);
    return L;
}

extern "C" void __real_luaL_openlibs(lua_State* L);
extern "C" void __wrap_luaL_openlibs(lua_State* L) {
    __real_luaL_openlibs(L);
    lua_getglobal(L, "os");
    lua_pushcfunction(L, NoExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
}

void InitScriptBudget(int argc, char** argv) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGINT;
    if (timer_create(CLOCK_MONOTONIC, &event, &backstop) != 0) std::abort();

    std::string prefix;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "-artifact_prefix=", 17) == 0) prefix = argv[i] + 17;
    artifact = prefix + "timeout-watchdog-" + std::to_string(getpid());
    struct sigaction action {};
    action.sa_handler = Watchdog;
    const int signal = SIGRTMIN + 1;  // libFuzzer has the others
    sigaction(signal, &action, nullptr);
    event.sigev_signo = signal;
    if (timer_create(CLOCK_MONOTONIC, &event, &watchdog) != 0) std::abort();
}

TScriptResult RunScriptBudgeted(const char* text) {
    // Ignored outside the run, so a late backstop does not stop the fuzzer.
    struct sigaction ignore {}, fuzzers {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &fuzzers);
    const itimerspec shot{{0, 0}, {kBackstopSeconds, 0}}, last{{0, 0}, {kWatchdogSeconds, 0}}, off{};
    running = text;
    timer_settime(watchdog, 0, &last, nullptr);
    timer_settime(backstop, 0, &shot, nullptr);
    const TScriptResult r = RunScriptWithBudget(text, kMemoryBudget);
    timer_settime(backstop, 0, &off, nullptr);
    timer_settime(watchdog, 0, &off, nullptr);
    running = nullptr;
    sigaction(SIGINT, &fuzzers, nullptr);
    return r;
}
