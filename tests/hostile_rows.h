// The hostile scripts: each must leave the process alive with both values
// read. Shared by their test, the memory checker's runs (run_script_many)
// and the script fuzzer, which starts from them.
#pragma once

#include <ostream>
#include <string>

namespace hostile {

struct Row {
    const char* name;
    std::string text;
    float c2;
    float a;
    std::string out = {};     // what the script writes to standard output
    bool memoryLimit = false;  // run under a 512 MiB address-space limit
    bool slow = false;         // a GiB of work: left out under a memory checker
};

inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

inline const char* const kRaiseOnGc =
    "local p = newproxy(true) getmetatable(p).__gc = function() error('gc') end ";

inline const Row kRows[] = {
    // Error objects of every kind, raised from the chunk.
    {"StringError", "c2 = 1 error('stop') a = 2", 1, 0},
    {"NumberError", "c2 = 1 error(42) a = 2", 1, 0},
    {"TableError", "c2 = 1 error({}) a = 2", 1, 0},
    {"NilError", "c2 = 1 error(nil) a = 2", 1, 0},
    {"ErrorWhoseTostringRaises",
     "local e = setmetatable({}, {__tostring = function() error('tostring') end})"
     " c2 = select('#', pcall(tostring, e)) error(e) a = 2",
     2, 0},
    {"ErrorInsideCoroutineIsReturned",
     "local ok, e = coroutine.resume(coroutine.create(function() error('co', 0) end))"
     " c2 = ok and 1 or 2 a = e == 'co' and 3 or 4",
     2, 3},
    {"ErrorThroughCoroutineWrap", "c2 = 1 coroutine.wrap(function() error({}) end)() a = 2", 1, 0},
    // Metamethods on the globals table.
    {"NewindexRaises",
     "rawset(_G, 'c2', 1) setmetatable(_G, {__newindex = function() error('ni') end}) a = 2", 1, 0},
    {"IndexTablesInALoop",
     "rawset(_G, 'c2', 5) local t1, t2 = {}, {} setmetatable(t1, {__index = t2})"
     " setmetatable(t2, {__index = t1}) setmetatable(_G, {__index = t1})",
     5, 0},
    {"IndexAllocatesWhileARaisingFinalizerIsPending",
     std::string(kRaiseOnGc) +
         "p = nil setmetatable(_G, {__index = function(t, k)"
         " local x = {} for i = 1, 20000 do x[i] = {} end return 7 end})",
     0, 7},  // the finalizer's error lands in the read of c2
    {"GlobalsOfTheThreadReplaced", "setfenv(0, {c2 = 3, a = 4})", 3, 4},
    {"GlobalsOfTheThreadRaise",
     "setfenv(0, setmetatable({}, {__index = function() error('env') end}))", 0, 0},
    // Hooks the script leaves behind.
    {"CountHookRaises", "c2 = 1 debug.sethook(function() error('hook') end, '', 1) a = 2", 1, 0},
    {"CallHookRaisesDuringTheReads",
     "c2 = 1 a = 2 setmetatable(_G, {__index = function() return 9 end})"
     " debug.sethook(function() error('hook') end, 'c')",
     1, 2},
    {"CallHookRaisesInIndexDuringTheReads",
     "setmetatable(_G, {__index = function() return 9 end})"
     " debug.sethook(function() error('hook') end, 'c')",
     0, 0},
    // Runaway recursion, in Lua and through the C stack.
    {"RecursionInLua", "c2 = 1 local function f() return 1 + f() end f() a = 2", 1, 0},
    {"RecursionThroughIndex",
     "c2 = 1 local t = setmetatable({}, {__index = function(t, k) return t[k] end}) local x = t.x a = 2",
     1, 0},
    {"RecursionThroughPcall",
     "c2 = 1 local function f() return select(2, pcall(f)) end a = type(f()) == 'string' and 2",
     1, 2},
    // Memory exhaustion ends in a Lua memory error.
    {"TableGrowsWithoutEnd",
     "c2 = 1 local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 2^20) .. i end a = 2", 1, 0,
     {}, true},
    {"StringGrowsWithoutEnd",
     "c2 = 1 local s = 'x' while true do s = s .. s end a = 2", 1, 0, {}, true},
    {"MemoryErrorIsCaught",
     "local ok, e = pcall(string.rep, 'x', 2^30) c2 = ok and 1 or 2 a = e == 'not enough memory' and 3",
     2, 3, {}, true},
    // The state closing.
    {"FinalizerRaisesInClose", std::string(kRaiseOnGc) + "keep = p c2 = 1 a = 2", 1, 2},
    {"CollectorInEveryMode",
     "collectgarbage('stop') c2 = collectgarbage('count') > 0 and 1 collectgarbage('restart')"
     " collectgarbage('collect') collectgarbage('step', 100) collectgarbage('setpause', 50)"
     " collectgarbage('setstepmul', 1000) collectgarbage('stop') a = 2",
     1, 2},
    {"CoroutineLeftSuspended",
     "co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)"
     " c2 = 1 a = coroutine.status(co) == 'suspended' and 2",
     1, 2},
    {"PrintAndWriteReachStandardOutput", "print('one', 2) io.write('three\\n') c2 = 1 a = 2", 1, 2,
     "one\t2\nthree\n"},
    // Faults of the library itself, fixed.
    {"UnpackOfTheWholeIntRange", "c2 = 1 unpack({}, 0, 2^31 - 1) a = 2", 1, 0},
    {"PatternOfTwoHundredThousandItems",
     "c2 = 1 local ok, e = pcall(string.find, string.rep('a', 200000), string.rep('a?', 200000))"
     " a = e == 'pattern too complex' and 2",
     1, 2},
    {"GetlocalInALoadReader",
     "local src, i = 'a = 2', 0 local seen = 0"
     " local f = load(function() i = i + 1 for k = 1, 10 do"
     " local name, v = debug.getlocal(2, k) if name then seen = seen + 1 tostring(v) end end"
     " return src:sub(i, i) end)"
     " f() c2 = 1",
     1, 2},
    {"SetlocalInALoadReader",  // frees the unfinished prototype when not fixed
     "local src, i = 'local x, y = 1, 2 a = 2 return function() return x + y end', 0"
     " local f = load(function() i = i + 1 if i > 3 then"
     " debug.setlocal(2, 5, 0) debug.setlocal(2, 4, 0) collectgarbage()"
     " local t = {} for k = 1, 100 do t[k] = {k} end end return src:sub(i, i) end)"
     " c2 = f()()",
     3, 2},
    // The run's own protected functions, called by the script: with no
    // argument, a proxy, a number and the run's own argument, from inside
    // the run and again while the globals are read a second time.
    // Nothing of the run's own lies below the chunk or below the reads.
    {"NothingOfOursBelowTheChunkOrTheReads",
     "c2 = debug.getinfo(2) == nil and 1 or 0"
     " setmetatable(_G, {__index = function() return debug.getinfo(2) == nil and 5 or 0 end})",
     1, 5},
    // Every name of a fixed function: gfind is gmatch, and strings reach
    // the string table through their metatable.
    {"DeepPatternThroughGfind",
     "c2 = 1 local ok, e = pcall(function() for x in string.gfind(('a'):rep(2e5), ('a?'):rep(2e5)) do end end)"
     " a = e:find('pattern too complex') and 2",
     1, 2},
    {"DeepPatternThroughAStringMethod",
     "c2 = 1 local s = ('a'):rep(2e5) local ok, e = pcall(function() for x in s:gfind(('a?'):rep(2e5)) do end end)"
     " local ok2, e2 = pcall(s.gsub, s, ('a?'):rep(2e5), '') a = e:find('too complex') and e2:find('too complex') and 2",
     1, 2},
    // Chunks past the lexer's arithmetic end in a load error.
    {"EndlessNewlinesFromALoadReader",
     "c2 = 1 local s = ('\\n'):rep(2^26) local f, e = load(function() return s end)"
     " a = f == nil and e:find('chunk has more than 1 GiB of source') and 2",
     1, 2, {}, false, true},
    {"LoadstringOfMoreThan1GiB",
     "c2 = 1 local s = ('-'):rep(2^20) for i = 1, 10 do s = s .. s end"
     " local f, e = loadstring(s .. '-') a = f == nil and e:find('1 GiB') and 2",
     1, 2, {}, false, true},
    // A reader that collects garbage before the parser anchors the chunk's
    // name: the function's source was freed, and marked later.
    {"LoadReaderCollectsTheChunkName",
     "c2 = 1 local f = load(function() collectgarbage() end) collectgarbage()"
     " a = #debug.getinfo(f, 'S').source + 1",
     1, 8},
    // The same with every allocation a whole collection: keeping the name
    // must not itself collect before the name is kept.
    {"LoadReaderCollectsTheChunkNameAtEveryAllocation",
     "c2 = 1 collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) collectgarbage()"
     " local f = load(function() end) collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"
     " collectgarbage() a = #debug.getinfo(f, 'S').source + 1",
     1, 8},
    // The smallest count: the library's loop counts past INT_MIN as it ends.
    {"RepWithTheSmallestCount", "c2 = 1 a = #string.rep('x', -2^31) + #('x'):rep(2^31) + 2", 1, 2},
    // A line hook with the smallest count: the count goes on down.
    {"LineHookWithTheSmallestCount",
     "c2 = 1 debug.sethook(function() end, 'l', -2^31) local x = 1 debug.sethook() a = 2", 1, 2},
    // io.read(0) pushes its empty string from a null pointer.
    {"ReadNothing", "c2 = 1 local f = io.tmpfile() a = f:read(0) == nil and 2 f:close()", 1, 2},
    // glibc's "m" mode reads through mmap: the truncated file raised SIGBUS.
    {"IoOpenWithAGlibcMode",
     "local p = os.tmpname() local w = io.open(p, 'w') w:write(('x'):rep(65536)) w:close()"
     " local ok, f = pcall(io.open, p, 'rm')"
     " if ok then f:read(1) io.open(p, 'w'):close() f:read('*a') end os.remove(p)"
     " c2 = 1 a = f:find('invalid mode') and 2",
     1, 2},
    // A write to a pipe whose reader has gone fails with nil and a message,
    // and the commands the script starts still die of SIGPIPE as usual.
    {"WriteToAPipeWhoseCommandEnded",
     "local p = io.popen('true', 'w') local ok, e repeat ok, e = p:write(('x'):rep(4096))"
     " if ok then ok, e = p:flush() end until not ok p:close()"
     " local h = io.popen('grep SigIgn /proc/self/status') local mask = h:read('*l'):match('%x+$') h:close()"
     " c2 = e:find('Broken pipe') and 1 a = tonumber(mask:sub(-4, -4), 16) % 2 == 0 and 2",
     1, 2},
    // The debug library writing into the library's own C frames and objects.
    {"SetlocalOnTableSortsFrame",
     "local t = {3, 1, 2} local names = 0 table.sort(t, function(x, y)"
     " if debug.setlocal(2, 1, 42) then names = names + 1 end return x < y end)"
     " c2 = t[1] a = names + 2",
     1, 2},
    {"SetlocalOnGsubsFrameThenCollect",
     "local s = (('x'):rep(1000) .. 'y'):gsub('x', function()"
     " debug.setlocal(2, 1, 0) debug.setlocal(2, 2, 0) collectgarbage() return 'z' end)"
     " c2 = #s a = s:sub(-2)  == 'zy' and 2",
     1001, 2},
    {"GetinfoWithAnOptionThatPops",
     "local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)"
     " local ok1, e1 = pcall(debug.getinfo, 1, '>S') local ok2, e2 = pcall(debug.getinfo, co, 0, '>')"
     " local ok3, e3 = pcall(debug.getinfo, coroutine.create(function() end), 0, '>')"
     // A suspended coroutine's empty frame gives its own function, soundly.
     " c2 = e1:find('invalid option') and 1"
     " a = type(e2) == 'table' and coroutine.resume(co) and e3 == nil and 2",
     1, 2},
    {"SetfenvOnAnIoFunction",
     "local ok, e = pcall(debug.setfenv, io.write, {}) io.write('')"
     " c2 = e:find('cannot change environment') and 1 a = 2",
     1, 2, ""},
    {"SetfenvOnAFile",
     "local f = io.tmpfile() local ok = pcall(debug.setfenv, f, {}) f:close() c2 = ok and 0 or 1 a = 2",
     1, 2},
    {"GetfenvOfAnIoFunctionWrittenInto",
     "local env = debug.getfenv(io.write) or {} env[2] = 1 env.__close = print io.write('')"
     " local f = io.tmpfile() local fenv = debug.getfenv(f) or {} fenv.__close = 1 f:close()"
     " c2 = 1 a = 2",
     1, 2, ""},
    {"SetmetatableGivesAProxyTheFileMetatable",
     "local p = newproxy() local ok = pcall(debug.setmetatable, p, getmetatable(io.stdout))"
     " pcall(io.close, p) c2 = ok and 0 or 1 a = 2",
     1, 2},
    {"SetmetatableGivesLightUserdataTheFileMetatable",
     "local light package.preload.m = function() light = package.loaded.m end require('m')"
     " local ok = pcall(debug.setmetatable, light, getmetatable(io.stdout))"
     " pcall(io.close, light) c2 = type(light) == 'userdata' and 1 a = ok and 0 or 2",
     1, 2},
    {"FileGivenAnotherMetatableIsNoLongerAFile",
     "local f = io.tmpfile() local mt = getmetatable(f) debug.setmetatable(f, {})"
     " c2 = pcall(mt.__index.write, f, 'x') and 0 or 1"
     " a = pcall(debug.setmetatable, newproxy(), mt) and 0 or 2",
     1, 2},
    // Negative levels reach the bottom of a thread in Lua 5.1.5.
    {"NegativeLevelOnAnUnstartedCoroutine",
     "local co = coroutine.create(function() end)"
     " local ok = pcall(debug.setlocal, co, -1, 1, coroutine.yield)"
     " coroutine.resume(co) coroutine.resume(co) c2 = ok and 0 or 1 a = 2",
     1, 2},
    {"TracebackFromANegativeLevel", "c2 = #debug.traceback('', -2^31) a = 2", 17, 2},
    {"UnpackFromTwoToThe31", "c2 = 1 pcall(unpack, {1, 2, 3}, 2^31) a = 2", 1, 2},
    // A finalizer runs at an allocation, in the middle of a library
    // function: it must not close the file that function reads, nor resume
    // the coroutine it inspects.
    {"FinalizerClosesAFileBeingRead",
     "local f = io.open('/dev/zero') local p = newproxy(true)"
     " getmetatable(p).__gc = function() f:close() end p = nil"
     " local ok, e = pcall(f.read, f, 1e6) c2 = ok and 0 or 1 a = e:find('being read') and 2",
     1, 2},
    {"FileFinalizerClosesAFileBeingRead",
     "local f = io.open('/dev/zero') getmetatable(io.stdout).__gc = function() f:close() end"
     " io.open('/dev/null') local ok, e = pcall(f.read, f, 1e6)"
     " c2 = ok and 0 or 1 a = e:find('being read') and 2",
     1, 2},
    {"FinalizerClosesTheDefaultInputBeingRead",
     "io.input('/dev/zero') local p = newproxy(true)"
     " getmetatable(p).__gc = function() io.input():close() end p = nil"
     " local ok, e = pcall(io.read, 1e6) c2 = ok and 0 or 1 a = e:find('being read') and 2",
     1, 2},
    {"FinalizerClosesAFileInItsLinesLoop",
     "local path = os.tmpname() local w = io.open(path, 'w') w:write(('x'):rep(2^20), '\\n') w:close()"
     " local f = io.open(path) local p = newproxy(true)"
     " getmetatable(p).__gc = function() f:close() end p = nil"
     " local ok, e = pcall(function() for line in f:lines() do end end) os.remove(path)"
     " c2 = ok and 0 or 1 a = e:find('being read') and 2",
     1, 2},
    {"FinalizerResumesACoroutineBeingInspected",
     "local co = coroutine.create(function() while true do coroutine.yield() end end)"
     " coroutine.resume(co) collectgarbage('setpause', 0) collectgarbage('setstepmul', 0)"
     " collectgarbage() local refused local p = newproxy(true)"
     " getmetatable(p).__gc = function() refused = select(2, coroutine.resume(co)) end p = nil"
     " debug.getinfo(co, 1, 'fL') collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"
     " debug.getinfo(co, 1, 'L') c2 = coroutine.resume(co) and 1"
     " a = refused == 'cannot resume a coroutine being inspected' and 2",
     1, 2},
    {"FinalizerResumesACoroutineInItsTraceback",
     "local co = coroutine.create(function()"
     " local function rec(n) if n > 0 then rec(n - 1) return else coroutine.yield() end end"
     " rec(10) while true do local a1, a2, a3, a4, a5, a6, a7, a8 = 1, 1, 1, 1, 1, 1, 1, 1"
     " coroutine.yield() end end)"
     " coroutine.resume(co) collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) collectgarbage()"
     " local n = 0 local function arm() local p = newproxy(true) getmetatable(p).__gc = function()"
     " n = n + 1 if n == 3 then coroutine.resume(co) else arm() end end end arm()"
     " c2 = #debug.traceback(co) > 0 and 1 a = coroutine.resume(co) and 2",
     1, 2},
    // SIGINT stops a runaway script; the run completes with what it set.
    {"InterruptStopsALoop",
     "c2 = 1 local pid = io.open('/proc/self/stat'):read('*n')"
     " io.popen('kill -INT ' .. pid):close() while true do end a = 2",
     1, 0},
    {"InterruptStopsALoopThatCatchesIt",
     "c2 = 1 local pid = io.open('/proc/self/stat'):read('*n')"
     " io.popen('kill -INT ' .. pid):close() while true do pcall(function() while true do end end) end",
     1, 0},
    {"InterruptStopsALoopInACoroutine",
     "c2 = 1 local pid = io.open('/proc/self/stat'):read('*n')"
     " local inner = coroutine.wrap(function() io.popen('kill -INT ' .. pid):close() while true do end end)"
     " local outer = coroutine.create(function() while true do pcall(inner) end end)"
     " while true do coroutine.resume(outer) end",
     1, 0},
    {"InterruptStopsAnEndlessIndex",
     "rawset(_G, 'a', 2) local pid = io.open('/proc/self/stat'):read('*n')"
     " setmetatable(_G, {__index = function() io.popen('kill -INT ' .. pid):close() while true do end end})",
     0, 2},
};

}  // namespace hostile
