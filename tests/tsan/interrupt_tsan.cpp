// Runs a script that makes and resumes coroutines 200 times, each on a
// thread of its own and stopped by a SIGINT sent to the process, which
// lands on this thread, not the run's. Built with ThreadSanitizer, which
// fails the test (status 66) on any race between the stop and the run;
// status 1 when a run was not stopped as SIGINT stops it.
#include "RunSignals.h"
#include "ScriptRun.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

int main() {
    int ready[2];
    if (pipe(ready) != 0) return 2;
    // Coroutines made, resumed, left to the collector, inside one another;
    // the SIGINT comes after a few rounds of them, a different number each
    // time.
    const auto text = [&ready](int rounds) {
        return "c2 = 5 local rounds = 0 while true do"
               "  local outer = coroutine.wrap(function()"
               "   for i = 1, 50 do coroutine.yield(coroutine.wrap(function(x) return x + 1 end)(i)) end"
               "  end)"
               "  for i = 1, 50 do pcall(outer) end"
               "  rounds = rounds + 1"
               "  if rounds == " + std::to_string(rounds) + " then"
               "   local f = io.open('/proc/self/fd/" + std::to_string(ready[1]) + "', 'w')"
               "   f:write('!') f:close()"
               "  end"
               " end a = 7";
    };
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        TScriptResult r;
        bool stopped = false;
        const std::string script = text(1 + i % 5);
        std::thread run([&] {
            r = RunScript(script.c_str());
            stopped = LastRunStopped();
        });
        char mark = 0;
        if (read(ready[0], &mark, 1) != 1) return 2;
        kill(getpid(), SIGINT);
        run.join();
        if (!stopped || r.c2 != 5 || r.a != 0) {
            std::fprintf(stderr, "run %d: stopped %d, c2 %g, a %g\n", i, stopped, r.c2, r.a);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
