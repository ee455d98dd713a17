// The conformance scripts, by library: each prints what a script can see of
// the standard functions' documented behaviour. They end normally on the
// bare interpreter and avoid what differs between any two processes anyway
// (times, temporary names, memory counts; addresses are masked).
#pragma once

#include <ostream>
#include <string>

namespace differential {

// One conformance case, held as plain data. The rows below are built by aggregate initialisation
// from a name, a script and, for some, a deviation, so the order of these members is the order in
// which every row has to give them. The scripts state no expected output: what is right for a row
// is what the bare interpreter prints for it. A row therefore may print exact messages, recursion
// depths and iteration orders without anyone having to work them out by hand, as long as two
// processes give the same text.
struct Row {
    // Points at a string literal, so it needs no owner. A name is not enough to find a row across
    // the arrays: "Errors" stands in kBase, kCoroutine and kTable, "Functions" in kTable, kMath
    // and kOs, and "Tracebacks" in kCoroutine and kDebug. Whatever lists rows from several arrays
    // has to add the library to tell them apart.
    const char* name;
    std::string script;
    // Null where both sides have to show the same; the rows of kBase, kCoroutine, kTable, kMath
    // and kOs leave it so. Where it is set, the row is meant to differ, and the text gives the
    // reason. Mind the comma between the script and this text: adjacent string literals join, so
    // without it the English words would become the last line of the Lua script and the pointer
    // would stay null, which turns a row that should differ into one that should agree.
    const char* deviation = nullptr;  // the crash that RunScript's difference prevents
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in Row's namespace and keep this signature. Without it a failing test would show the
// object's raw bytes. Only the name is written, as a script runs to many lines. It is inline
// because the header may be included in several source files.
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Writes each hook event with what getinfo says of the hooked function;
// traced(mask, count, f) runs f under it and prints the log.
inline const char* const kTrace = R"lua(local log = {}
local function hook(event, line)
  local i = debug.getinfo(2, 'nSlu')
  log[#log + 1] = table.concat({event, tostring(line), tostring(i.name), i.namewhat, i.what,
    i.short_src, i.linedefined, i.currentline, i.nups}, ' ')
end
local function traced(mask, count, f)
  debug.sethook(hook, mask, count)
  f()
  debug.sethook()
  print(table.concat(log, '\n'))
  log = {}
end
)lua";

// A temporary file that never shows its name: hide() masks it in messages.
// Its name extends one from os.tmpname, so it is unique, yet not of the
// form that other programs of this user clear away as tmpname's leftovers.
inline const char* const kTempFile = R"lua(local base = os.tmpname()
local name = base .. '.file'
local function hide(...)
  local t = {...}
  for i = 1, select('#', ...) do t[i] = (tostring(t[i]):gsub(name:gsub('%p', '%%%0'), 'TMP')) end
  return unpack(t, 1, select('#', ...))
end
local function put(text) local f = assert(io.open(name, 'wb')) f:write(text) f:close() end
local remover = newproxy(true)  -- at the latest when the state closes, however the chunk ends
getmetatable(remover).__gc = function() os.remove(name) os.remove(base) end
)lua";

