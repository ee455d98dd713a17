// Runs RunScript many times over scripts that take every path out of it
// (results, load and run-time errors, errors in the reads, the fixed
// library functions), for a memory checker to watch.
//   run_script_many [runs]   (default 100)
#include "ScriptRun.h"

#include <cstdlib>

int main(int argc, char** argv) {
    const char* const scripts[] = {
        "c2 = 110/88  a = 2",
        "var = 110/88;\\n  a=2;",
        "c2 = 1 error({})",
        "c2 = 1 f = io.tmpfile() f:write('x') co = coroutine.create(function() coroutine.yield() end)"
        " coroutine.resume(co)",
        "local p = newproxy(true) getmetatable(p).__gc = function() error('gc') end keep = p",
        "setmetatable(_G, {__index = function(t, k) if k == 'c2' then error('no') end return 4 end})",
        "c2 = pcall(string.find, ('a'):rep(9000), ('a?'):rep(9000))"
        " a = select(2, pcall(string.gsub, 'abc', '%w', function() error({}) end))",
        "local i = 0 c2 = load(function() i = i + 1 debug.getlocal(2, 5) return ('a=2'):sub(i, i) end)",
        "c2 = 1 unpack({}, 0, 2^31 - 1)",
        "local function f() return 1 + f() end f()",
        // A finalizer that closes a file being read, or resumes a coroutine
        // being inspected, reads freed memory unless refused.
        "local f = io.open('/dev/zero') local p = newproxy(true)"
        " getmetatable(p).__gc = function() f:close() end p = nil pcall(f.read, f, 1e6)",
        "local co = coroutine.create(function() while true do coroutine.yield() end end)"
        " coroutine.resume(co) collectgarbage('setpause', 0) collectgarbage('setstepmul', 0)"
        " collectgarbage() local p = newproxy(true)"
        " getmetatable(p).__gc = function() coroutine.resume(co) end p = nil"
        " debug.getinfo(co, 1, 'fL') collectgarbage('setpause', 200) debug.getinfo(co, 1, 'L')"
        " coroutine.resume(co)",
        // A reader that frees the chunk's name before the parser anchors it.
        "c2 = 1 local f = load(function() collectgarbage() end) collectgarbage()"
        " a = #debug.getinfo(f, 'S').source",
        "local co = coroutine.create(function() end) pcall(debug.setlocal, co, -1, 1, print)"
        " coroutine.resume(co) c2 = #debug.traceback('', -1)",
    };
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    float sum = 0;
    for (int i = 0; i < runs; ++i) {
        const TScriptResult r = RunScript(scripts[i % (sizeof scripts / sizeof *scripts)]);
        sum += r.c2 + r.a;
    }
    return sum == sum ? 0 : 1;  // keeps the results in use
}