// loaded(pieces) loads the pieces through a reader that notes, at each
// call, the names debug.getlocal gives on the loading function's frame.
inline const char* const kLoadingFrame = R"lua(local function loaded(pieces)
  local seen = {}
  local f = load(function()
    local t = {}
    for i = 1, 8 do t[#t + 1] = tostring((debug.getlocal(2, i))) end
    seen[#seen + 1] = table.concat(t, ',')
    return table.remove(pieces, 1)
  end, 'reader')
  return seen, f
end
)lua";

// The reads of c2 and a after the chunk are part of what a row shows. Errors raises between its
// two assignments, so c2 is 1 while a stays nil and reads as 0. TheReads stores the string ' 0x10
// ', which lua_tonumber turns into 16; a is absent, so it goes through __index, which prints and
// gives 2.5. Environments ends by making {c2 = 3, a = 4} the thread's globals, the table that
// LUA_GLOBALSINDEX then names. In Metamethods, 99 wrappers and the innermost table make the 100
// lookups that Lua 5.1 allows; the wrapper added next raises an error.
inline const Row kBase[] = {
    {"Errors", R"lua(-- errors and their positions
print(pcall(error))
print(pcall(error, 'msg'))
print(pcall(error, 'msg', 0))
print(pcall(error, 'msg', 2))
print(pcall(function() error('in function', 1) end))
print(pcall(function() error('at caller', 2) end))
print(pcall(function() local x = nil return x.y end))
print(pcall(function() return 1 + {} end))
print(pcall(function() return #5 end))
print(pcall(function() return {} < {} end))
print(pcall(function() return 'a' < 1 end))
print(pcall(function() return ('x')() end))
print(pcall(function() undefinedglobal() end))
print(pcall(function() local t = {} t.a.b = 1 end))
print(pcall(function() return 'x' .. {} end))
print(select('#', pcall(error, nil)), pcall(error, nil))
print(pcall(error, setmetatable({}, {__tostring = function() return 'object' end})))
print(pcall(error, 42))
print(pcall(assert, false))
print(pcall(assert, nil, 'why'))
print(pcall(assert, 1, 2, 3))
print(pcall(assert))
c2 = 1 error('stops the chunk') a = 2
)lua"},
    {"BadArguments", R"lua(-- argument checks and their messages
print(pcall(setmetatable, 1, {}))
print(pcall(setmetatable, {}, 1))
print(pcall(setmetatable, setmetatable({}, {__metatable = 'locked'}), {}))
print(getmetatable(setmetatable({}, {__metatable = 'locked'})))
print(pcall(rawget, 1))
print(pcall(rawset, {}, nil, 1))
print(pcall(rawequal, 1))
print(pcall(next, {}, 'nokey'))
print(pcall(ipairs))
print(pcall(pairs))
print(pcall(select, 0))
print(pcall(select, -3, 'a', 'b'))
print(pcall(tonumber, '10', 1))
print(pcall(tonumber, '10', 37))
print(pcall(tostring))
print(pcall(type))
print(pcall(unpack))
print(pcall(pcall))
print(pcall(xpcall, print))
print(pcall(getfenv, -1))
print(pcall(getfenv, 'x'))
print(pcall(setfenv, print, {}))
print(pcall(setfenv, 50, {}))
print(pcall(collectgarbage, 'bogus'))
print(pcall(print, setmetatable({}, {__tostring = function() return 1 end})))
print(pcall(loadstring))
print(pcall(load))
print(pcall(newproxy, 1))
print(pcall(string.rep))
print(pcall(('x').rep, 'x', 'y'))
print(pcall(function() return ('x'):rep() end))
)lua"},
    {"Values", R"lua(-- conversions, select, unpack, raw access, iteration
print(tonumber('0x10'), tonumber('  12  '), tonumber('1e2'), tonumber('10', 2), tonumber('zz', 36))
print(tonumber('8', 8), tonumber(''), tonumber('1 2'), tonumber(nil), tonumber('0x'), tonumber('1e'))
print(tostring(nil), tostring(true), tostring(1e100), tostring(-0), tostring(1/0), tostring(2^53), tostring(0.1))
print(type(print), type(nil), type({}), type(''), type(2), type(true), type(coroutine.create(function() end)), type(newproxy()))
print({}, print, newproxy(), coroutine.create(function() end))
print(rawequal('a', 'a'), rawequal({}, {}), rawget({10}, 1), rawset({}, 1, 2)[1])
local t = setmetatable({}, {__index = function() return 'meta' end}) print(t.x, rawget(t, 'x'))
print(_VERSION, _G._G == _G)
print(unpack({1, 2, 3}), unpack({1, 2, 3}, 2), unpack({1, 2, 3}, 2, 5))
print(select('#', unpack({}, 1, 0)), select('#', unpack({n = 3})), select('#', unpack({}, -2, 2)))
print(pcall(unpack, {}, 1, 1e7))
print(pcall(unpack, {}, 1, 2^31 - 1))
local big = {} for i = 1, 7990 do big[i] = i end print(select('#', unpack(big)))
print(select(-1, 'a', 'b', 'c'), select('#'), select('#', nil, nil), select(2, 'a', 'b', 'c'))
for i, v in ipairs({'a', 'b', nil, 'd'}) do print(i, v) end
print(next({}), next({5}), next({5}, 1))
local n = 0 for k, v in pairs({1, 2, 3, x = 4, y = 5}) do n = n + v end print(n)
c2 = tonumber('0x7f') a = tonumber('1e-3')
)lua"},
    {"Metamethods", R"lua(-- metamethods and weak tables
local mt = {}
mt.__add = function(a, b) return 'add' end
mt.__concat = function(a, b) return 'cat' end
mt.__call = function(self, x) return 'call', x end
mt.__unm = function() return 'unm' end
mt.__eq = function() return true end
mt.__lt = function() return true end
mt.__le = function() return false end
mt.__index = function(t, k) return k .. '!' end
mt.__newindex = function(t, k, v) rawset(t, k, v * 2) end
local a, b = setmetatable({}, mt), setmetatable({}, mt)
print(a + 1, 1 + a, a .. 'x', a(5), -a, a == b, a < b, a <= b, a.key)
a.n = 21 print(rawget(a, 'n'))
local u = newproxy(true) getmetatable(u).__len = function() return 42 end print(#u)
local shared = newproxy(u) print(getmetatable(shared) == getmetatable(u), #shared)
local weak = setmetatable({}, {__mode = 'k'}) weak[{}] = 1 collectgarbage() print(next(weak))
local wv = setmetatable({}, {__mode = 'v'}) wv[1] = {} wv[2] = 'str' collectgarbage() print(wv[1], wv[2])
print(pcall(function() return a .. nil end))
print(tostring(setmetatable({}, {__tostring = function() return 'shown' end})))
print(pcall(tostring, setmetatable({}, {__tostring = function() error('in tostring') end})))
local chain = {v = 'found'} for i = 1, 99 do chain = setmetatable({}, {__index = chain}) end print(chain.v)
chain = setmetatable({}, {__index = chain}) print(pcall(function() return chain.v end))
)lua"},
    {"Environments", R"lua(-- getfenv and setfenv by level and by function
print(getfenv() == _G, getfenv(0) == _G, getfenv(1) == _G, getfenv(print) == _G)
for l = 0, 4 do local ok, e = pcall(getfenv, l) print(l, ok, e == _G, type(e)) end
local function f() return getfenv(2) == _G end print(f())
local env = setmetatable({}, {__index = _G})
local function g() x = 1 return x end
print(setfenv(g, env) == g, g(), env.x, rawget(_G, 'x'))
for l = 3, 4 do print(l, pcall(setfenv, l, {})) end
print(setfenv(1, getfenv(1)) == nil)
setfenv(0, {c2 = 3, a = 4})
print('the reads see the thread globals')
)lua"},
    {"Collector", R"lua(-- collectgarbage options whose results do not depend on memory
print(collectgarbage('count') > 0, gcinfo() > 0, collectgarbage(), collectgarbage('collect'))
print(collectgarbage('setpause', 100), collectgarbage('setpause', 200))
print(collectgarbage('setstepmul', 400), collectgarbage('setstepmul', 200))
print(collectgarbage('stop'), collectgarbage('restart'))
local before = collectgarbage('count')
local t = {} for i = 1, 1000 do t[i] = {} end
print(collectgarbage('count') > before)
t = nil collectgarbage()
print(collectgarbage('count') < before + 16)
)lua"},
    {"Finalizers", R"lua(-- when finalizers run relative to the script's output
local function proxy(name) local p = newproxy(true) getmetatable(p).__gc = function() print('gc', name) end return p end
local p = proxy('one') p = nil
print('before collect') collectgarbage() print('after collect')
local keep = proxy('at close')
local shared = newproxy(keep)
for i = 1, 3 do proxy('loop ' .. i) end collectgarbage()
local ran = false
do local q = newproxy(true) getmetatable(q).__gc = function() ran = true end end
for i = 1, 20000 do local x = {i} end
print('ran while allocating', ran)
local e = newproxy(true) getmetatable(e).__gc = function() error('in finalizer') end e = nil
collectgarbage() print('an error in a finalizer is dropped')
print('end of chunk')
)lua"},
    {"FinalizerMoment", R"lua(-- where the collector's pace, set by what the state allocated, runs a finalizer
local ran, at = false
do local p = newproxy(true) getmetatable(p).__gc = function() ran = true end end
for i = 1, 20000 do local t = {} if ran and not at then at = i end end
print('the finalizer ran at iteration', at)
)lua"},
    {"Xpcall", R"lua(-- xpcall and its handlers
print(xpcall(function() error('x') end, function(m) return 'handled: ' .. m end))
print(xpcall(function() return 1, 2 end, print))
print(xpcall(function() error({}) end, function(e) return type(e) end))
print(xpcall(function() error('deep') end, debug.traceback))
print(xpcall(error, function(m) error('again') end))
print(xpcall(function() local x = nil return x.y end, function(m) return debug.getinfo(2, 'n').name, m end))
)lua"},
    {"TheReads", R"lua(-- c2 and a are read through the globals' __index, after the chunk
c2 = ' 0x10 '
setmetatable(_G, {__index = function(t, k) print('read', k, debug.traceback()) return 2.5 end})
print('end of chunk')
)lua"},
    {"HookLeftForTheReads", R"lua(-- a hook the chunk leaves set sees the reads
setmetatable(_G, {__index = function(t, k) return #k end})
debug.sethook(function(event)
  local i = debug.getinfo(2, 'nS')
  print(event, i.what, i.name, debug.getinfo(3, 'S') and debug.getinfo(3, 'S').what)
end, 'cr')
)lua"},
    {"Print", R"lua(-- print's conversions and its order against io.write
print(nil, false, 1.5, 'x', 2^63, -1e-300)
io.write('written ') print('printed')
print(setmetatable({}, {__tostring = function() return 'custom' end}))
local tostring0 = tostring
tostring = function(v) return '<' .. tostring0(v) .. '>' end print(1, 'two') tostring = tostring0
print(#tostring(('x'):rep(10000)))
print()
)lua"},
    {"RecursionUntilStackOverflow", R"lua(-- the depth Lua functions reach before "stack overflow"
local depth = 0
local function r() depth = depth + 1 return 1 + r() end
print(pcall(r)) print(depth)
local d = 0 local function args(...) d = d + 1 return 1 + args(1, 2, 3, 4, 5, 6, 7, 8) end
print(pcall(function() return args() end)) print(d)
)lua"},
    {"NestedPcallUntilCStackOverflow", R"lua(-- how many pcalls nest before "C stack overflow"
local depth, msg = 0
local function nest(n) depth = n local ok, e = pcall(nest, n + 1) if not ok and not msg then msg = e end return n end
nest(1) print(depth, msg)
local t = 0
local function tostr(o) t = t + 1 return tostring(setmetatable({}, {__tostring = tostr})) end
print(pcall(tostr)) print(t)
)lua"},
    {"IndexFunctionChain", R"lua(-- __index functions calling __index until "C stack overflow"
local depth = 0
local t = setmetatable({}, {__index = function(t, k) depth = depth + 1 return t[k] end})
print(pcall(function() return t.a end)) print(depth)
depth = 0
local n = setmetatable({}, {__newindex = function(t, k, v) depth = depth + 1 t[k] = v end})
print(pcall(function() n.a = 1 end)) print(depth)
)lua"},
    {"ErrorHandlerRecursion", R"lua(-- a handler that raises, and one that recurses
print(xpcall(error, function(m) error('again') end))
local calls = 0
print(xpcall(error, function(m) calls = calls + 1 return xpcall(error, debug.traceback) end))
print(calls)
)lua"},
};

// StatusAndValues can be followed by its numbers: resuming with 1 and 2 yields their sum 3, 'c'
// comes back from that yield, and 6 and 7 come back from the next one, so the coroutine returns 42
// and is dead for the resume after it. The last rows of Errors yield inside a sort comparator, an
// __index function and pcall, which Lua 5.1 refuses because a C call lies between. In
// NestedWrapUntilCStackOverflow each wrap level puts its own position before the message, so the
// row counts the positions and prints only the tail; the resume row rethrows at level 0 and
// gathers none.
inline const Row kCoroutine[] = {
    {"StatusAndValues", R"lua(-- status, resume and yield values, running
local co
co = coroutine.create(function(a, b)
  print('start', a, b, coroutine.status(co), coroutine.running() == co)
  local c = coroutine.yield(a + b)
  print('got', c)
  local d, e = coroutine.yield()
  return d * e
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 'c'))
print(coroutine.resume(co, 6, 7))
print(coroutine.status(co), coroutine.resume(co))
print(coroutine.running())
print(select('#', coroutine.resume(coroutine.create(function(...) return ... end), nil, nil, nil)))
local t = {} for i = 1, 200 do t[i] = i end
print(select('#', coroutine.resume(coroutine.create(function(...) return ... end), unpack(t))))
local gen = coroutine.wrap(function(n) for i = 1, n do coroutine.yield(i, i * i) end return 'done' end)
print(gen(3)) print(gen()) print(gen()) print(gen())
print(coroutine.resume(coroutine.create(function() return coroutine.status(coroutine.running()) end)))
local outer
outer = coroutine.create(function()
  local inner = coroutine.create(function() return coroutine.status(outer) end)
  return coroutine.resume(inner)
end)
print(coroutine.resume(outer))
)lua"},
    {"Errors", R"lua(-- errors of the coroutine functions, with positions
print(pcall(coroutine.yield, 1))
print(pcall(coroutine.status, 1))
print(pcall(coroutine.resume, 1))
print(pcall(coroutine.create, print))
print(pcall(coroutine.wrap, print))
print(pcall(coroutine.wrap))
local co = coroutine.create(function() error('inside') end)
print(coroutine.resume(co))
print(coroutine.status(co), coroutine.resume(co))
print(pcall(coroutine.wrap(function() error('wrapped') end)))
local ok, e = pcall(coroutine.wrap(function() error({code = 1}) end)) print(ok, type(e), e.code)
local once = coroutine.wrap(function() return 1 end) once()
print(pcall(once))
print(pcall(coroutine.wrap(function() error('no position', 0) end)))
print(pcall(coroutine.wrap(function() error(42) end)))
local function caller() return coroutine.wrap(function() local x = nil return x.y end)() end
print(pcall(caller))
local self
self = coroutine.create(function() return coroutine.resume(self) end)
print(coroutine.resume(self))
local outer
outer = coroutine.create(function()
  return coroutine.resume(coroutine.create(function() return coroutine.resume(outer) end))
end)
print(coroutine.resume(outer))
print(coroutine.resume(coroutine.create(function()
  table.sort({3, 2, 1}, function(a, b) coroutine.yield() return a < b end) end)))
print(coroutine.resume(coroutine.create(function()
  return setmetatable({}, {__index = function() coroutine.yield() end}).x end)))
print(coroutine.resume(coroutine.create(function() return pcall(coroutine.yield, 'through pcall') end)))
)lua"},
    {"NestedWrapUntilCStackOverflow", R"lua(-- how deep wrapped coroutines nest
local depth = 0
local function nest(n) depth = n return coroutine.wrap(function() return nest(n + 1) end)() end
local ok, e = pcall(nest, 1)
local _, positions = e:gsub('%]:%d+: ', '')
print(ok, depth, positions, e:match('[^:]*$'))
)lua"},
    {"NestedResumeUntilCStackOverflow", R"lua(-- how deep resumed coroutines nest
local depth = 0
local function nest(n)
  depth = n
  local ok, e = coroutine.resume(coroutine.create(function() return nest(n + 1) end))
  if not ok then error(e, 0) end
  return e
end
print(pcall(nest, 1)) print(depth)
)lua"},
    {"ResumeWithManyArguments", R"lua(-- 7995 values into a coroutine, resumed and wrapped
local t = {} for i = 1, 7995 do t[i] = i end
print(coroutine.resume(coroutine.create(function(...) return select('#', ...) end), unpack(t)))
print(pcall(coroutine.wrap(function(...) return select('#', ...) end), unpack(t)))
local co = coroutine.create(function(...) coroutine.yield(select('#', ...)) return select('#', coroutine.yield()) end)
print(coroutine.resume(co)) print(coroutine.resume(co)) print(coroutine.resume(co, unpack(t)))
)lua"},
    {"Tracebacks", R"lua(-- tracebacks inside and of coroutines
local co = coroutine.create(function()
  local function inner() print(debug.traceback('in co')) coroutine.yield() end
  inner()
end)
coroutine.resume(co)
print(debug.traceback(co))
print(debug.traceback(co, 'msg'))
print(debug.traceback(co, 'level 1', 1))
print(debug.getinfo(co, 1, 'nSl').currentline, debug.getinfo(co, 0, 'n').name, debug.getinfo(co, 5))
print(debug.getlocal(co, 1, 1))
print(coroutine.resume(co), coroutine.status(co))
print(debug.traceback(co))
print(coroutine.wrap(function() return debug.traceback('in wrap') end)())
print(coroutine.wrap(function() return pcall(error, 'in wrapped pcall') end)())
)lua"},
};

// Order matters within several rows. Require replaces package.loaders[2] with a loader that
// answers to any name, so this must come after the lines that print the messages for missing
// modules. DofileLoadfile calls dofile and loadfile without a name, which read standard input;
// that is /dev/null under TDifferential::Run, hence an empty chunk and no results. LoadReaders
// prints 42 and 5: four pieces make 'return 1 + 41', and the fifth call returns nil to end it.
// Loadstring's 201 locals are one more than the 200 a Lua 5.1 function may have, and its loops
// stop at the first nesting depth that fails.
inline const Row kPackage[] = {
    {"SetlocalWithoutAValueFromAReader", R"lua(-- a reader's setlocal on the loading frame, with no value
local i = 0
print(select(2, load(function() i = i + 1 if i == 3 then debug.setlocal(2, 5) end
  return ('return 1'):sub(i, i) end)))
)lua"},
    {"LoadReaders", R"lua(-- load with readers
local parts = {'return ', '1 ', '+ ', '41'}
local i = 0
local f = load(function() i = i + 1 return parts[i] end, '=pieces')
print(f(), i)
local empty = load(function() return nil end, 'empty') print(select('#', empty()))
print(load(function() error('reader failed') end, 'raising'))
print(load(function() error({}) end, 'raising a table'))
print(load(function() return {} end, 'table'))
local n = 0 print(load(function() n = n + 1 if n == 1 then return 42 end end, 'number'))
print(load(function() return '' end, 'empty string'))
n = 0 print(load(function() n = n + 1 return n < 3 and 'x' or nil end, '=syntax'))
print(pcall(load, 'not a function'))
print(debug.getinfo(load(function() return nil end, 'chunkname'), 'S').source)
print(debug.getinfo(load(function() return nil end, '=(load)'), 'S').short_src)
print(coroutine.resume(coroutine.create(function()
  return load(function() coroutine.yield() end, 'yielding') end)))
)lua"},
    {"LocalsSeenFromAReader", R"lua(-- debug.getlocal on every level from inside a load reader
local function names(level)
  local t = {}
  for i = 1, 8 do t[#t + 1] = tostring((debug.getlocal(level + 1, i))) end
  return table.concat(t, ',')
end
local pieces, seen, calls = {'return ', '1'}, {}, 0
local mainlocal = 'here'
local f = load(function()
  calls = calls + 1
  for l = 1, 3 do
    if l ~= 2 or calls == 1 then seen[#seen + 1] = calls .. ' ' .. l .. ': ' .. names(l) end
  end
  return table.remove(pieces, 1)
end, 'reader')
print(table.concat(seen, '\n'))
print(f())
)lua"},
    {"PrototypesSeenFromAReader", std::string(kLoadingFrame) + R"lua(-- once parsing has begun
local seen, f = loaded({'return ', '1'})
print(table.concat(seen, '\n'))
print(f())
)lua",
     "the parser's unfinished prototype and table of constants, handed to a script, crash "
     "the interpreter"},
    {"EmptyFirstPieceFromAReader", std::string(kLoadingFrame) + R"lua(-- at the call after an empty first piece
local seen, f = loaded({'', 'return ', '1'})
print(seen[2])
print(f())
)lua",
     "the chunk's name kept on the stack: a reader that collects garbage would free it, and "
     "the new function's source would point at freed memory"},
    {"ManyExtraArguments", std::string(kTempFile) + R"lua(-- loaders given 7998 extra arguments, as many as unpack gives
local t = {} for i = 1, 7998 do t[i] = i end
print(pcall(loadstring, 'return 2', '=name', unpack(t)))
print(pcall(load, function() return nil end, 'r', unpack(t)))
put('return 3')
print(pcall(loadfile, name, unpack(t)))
print(pcall(dofile, name, unpack(t)))
local function fds() local p = io.popen('ls /proc/self/fd') local k = 0 for _ in p:lines() do k = k + 1 end p:close() return k end
local before = fds()
for i = 1, 5 do pcall(loadfile, name, unpack(t)) pcall(dofile, name, unpack(t)) end
print('descriptors left open', fds() - before)
local f, e = loadstring('return 1', 'n', unpack(t)) print(type(f), e, f and f())
)lua"},
    {"Loadstring", R"lua(-- loadstring: names, errors, nesting
print(loadstring('return 1 +'))
print(loadstring('return 1', 'custom')(), debug.getinfo(loadstring('return 1', 'custom'), 'S').short_src)
print(loadstring('x = ', '=exact'))
print(loadstring('x = ', '@file.lua'))
print(loadstring('\27Lua'))
print(loadstring('return ...')(1, 2))
print(loadstring(('x'):rep(100) .. ' = '))
print(loadstring('line one\nline two'))
print(pcall(loadstring('error("in chunk")', 'chunk')))
print(loadstring('local a ' .. ('local b '):rep(200)))
local deepest, msg
for n = 150, 260 do
  local f, e = loadstring('return ' .. ('('):rep(n) .. '1' .. (')'):rep(n))
  if not f then deepest, msg = n, e break end
end
print(deepest, msg)
local depth, smsg
for n = 150, 260 do
  local f, e = loadstring(('do '):rep(n) .. (' end'):rep(n))
  if not f then depth, smsg = n, e break end
end
print(depth, smsg)
local dumped = string.dump(loadstring('return 6 * 7', 'dumped'))
print(loadstring(dumped)(), #dumped)
)lua"},
    {"DofileLoadfile", std::string(kTempFile) + R"lua(-- dofile and loadfile
put('local a, b = ...\nreturn (a or 0) + 1, select("#", ...)\n')
print(dofile(name))
print(loadfile(name)(41))
put('return +')
print(hide(loadfile(name)))
print(hide(pcall(dofile, name)))
put('error("raised")')
print(hide(pcall(dofile, name)))
put(string.dump(function(x) return x * 2 end))
print(loadfile(name)(21))
put('#!/bin/shebang line\nreturn "after the shebang"')
print(dofile(name))
print(loadfile('/nonexistent/file.lua'))
print(pcall(dofile, '/nonexistent/file.lua'))
print(select('#', dofile()), type(loadfile()))
)lua"},
    {"Require", R"lua(-- require, preload, loaders and the messages of a missing module
print(pcall(require, 'no.such.module'))
package.preload.pre = function(...) print('loading', ...) return {value = 7} end
local m = require('pre') print(m.value, require('pre') == m, package.loaded.pre == m)
package.preload.none = function() end print(require('none'), package.loaded.none)
package.preload.loop = function() return require('loop') end print(pcall(require, 'loop'))
package.preload.bad = function() error('fails') end print(pcall(require, 'bad')) print(pcall(require, 'bad'))
print(pcall(require))
print(#package.loaders)
for i, l in ipairs(package.loaders) do print(i, type(l), l('absent')) end
package.loaders[2] = function(name) return function() return 'from a loader ' .. name end end
print(require('made'))
print(type(package.path), type(package.cpath), package.config)
print(package.loaded._G == _G, package.loaded.string == string, package.loaded.package == package)
print(package.loadlib('/nonexistent/lib.so', 'f'))
)lua"},
    {"Module", R"lua(-- module and package.seeall
local function def() module('mod.sub', package.seeall) function hello() return 'hi ' .. type(print) end end
def()
print(mod.sub.hello(), mod.sub._NAME, mod.sub._PACKAGE, mod.sub._M == mod.sub, package.loaded['mod.sub'] == mod.sub)
print(pcall(module, 'x'))
print(pcall(package.seeall))
local function plain() module('plain') return print end
print(pcall(plain))
)lua"},
};

// The long patterns are sized against fixed limits. PatternErrors opens 33 captures, one over Lua
// 5.1's 32. DeepPatternRecursion derives its length from the shell's stack limit: with 8192 KB,
// 8192 * 1024 / 128 gives 65536 items, and at about 80 bytes each they take 5 MB of the 8 MB. If
// the shell answers "unlimited", tonumber gives nil and 8192 is used. In LongPatternOfEscapes,
// gmatch prints 4100 once, since the 400 characters left are too few for a second match.
// PlainFind's last search starts at 1001 and ends at 9001, where the only 'b' stands.
inline const Row kString[] = {
    {"Basics", R"lua(-- byte, char, len, case, rep, reverse, sub
print(string.byte('ABC'), string.byte('ABC', 2), string.byte('ABC', -1), string.byte('ABC', 1, -1), string.byte('', 1))
print(string.char(), string.char(72, 105), pcall(string.char, 256))
print(pcall(string.char, -1))
print(string.len('\0a\0'), #'abc', ('x'):len())
print(string.lower('AbC'), string.upper('aBc'), string.reverse('abc'), string.reverse(''))
print(string.rep('ab', 3), string.rep('x', 0), string.rep('x', -1), #string.rep('abc', 1000))
print(('hello'):sub(2, 4), ('hello'):sub(-3), ('hello'):sub(0), ('hello'):sub(10), ('hello'):sub(2, -2), ('hello'):sub(-100, 100))
print(pcall(string.sub))
print(pcall(string.byte, {}))
print(pcall(string.upper))
)lua"},
    {"Format", R"lua(-- string.format
print(string.format('%5d|%-5d|%05.1f|%x|%X|%o|%e|%g|%c|%%', 42, 42, 3.14159, 255, 255, 8, 12345.678, 0.0001, 65))
print(string.format('%q', 'a\nb\0c"d\\e\r'))
print(string.format('%s %s %s', 1, 'two', 3.5))
print(string.format('%10.3s|%-10s|', 'abcdef', 'x'))
print(string.format('%i %u %5.2s %#x %+d % d', 7, 8, 'abc', 255, 3, 4))
print(pcall(string.format, '%y', 1))
print(pcall(string.format, '%d', 'x'))
print(pcall(string.format, '%s'))
print(pcall(string.format, '%-----5d', 1))
print(pcall(string.format, '%123d', 1))
print(pcall(string.format, '%.123f', 1))
print(pcall(string.format, '%s', {}))
print(pcall(string.format))
)lua"},
    {"Matching", R"lua(-- find, match, gmatch, gfind and gsub results
print(string.find('hello world', 'o w'), string.find('hello', 'l+'), string.find('hello', 'xyz'))
print(string.find('a.b', '.', 1, true), string.find('abc', 'b', -1), string.find('abc', '', 10), string.find('abc', '', 4))
print(string.find('hello', '(l)(l)'), string.find('key = value', '(%w+)%s*=%s*(%w+)'))
print(string.match('2024-01-15', '(%d+)-(%d+)-(%d+)'), string.match('  trim  ', '^%s*(.-)%s*$') .. '|')
print(string.match('hello', '()ll()'), string.match('abc', '^b'), string.match('f(a(b)c)', '%b()'))
print(string.match('THE (quick) fox', '%f[%a]%a+'), string.match('x]', '[%]]'), string.match(']', '[]]'))
for k, v in string.gmatch('a=1, b=2, c=3', '(%w+)=(%w+)') do io.write(k, v, ';') end print()
for w in string.gmatch('one two  three', '%a+') do io.write('<', w, '>') end print()
for p in ('abc'):gmatch('()') do io.write(p, ' ') end print()
for d in string.gfind('x1y2', '%d') do io.write(d) end print()
print(string.gsub('hello world', 'o', '0'), string.gsub('hello', '', '-'), string.gsub('abc', '%w', '%0%0'))
print(string.gsub('hello world', '(%w+)', '<%1>', 1), string.gsub('$name is $age', '%$(%w+)', {name = 'Bob', age = 42}))
print(string.gsub('abc', '.', function(c) if c == 'b' then return nil end return c:upper() end))
print(string.gsub('abc', '.', {a = false}), string.gsub('a,b,,c', ',', ';', 2), string.gsub('abc', 'b*', 'X'))
print(string.find('a+b', '+', 1, true), string.find('a+b', 'a+', 1, true), string.match('  x', '^%s*()'))
print(string.find('abc', 'b', 1, false), string.find('a.c', '.', 2, nil), string.find('abc', 'c', 1, 0))
print(string.gsub('aaa', '^a', 'b'), string.match('xa', '^a'), string.find('a^b', 'a^b'))
for m in string.gmatch('^a^a', '^a') do io.write(m, ' ') end print()
)lua"},
    {"PatternErrors", R"lua(-- malformed patterns and replacements
local bad = {'%', '[a', '(', ')', '%1', '(()', '%b', '%f', '%fa', '[%', 'a)', ('('):rep(33) .. (')'):rep(33)}
for _, p in ipairs(bad) do print(p:sub(1, 12), pcall(string.find, 'abc', p)) end
print(pcall(string.gsub, 'abc', '(a)', '%2'))
print(pcall(string.gsub, 'abc', 'a', '%'))
print(pcall(string.gsub, 'abc', 'a', '%x'))
print(pcall(string.gsub, 'abc', '.', {a = true}))
print(pcall(string.gsub, 'abc', '.', function() return {} end))
print(pcall(string.gmatch, 'abc'))
print(pcall(string.match, 'abc'))
print(pcall(string.gsub, 'abc', 'b'))
)lua"},
    {"LongPatternOfEscapes", R"lua(-- 5000 escapes match one character each, with no recursion
print(string.find(('a'):rep(6000), ('%a'):rep(5000)))
print(string.find(('a'):rep(100), ('%a'):rep(5000)))
print(string.match(('.'):rep(5000), ('%.'):rep(5000)) == ('.'):rep(5000))
print(#(string.gsub(('-'):rep(5000), ('%-'):rep(5000), '+')))
for w in string.gmatch(('a'):rep(4500), ('%a'):rep(4100)) do print(#w) end
)lua"},
    {"SetOfManyParentheses", R"lua(-- a set of 6000 members is one item
print(string.find('(', '[' .. ('('):rep(6000) .. ']'))
print(string.match('x', '[' .. ('()'):rep(3000) .. 'x]'))
print(string.gsub('a-b', '[' .. ('-+*?'):rep(2000) .. ']', '.'))
)lua"},
    {"ClosingParenthesesAfterACapture", R"lua(-- 5000 ')' after a capture: the second one is an error at once
print(pcall(string.find, 'a', '(a)' .. (')'):rep(5000)))
print(pcall(string.match, 'a', '()' .. (')'):rep(5000)))
)lua"},
    {"OptionalItemsThatDoNotMatch", R"lua(-- 5000 optional items where none matches recurse no deeper than one
print(pcall(string.find, 'b', ('a?'):rep(5000)))
print(pcall(string.find, 'bbb', ('a?'):rep(5000) .. 'b+'))
print(pcall(string.gsub, 'xyz', ('q?'):rep(5000), '.'))
)lua"},
    {"PlainFind", R"lua(-- plain searches never reach the matcher
print(string.find(('?'):rep(8000), ('?'):rep(8000), 1, true))
print(string.find('x' .. ('*'):rep(9000), ('*'):rep(9000), 1, true))
print(string.find(('ab'):rep(3000), ('ab'):rep(2500)))
print(string.find(('a'):rep(9000) .. 'b', ('a'):rep(8000) .. 'b'))
)lua"},
    {"PatternRecursionTheStackTakes", R"lua(-- 20000 nested calls of the matcher, about 1.6 MB of stack
print(pcall(string.find, 'b', ('a*'):rep(20000)))
local ok, m = pcall(string.match, ('a'):rep(20000), ('a?'):rep(20000)) print(ok, ok and #m or m)
)lua"},
    {"DeepPatternRecursion", R"lua(-- items of 'a*' nest one call of the matcher each, about 80 bytes
-- of stack: this many fill 5/8 of the stack
local kb = tonumber(io.popen('ulimit -s'):read('*l')) or 8192
print(pcall(string.find, 'b', ('a*'):rep(kb * 1024 / 128)))
)lua",
     "pattern too complex: the matcher recurses once per such item, and a longer pattern of "
     "them overflows the C stack"},
    {"Dump", R"lua(-- string.dump
local f = function(a, b) return a .. b end
local d = string.dump(f) print(type(d), #d, d:sub(1, 4) == '\27Lua')
print(loadstring(d)('x', 'y'))
print(pcall(string.dump, print))
print(pcall(string.dump))
local up = 1 print(pcall(loadstring(string.dump(function() return up end))))
)lua"},
    {"Metatable", R"lua(-- the strings' metatable
local mt = getmetatable('')
print(mt.__index == string, rawequal(getmetatable('a'), getmetatable('b')))
for k in pairs(mt) do print('key', k) end
print(('abc'):upper(), ('x'):rep(3), ('%d'):format(5))
string.custom = function(s) return 'custom ' .. s end print(('z'):custom())
print(pcall(function() return ('x'):nosuch() end))
print(pcall(function() return ('x').y.z end))
)lua"},
};

// The sort input is scrambled without the random generator: 7919 shares no factor with 1000, so (i
// * 7919) % 1000 takes each value from 0 to 999 once, and the sorted positions 1, 500 and 1000
// hold 0, 499 and 999. The queue q goes from 'a' to 'b,a' to 'b,a,c' before the removals take 'c'
// and then 'b'. The table {1, 2, 3, nil, 5} has two valid borders, 3 and 5, so its length rests on
// how the interpreter lays it out, not on the manual. In Errors, a comparator that answers true
// for everything breaks the strict order that table.sort relies on.
inline const Row kTable[] = {
    {"Functions", R"lua(-- the table library
local t = {'c', 'a', 'b'}
table.sort(t) print(table.concat(t, ','))
table.sort(t, function(x, y) return x > y end) print(table.concat(t, ','))
local big = {} for i = 1, 1000 do big[i] = (i * 7919) % 1000 end table.sort(big) print(big[1], big[500], big[1000])
print(table.concat({1, 2, 3}), table.concat({1, 2, 3}, '-', 2), table.concat({1, 2, 3}, '-', 2, 3), table.concat({}, 'x'), table.concat({1, 2}, ', ', 3))
local q = {} table.insert(q, 'a') table.insert(q, 1, 'b') table.insert(q, #q + 1, 'c') print(table.concat(q, ','))
print(table.remove(q), table.remove(q, 1), table.concat(q, ','), table.remove({}), #q)
print(table.maxn({1, 2, [10] = 3, [2.5] = 4}), table.maxn({}))
print(table.getn({1, 2, 3}), table.getn({n = 5}))
table.foreach({10, 20}, print)
table.foreachi({'x', 'y'}, print)
print(table.foreach({a = 1}, function(k, v) return 'stop ' .. k end))
print(#{1, 2, 3, nil, 5}, #{n = 1}, #'')
)lua"},
    {"Errors", R"lua(-- the table library's errors
print(pcall(table.sort, {3, 1, 'x'}))
print(pcall(table.sort, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, function() return true end))
print(pcall(table.sort, {}, 1))
print(pcall(table.sort, {2, 1}, function(a, b) error('in comparator') end))
print(pcall(table.concat, {1, {}, 3}))
print(pcall(table.concat, {}, 1, 1, 2))
print(pcall(table.insert, {}, 1, 2, 3))
print(pcall(table.insert, {}))
print(pcall(table.setn, {}, 1))
print(pcall(table.remove))
print(pcall(table.foreach, {}, 1))
print(pcall(table.maxn, 'x'))
)lua"},
};

// math.random draws from the C library's generator, whose state belongs to the process and not to
// the Lua state. RunScript's two runs share one process, so RandomAsAtStart draws before it seeds
// and ends seeded with 1234: a second run that began where the first stopped would print other
// numbers than a fresh bare process. The draw after the failed math.random(0) shows whether a
// rejected call uses up a number. Functions sets the two remainders side by side: math.fmod(-7, 3)
// truncates and gives -1, while -7 % 3 rounds down and gives 2, and 7 % -3 gives -2.
inline const Row kMath[] = {
    {"Functions", R"lua(-- the math library
print(math.abs(-3), math.ceil(1.2), math.floor(-1.2), math.fmod(7, 3), math.fmod(-7, 3), math.modf(3.7))
print(math.modf(-3.7), math.max(1, 5, 3), math.min(4, 2, 8), math.sqrt(16), math.pow(2, 10), 2 ^ 0.5)
print(math.exp(0), math.log(1), math.log10(1000), math.exp(1), math.log(8) / math.log(2))
print(math.sin(0), math.cos(0), math.tan(0), math.asin(1), math.acos(1), math.atan(1), math.atan2(1, 1), math.atan2(0, -1))
print(math.sinh(0), math.cosh(0), math.tanh(0), math.deg(math.pi), math.rad(180))
print(math.frexp(8), math.ldexp(0.5, 4), math.huge, -math.huge, math.pi)
print(math.mod(7, 3), math.floor(2^31 + 0.5), 7 % 3, -7 % 3, 7 % -3, 5.5 % 2, 2^-1074 > 0)
print(1 / 0, -1 / 0, math.huge == 1 / 0, 0 / 0 ~= 0 / 0, -0 == 0, math.floor('3.7'))
print(pcall(math.floor, 'x'))
print(pcall(math.floor))
print(pcall(math.max))
print(pcall(math.min))
print(math.random(1, 1000), math.random(1, 1000))
math.randomseed(42) local a1, b1, c1 = math.random(), math.random(10), math.random(5, 7)
math.randomseed(42) print(a1 == math.random(), b1 == math.random(10), c1 == math.random(5, 7), a1, b1, c1)
print(pcall(math.random, 0))
print(pcall(math.random, 2, 1))
print(pcall(math.random, 1, 2, 3))
c2 = math.pi a = -math.huge
)lua"},
    {"RandomAsAtStart", R"lua(-- the generator as a fresh process has it, whatever an earlier run seeded
print(math.random(1000000), math.random(), math.random(-5, 5))
print(pcall(math.random, 0)) print(math.random(1000000))
math.randomseed(0) local zero = math.random(1000000) math.randomseed(1) print(zero == math.random(1000000), zero)
math.randomseed(-7) print(math.random(1000000), math.random())
math.randomseed(1234)
c2 = math.random(1000000) a = math.random(1000000)
)lua"},
};

// DocumentedModes writes 'abc' afresh for each mode, because the mode before may have emptied or
// changed the file; then 'r+' reads back 'xbc', 'a+' 'abcx' and 'w+' 'x'. The seek between write
// and read is what C requires on a stream open for both. In ReadAndWrite the read after 3.5 gives
// an empty line, the rest of the line that holds the numbers. DefaultFiles sets io.stdout back
// after closing the default output, or later writes would fail. StandardOutputBuffering lets a
// shell write to the same file, so the place of each 'command' shows when Lua's buffer was
// flushed: it comes before 'full '.
inline const Row kIo[] = {
    {"DocumentedModes", std::string(kTempFile) + R"lua(-- io.open with every documented mode
put('abc')
for _, mode in ipairs({'r', 'w', 'a', 'r+', 'w+', 'a+', 'rb', 'wb', 'ab', 'r+b', 'w+b', 'a+b'}) do
  put('abc')
  local f = assert(io.open(name, mode))
  print(mode, io.type(f), (f:write('x')), f:seek('set'), f:read('*a'), f:close())
end
print(hide(io.open(name .. '.absent')))
print(hide(io.open('/nonexistent/dir/file', 'w')))
)lua"},
    {"UndocumentedModes", std::string(kTempFile) + R"lua(-- modes the manual does not list, as the C library takes them
for _, mode in ipairs({'rw', 'rt', 'r+x', 'wx', 'br', '', 'x', 'r\0m', 'r+m', 'wm', 'r123456m'}) do
  put('abc')
  local ok, f, e, code = pcall(io.open, name, mode)
  print(#mode, ok, io.type(f), hide(ok and tostring(e) or f), code, ok and f and f:read('*a'))
  if ok and f then f:close() end
end
)lua"},
    {"MappedModes", std::string(kTempFile) + R"lua(-- read-only modes with glibc's 'm'
put('abc')
for _, mode in ipairs({'rm', 'rbm'}) do
  local ok, f = pcall(io.open, name, mode)
  print(mode, ok, io.type(f), ok and f:read('*a') or f)
end
)lua",
     "invalid mode: glibc reads such a file through a mapping, and a file that another process "
     "truncates then raises SIGBUS"},
    {"ReadAndWrite", std::string(kTempFile) + R"lua(-- reading and writing a file
local f = assert(io.open(name, 'w'))
print(f:write('line1\n', 42, ' ', 3.5, '\nline3\n', 'no newline'))
f:close()
f = assert(io.open(name))
print(f:read('*l'), f:read('*n'), f:read('*n'), f:read('*l'), f:read('*l'), f:read('*l'), f:read('*l'))
print(f:seek('set', 2), f:read(3), f:seek('cur'), f:seek('end'), f:read('*a'), f:read(0), f:read('*l'))
print(f:seek('set'), f:read(0), #f:read('*a'), f:read('*a') == '', f:read(5, '*l'))
print(f:seek('set'), f:read('*l', '*n', 1))
print(pcall(f.read, f, '*x'))
print(pcall(f.seek, f, 'bogus'))
print(f:seek('set', -1))
print(f:setvbuf('no'), f:setvbuf('full', 1024), f:setvbuf('line'), pcall(f.setvbuf, f, 'bad'))
print(f:flush(), io.type(f), f:close(), io.type(f), tostring(f))
print(pcall(f.read, f))
print(pcall(io.close, f))
for l in io.lines(name) do io.write('[', l, ']') end print()
f = io.open(name) for l in f:lines() do io.write(l, ';') end print(io.type(f)) f:close()
print(pcall(io.lines, '/nonexistent/dir/file'))
)lua"},
    {"DefaultFiles", std::string(kTempFile) + R"lua(-- the default input and output, and the standard files
print(io.type(io.stdout), io.type(io.stdin), io.type(42), io.output() == io.stdout, io.input() == io.stdin)
print(io.write('written '))
print(io.read(), io.read('*a'), io.read('*n'), io.read(0))
io.output(name) io.write('via the default output\n') print(io.output() ~= io.stdout) io.close()
print(pcall(io.write, 'x'))
io.output(io.stdout)
io.input(name) print(io.read('*l')) io.close(io.input()) print(pcall(io.read))
io.input(io.stdin)
print(io.close())
print(io.stdout:close(), io.flush(), io.stdout:flush())
print(pcall(io.output, '/nonexistent/dir/x'))
io.stdout:write('a method write\n')
local t = io.tmpfile() t:write('tmp') t:seek('set') print(t:read('*a')) t:close()
local p = io.popen('echo from the shell') print(p:read('*l'), p:close())
io.stdout:flush()
local w = io.popen('cat', 'w') w:write('through cat\n') w:close()
)lua"},
    {"CloseWithManyArguments", R"lua(-- closing with 7995 values after the file
local t = {} for i = 1, 7995 do t[i] = i end
local f = io.tmpfile()
print(pcall(f.close, f, unpack(t)))
print(pcall(io.close, io.tmpfile(), unpack(t)))
print(pcall(io.open, '/nonexistent', 'r', unpack(t)))
)lua"},
    {"FileMetatable", R"lua(-- the files' metatable
local mt = getmetatable(io.stdout)
local keys = {} for k in pairs(mt) do keys[#keys + 1] = k end table.sort(keys) print(table.concat(keys, ' '))
print(mt.__index == mt, getmetatable(io.stdin) == mt, debug.getregistry()['FILE*'] == mt)
print(io.stdout, tostring(io.stdout):match('^file %(') ~= nil)
print(pcall(mt.read, {}))
print(pcall(mt.close, newproxy()))
print(pcall(io.lines, {}))
print(pcall(io.type))
)lua"},
    {"CloseFromAHookAroundARead", std::string(kTempFile) + R"lua(-- a hook (not a finalizer) closes the file being read
put('one\ntwo\n')
local f = io.open(name)
debug.sethook(function() if debug.getinfo(2, 'f').func == f.read then f:close() end end, 'r')
local ok, e = pcall(f.read, f, '*l') debug.sethook()
print(ok, e, io.type(f))
f = io.open(name)
debug.sethook(function() if debug.getinfo(2, 'f').func == f.read then f:close() end end, 'c')
print(pcall(f.read, f, '*l')) debug.sethook()
print(io.type(f))
f = io.open(name)
local lines = f:lines()
debug.sethook(function() if debug.getinfo(2, 'f').func == lines then f:close() end end, 'r')
print(pcall(lines)) debug.sethook()
print(pcall(lines))
)lua"},
    {"StandardOutputBuffering", R"lua(-- setvbuf within a run; the next starts as a process does (a file: fully buffered)
io.write('full ') os.execute('echo command')
io.stdout:setvbuf('line') io.write('line\n') os.execute('echo command')
io.stdout:setvbuf('no') io.write('none ') os.execute('echo command')
io.stdout:setvbuf('full', 4) io.write('four ') os.execute('echo command')
)lua"},
};

// Dates use '!' for UTC, and the two os.time calls are subtracted to give 86400, so the machine's
// time zone does not show. os.execute('exit 3') gives the raw wait status on Linux, 3 * 256 = 768.
// LocaleAsAtStart leaves the numeric locale changed on purpose: the read of c2 = '2,5' then
// follows its decimal comma, giving 2.5 where the German locale is installed and 0 where it is
// not, and the next run in the same process must start from "C" again. Exit stops before c2 and a
// are read, so EndedNormally does not accept it; TLimits::exitEnds lets Compare take exit status 0
// instead.
inline const Row kOs[] = {
    {"Functions", std::string(kTempFile) + R"lua(-- the os library, without what differs from run to run
print(os.date('!%Y-%m-%d %H:%M:%S', 0), os.date('!%c', 86400 * 365), os.date('!%H', 3600))
local t = os.date('!*t', 1e9) print(t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, t.yday, t.isdst)
print(os.time({year = 2000, month = 1, day = 1, hour = 0}) - os.time({year = 1999, month = 12, day = 31, hour = 0}))
print(pcall(os.time, {}))
print(os.difftime(10, 4), type(os.time()), type(os.clock()), os.clock() >= 0, type(os.date()))
print(os.getenv('LUAFORM_SURELY_UNSET'), type(os.getenv('PATH')))
print(os.remove('/nonexistent/dir/file'))
print(os.rename('/nonexistent/a', '/nonexistent/b'))
put('x') print(io.type(io.open(name)), os.remove(name), hide(io.open(name)), #base)
print(os.execute('exit 3'), os.execute() ~= 0)
print(os.setlocale(), os.setlocale('C'), os.setlocale(nil, 'numeric'), os.setlocale('no_such_locale'))
print(pcall(os.setlocale, 'C', 'bogus'))
print(pcall(os.exit, 'x'))
print(pcall(os.date, '*t', 'x'))
)lua"},
    {"LocaleAsAtStart", R"lua(-- "C" whatever the program's or an earlier run's locale, and os.setlocale within the run
local words = {'b', 'B', 'a', 'A', '_x', 'Z', '\195\169'}
local function show()
  local t = {unpack(words)} table.sort(t)
  print('a' < 'B', 'Z' < 'a', ('\233'):upper():byte(), #('x\233y'):match('%a+'), table.concat(t, ','))
  print(tostring(1.5), tonumber('2.5'), tonumber('2,5'), ('%.2f'):format(3.25), loadstring('return 2.5')(), os.date('!%A %B %c', 0))
end
print(os.setlocale(), os.setlocale(nil, 'collate'), os.setlocale(nil, 'ctype'), os.setlocale(nil, 'numeric'))
show()
print(os.setlocale('de_DE.UTF-8', 'numeric'), os.setlocale(nil, 'numeric'), os.setlocale(nil, 'time'))
print(os.setlocale())
show()
print(os.setlocale('de_DE.UTF-8', 'collate'), os.setlocale('de_DE.ISO-8859-1', 'ctype'), os.setlocale('de_DE.UTF-8', 'time'))
show()
local mixed = os.setlocale()
print(os.setlocale('C'), os.setlocale(mixed), os.setlocale(nil, 'ctype'), os.setlocale() == mixed)
print(os.setlocale('no_such_locale'), os.setlocale('no_such_locale', 'time'), os.setlocale(nil, 'time'))
print(os.setlocale('de_DE.UTF-8'), os.setlocale())
show()
print(os.setlocale(''), os.setlocale('', 'numeric'), os.setlocale('POSIX'), os.setlocale('C.UTF-8', 'ctype'), os.setlocale())
print(pcall(os.setlocale, 'C', 'bogus'))
os.setlocale('de_DE.UTF-8', 'numeric')
c2 = '2,5' a = tostring(0.5)
)lua"},
    {"Exit", R"lua(-- os.exit ends the process where it stands
c2 = 1 a = 2
print('before exit')
os.exit(0)
print('never')
)lua"},
};

// Identities walks the tables breadth first and sorts the keys, so that a shared object gets the
// same first path on both sides; its loop breaks by itself because the queue grows while it is
// walked. The traced rows print only after the hook is removed, which keeps print out of the log,
// though the closing debug.sethook call is in it. MetatablesOfObjects clears the metatables of nil
// and of functions straight after use, as all values of such a type share one. In
// UpvaluesOfStandardFunctions, setting the first upvalue to 10 makes f return 12; in Locals, a
// reads as 100 once setlocal has run.
inline const Row kDebug[] = {
    {"Identities", R"lua(-- names that hold one object, in every standard table
local holders, order, queue = {}, {}, {}
local function note(path, v)
  local kind = type(v)
  if kind ~= 'function' and kind ~= 'table' and kind ~= 'userdata' then return end
  if not holders[v] then
    holders[v] = {} order[#order + 1] = v
    if kind == 'table' then queue[#queue + 1] = {path, v} end
  end
  table.insert(holders[v], path)
end
note('_G', _G)
note('string metatable', getmetatable(''))
note('file metatable', getmetatable(io.stdout))
note('registry', debug.getregistry())
note('pairs iterator', (pairs({})))
note('ipairs iterator', (ipairs({})))
for i = 1, 1e9 do  -- each table once, under the first name found, keys sorted
  if not queue[i] then break end
  local path, t = queue[i][1], queue[i][2]
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
  for _, k in ipairs(keys) do note(path .. '.' .. tostring(k), rawget(t, k)) end
end
local groups, single = {}, 0
for _, v in ipairs(order) do
  local h = holders[v]
  table.sort(h)
  if #h > 1 then groups[#groups + 1] = type(v) .. ' ' .. table.concat(h, ' = ') else single = single + 1 end
end
table.sort(groups)
print(table.concat(groups, '\n'))
print(#groups .. ' shared, ' .. single .. ' held once')
print(string.gfind == string.gmatch, (pairs({})) == next, getmetatable('').__index == string)
)lua"},
    {"GetinfoOfEveryStandardFunction", R"lua(-- debug.getinfo of each standard function, and of the library's closures
local all = {}
local function add(name, f) all[#all + 1] = {name, f} end
for k, v in pairs(_G) do if type(v) == 'function' then add(k, v) end end
for _, lib in ipairs({'coroutine', 'debug', 'io', 'math', 'os', 'package', 'string', 'table'}) do
  for k, v in pairs(_G[lib]) do if type(v) == 'function' then add(lib .. '.' .. k, v) end end
end
for k, v in pairs(getmetatable(io.stdout)) do if type(v) == 'function' then add('file:' .. k, v) end end
for i, v in ipairs(package.loaders) do add('package.loaders[' .. i .. ']', v) end
add('(pairs iterator)', (pairs({})))
add('(ipairs iterator)', (ipairs({})))
add('(gmatch iterator)', string.gmatch('', ''))
add('(lines iterator)', io.stdin:lines())
add('(wrapped coroutine)', coroutine.wrap(function() end))
table.sort(all, function(x, y) return x[1] < y[1] end)
for _, e in ipairs(all) do
  local i = debug.getinfo(e[2], 'nSlu')
  print(e[1], i.what, i.source, i.short_src, i.linedefined, i.lastlinedefined, i.currentline, i.nups, i.namewhat, i.name)
end
)lua"},
    {"UpvaluesOfStandardFunctions", R"lua(-- debug.getupvalue and setupvalue on Lua and C functions
local x, y = 1, 2
local function f() return x + y end
print(debug.getupvalue(f, 1), debug.getupvalue(f, 2), debug.getupvalue(f, 3))
print(debug.setupvalue(f, 1, 10), f())
print(select('#', debug.getupvalue(pairs, 1)), select('#', debug.getupvalue(string.find, 1)))
print(select('#', debug.setupvalue(string.gsub, 1, 0)), select('#', debug.getupvalue(coroutine.wrap(function() end), 1)))
print(pcall(debug.getupvalue, 1, 1))
)lua"},
    {"HooksSeeLibraryCalls", std::string(kTrace) + R"lua(-- call and return hooks around the fixed functions
traced('cr', 0, function() string.find('abc', 'b') string.gsub('abc', 'b', 'x') string.match('a', 'a') end)
traced('cr', 0, function() for w in string.gmatch('ab', '.') do end for w in string.gfind('a', '.') do end end)
traced('cr', 0, function() local f = io.tmpfile() f:close() io.close(io.tmpfile()) print(pcall(io.open, '/nonexistent')) end)
traced('cr', 0, function() debug.getinfo(1) debug.traceback() debug.getlocal(1, 1) debug.getfenv(print) end)
traced('cr', 0, function() coroutine.resume(coroutine.create(function() end)) coroutine.wrap(function() end)() end)
traced('cr', 0, function() unpack({1, 2}) end)
)lua"},
    {"LineAndCountHooks", std::string(kTrace) + R"lua(-- line and count hooks while library functions run
traced('l', 0, function()
  local s = string.find('abc', 'c')
  local f = io.tmpfile()
  f:close()
end)
local n = 0
debug.sethook(function() n = n + 1 end, '', 1)
for i = 1, 10 do string.gsub('aaa', 'a', 'b') unpack({1, 2, 3}) coroutine.wrap(function() end)() end
debug.sethook()
print('counted', n)
print(debug.gethook())
debug.sethook(function() end, 'crl', 7) local h, mask, count = debug.gethook() debug.sethook() print(type(h), mask, count)
print(coroutine.wrap(function() return debug.gethook() end)())
)lua"},
    {"Tracebacks", R"lua(-- debug.traceback at depth, in pcall and xpcall
print(debug.traceback())
print(debug.traceback('message'))
print(debug.traceback('message', 2))
print(debug.traceback(42), debug.traceback(nil), debug.traceback({}) ~= nil)
local function deep(n) if n == 0 then return debug.traceback('deep') end return (deep(n - 1)) end
print(deep(30))
print(deep(8))
print(pcall(debug.traceback, 'in pcall'))
print(xpcall(function() return debug.traceback('in xpcall') end, print))
print(select(2, xpcall(function() local function f() error('e') end f() end, debug.traceback)))
print(debug.traceback('past the stack', 50))
)lua"},
    {"LevelsFromTheMainChunk", R"lua(-- walking the levels from the main chunk until there are none
for l = 1, 20 do
  local i = debug.getinfo(l, 'nSl')
  if not i then print('no level', l) break end
  print(l, i.what, i.short_src, i.currentline, i.name, i.namewhat)
end
print(debug.getinfo(0, 'n').name)
for l = 1, 4 do print(l, pcall(debug.getlocal, l, 1)) end
print(pcall(debug.setlocal, 3, 1, 0))
print(debug.getinfo(3), debug.getinfo(100))
print(pcall(debug.getinfo, 'x'))
for l = 1, 4 do local ok, e = pcall(getfenv, l) print('getfenv', l, ok, e == _G) end
local depth = 0 while debug.getinfo(depth + 1, 'l') do depth = depth + 1 end print('levels', depth)
print(select(2, debug.traceback():gsub('\n', '')))
)lua"},
    {"NegativeLevels", R"lua(-- a negative level names the lost tail call below the stack
local i = debug.getinfo(-1, 'nSl') print(i and i.what, i and i.short_src)
print(pcall(debug.getlocal, -1, 1))
print(coroutine.wrap(function() local i = debug.getinfo(-1, 'S') return i and i.what end)())
)lua"},
    {"NegativeLevelsOfTracebackAndSetlocal", R"lua(-- a traceback from -1, and a local set there
print(debug.traceback('from -1', -1))
print(pcall(debug.setlocal, -1, 1, 0))
)lua",
     "traceback from -2^31 counts up in a C loop that no interrupt stops, and setlocal below "
     "a coroutine's first frame overwrites the function it starts with"},
    {"GetinfoOfAFunctionOnTop", R"lua(-- '>' takes the function from the top of the stack
print(pcall(debug.getinfo, 1, '>S', print))
local i = debug.getinfo(1, '>S', function() end) print(i.what, i.short_src, i.linedefined)
print(pcall(debug.getinfo, print, '>S'))
print(pcall(debug.getinfo, 1, 'Z'))
print(debug.getinfo(print, 'S').what, debug.getinfo(1, '').what)
)lua"},
    {"Locals", R"lua(-- getlocal and setlocal on Lua frames, C frames and coroutines
local function f(a, b) local c = a + b
  local t = {}
  for i = 1, 10 do local n, v = debug.getlocal(1, i) if not n then break end t[#t + 1] = n .. '=' .. tostring(v) end
  print(table.concat(t, ' '))
  print(debug.setlocal(1, 1, 100), a, debug.setlocal(1, 20, 0))
  print(debug.getlocal(2, 1), pcall(debug.getlocal, 1, 0))
  return c
end
print(f(1, 2))
local co = coroutine.create(function(p) local q = p * 2 coroutine.yield() end) coroutine.resume(co, 5)
print(debug.getlocal(co, 1, 1), debug.getlocal(co, 1, 2), debug.getlocal(co, 0, 1))
print(debug.setlocal(co, 1, 2, 99), debug.getlocal(co, 1, 2))
print(pcall(debug.getlocal, co, 5, 1))
print(pcall(debug.getlocal, 1, 'x'))
table.sort({3, 2, 1}, function(a, b) print(debug.getlocal(2, 1) ~= nil, debug.getlocal(2, 9)) return a < b end)
)lua"},
    {"SetlocalOnItsOwnFrame", R"lua(-- level 0 is setlocal's own frame
print(debug.setlocal(0, 1, 0))
print(debug.setlocal(0, 3, 'x'), debug.setlocal(0, 4, 0))
print(pcall(debug.setlocal, 0, 2, 0))
print(coroutine.wrap(function() return debug.setlocal(0, 1, 0) end)())
)lua"},
    {"SetlocalInACFrame", R"lua(-- a comparator clears table.sort's comparator
print(pcall(table.sort, {3, 2, 1}, function(a, b) print(debug.setlocal(2, 2, nil)) return a < b end))
)lua",
     "a C function's working values (table.sort's table, gsub's buffer, the parser's prototype) "
     "replaced from a script crash it"},
    {"EnvironmentsOfObjects", R"lua(-- debug.getfenv and setfenv on Lua functions, threads, proxies, numbers
local function lf() return x end
local env = {x = 'from env'}
print(debug.setfenv(lf, env) == lf, lf(), debug.getfenv(lf) == env)
local u = newproxy()
print(debug.getfenv(u) == _G, debug.setfenv(u, env) == u, debug.getfenv(u) == env)
local co = coroutine.create(function() end)
print(debug.getfenv(co) == _G, debug.setfenv(co, env) == co, debug.getfenv(co) == env)
print(debug.getfenv(1), debug.getfenv('s'), debug.getfenv(nil))
print(pcall(debug.setfenv, lf, 1))
print(pcall(debug.setfenv, 1, {}))
)lua"},
    {"EnvironmentsOfCFunctions", R"lua(-- debug.getfenv and setfenv on C functions outside io
print(debug.getfenv(print) == _G, debug.getfenv(string.find) == _G, debug.getfenv(debug.getinfo) == _G)
print(debug.setfenv(print, {}) == print, debug.getfenv(print) ~= _G)
print('print still prints')
print(debug.setfenv(string.rep, {}) == string.rep, string.rep('x', 3))
)lua"},
    {"EnvironmentsWithACloseFunction", R"lua(-- a script's own environments that hold a C function as __close
local u = newproxy()
local env = {__close = print}
print(debug.setfenv(u, env) == u, debug.getfenv(u) == env)
print(pcall(debug.setfenv, u, {}))
__close = io.close
print(debug.getfenv(print) == _G, pcall(debug.setfenv, string.rep, {}))
)lua"},
    {"EnvironmentsOfIo", R"lua(-- io's functions and files keep the standard files in their environment
local e = debug.getfenv(io.write)
print(type(e), type(e) == 'table' and type(e.__close))
local fe = debug.getfenv(io.stdout)
print(type(fe), type(fe) == 'table' and type(fe.__close))
print(pcall(debug.setfenv, io.write, {}))
)lua",
     "a changed io environment: io calls the __close it finds there as a C function and "
     "reads the default files as FILE* boxes"},
    {"MetatablesOfObjects", R"lua(-- debug.setmetatable on numbers, nil, functions and proxies
print(debug.setmetatable(1, nil), getmetatable(1))
debug.setmetatable(nil, {__index = function() return 'nil indexed' end}) print((nil).x) debug.setmetatable(nil, nil)
debug.setmetatable(print, {__index = {n = 'fn'}}) print(print.n) debug.setmetatable(print, nil)
local u = newproxy()
print(debug.setmetatable(u, {__index = {x = 1}}), u.x, debug.getmetatable(u).__index.x)
print(pcall(debug.setmetatable, u, 1))
)lua"},
    {"FileGivenItsOwnMetatable", R"lua(-- a file set to the metatable it has
local f = io.tmpfile()
print(pcall(debug.setmetatable, f, getmetatable(f)))
print(io.type(f), f:write('x'))
f:close()
)lua"},
    {"FileGivenAnotherMetatable", R"lua(-- a file that loses the file metatable and gets it back
local f = io.tmpfile()
local mt = getmetatable(f)
print(pcall(debug.setmetatable, f, {}))
print(io.type(f))
print(pcall(debug.setmetatable, f, mt))
print(io.type(f))
)lua",
     "a userdata without the file metatable cannot be told from a proxy, and one given it "
     "makes io read a FILE* from its bytes"},
    {"ResumeDuringAnInspection", R"lua(-- a call hook resumes the coroutine that debug.getinfo is about to inspect
local co = coroutine.create(function() while true do coroutine.yield() end end)
coroutine.resume(co)
print(pcall(debug.getinfo, co, 0, 'X'))
print(pcall(debug.traceback, co, 'x', {}))
local resumed = 0
debug.sethook(function()
  if debug.getinfo(2, 'f').func == debug.getinfo then resumed = resumed + 1 print('resume in hook', coroutine.resume(co)) end
end, 'c')
local i = debug.getinfo(co, 0, 'n')
debug.sethook()
print(resumed, i.name)
)lua"},
    {"DebugFunctionsWithManyArguments", R"lua(-- the debug functions with 7995 values after their own
local t = {} for i = 1, 7995 do t[i] = i end
local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)
print(pcall(debug.getinfo, 1, 'l', unpack(t)))
print(pcall(debug.getinfo, co, 0, 'n', unpack(t)))
print(pcall(debug.getlocal, 1, 1, unpack(t)))
print(pcall(debug.setlocal, 1, 1, 5, unpack(t)))
print(pcall(debug.getfenv, print, unpack(t)))
print(pcall(debug.setfenv, function() end, {}, unpack(t)))
print(pcall(debug.setmetatable, newproxy(), {}, unpack(t)))
)lua"},
    {"Registry", R"lua(-- the registry's keys in iteration order
for k, v in pairs(debug.getregistry()) do print(type(k) == 'string' and k or type(k), type(v)) end
print(debug.getregistry()._LOADED == package.loaded)
)lua"},
    {"IterationOrderOfTheStandardTables", R"lua(-- the order pairs walks the standard tables in
local function keys(t) local k = {} for key in pairs(t) do k[#k + 1] = tostring(key) end return table.concat(k, ' ') end
print('_G: ' .. keys(_G))
print('string: ' .. keys(string))
print('io: ' .. keys(io))
print('debug: ' .. keys(debug))
print('package.loaded: ' .. keys(package.loaded))
print('table: ' .. keys(table))
print('math: ' .. keys(math))
print('os: ' .. keys(os))
print('coroutine: ' .. keys(coroutine))
print('package: ' .. keys(package))
print('file metatable: ' .. keys(getmetatable(io.stdout)))
for i = 1, 20 do _G['added' .. i] = i end
print('_G after 20 more: ' .. keys(_G))
)lua"},
    {"DebugPrompt", R"lua(-- debug.debug reads commands from the empty standard input
debug.debug()
print('after debug.debug')
)lua"},
};

}  // namespace differential
