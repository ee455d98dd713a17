// The fixed library functions behave as the library's own wherever those
// do not crash: same results, same error messages, same places in them.
// The chunk fix is in every state of a process linked with it, so loaders
// are held against the bare interpreter by the differential test instead.
#include "FixesSwitch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>

namespace {

// Runs `body` as the chunk "input" and returns its results, or its error,
// as one text.
std::string Outcome(const std::string& body, bool fixed) {
    lua_State* L = luaL_newstate();
    FixLibrariesOpened(fixed);
    luaL_openlibs(L);
    FixLibrariesOpened(false, L);
    const std::string chunk =
        "local r = {pcall(function()\n" + body +
        "\nend)} for i = 1, #r do r[i] = type(r[i]) == 'table' and 'table' or tostring(r[i]) end"
        " return table.concat(r, ' ')";
    std::string text;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=input") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        text = "load or run failed: ";
    text += lua_tostring(L, -1);
    lua_close(L);
    return text;
}

class SameAsLibrary : public testing::TestWithParam<const char*> {};

TEST_P(SameAsLibrary, ResultsAndMessages) {
    EXPECT_EQ(Outcome(GetParam(), true), Outcome(GetParam(), false));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SameAsLibrary,
    testing::Values(
        "return string.find('hello', 'l+')", "return ('a+b'):find('+', 1, true)",
        "return string.find('hello', 'l', -2)", "return string.find(12345, 34)",
        "return string.match('key=val', '(%w+)=(%w+)')", "return string.match('abc', '()b()')",
        "return string.find(nil, 'x')", "return string.find('x')",
        "return string.find('x', 'y', 'z')", "return string.find('x', '%')",
        "return string.match('x', '[a')", "return string.match('x', '(()')",
        "return string.find('x', '%1')",
        "return string.find(string.rep('a', 3000), string.rep('a?', 3000))",
        "return string.gsub('hello', 'l', 'L')", "return string.gsub('hello', 'l', 'L', 1)",
        "return string.gsub('hello', '(l)', '%2')", "return string.gsub('abc', '%w', '%0%0', 2)",
        "return string.gsub('abc', '%w', {a = '1', b = true})",
        "return string.gsub('abc', '%w', {a = {}})",
        "return string.gsub('abc', '%w', setmetatable({}, {__index = function(t, k) return k:upper() end}))",
        "return string.gsub('abc', '%w', setmetatable({}, {__index = function() error('idx') end}))",
        "return string.gsub('abc', '(%w)(%w)', function(x, y) return y .. x end)",
        "return string.gsub('abc', '%w', function() error('cb') end)",
        "return string.gsub('abc', '%w', function() error({}) end)",
        "return string.gsub('abc', '%w', function() error() end)",
        "return string.gsub('abc', '%w', 5)", "return string.gsub('abc', '%w')",
        "return string.gsub('abc', '%w', 'x', 'y')", "return string.gsub('abc', '[', 'x')",
        "local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do"
        " t[#t + 1] = k .. v end return table.concat(t, ',')",
        "return string.gmatch(nil)", "for w in string.gmatch('x', '%') do end",
        "local x, y = 1, 'two' return debug.getlocal(1, 1), debug.getlocal(1, 2)",
        "return debug.getlocal(1, 3)", "return debug.getlocal(100, 1)", "return debug.getlocal()",
        "return debug.getlocal(1)", "return debug.getlocal(2, 1)",
        "local co = coroutine.create(function(p) local q = p coroutine.yield() end)"
        " coroutine.resume(co, 7) return debug.getlocal(co, 1, 1), debug.getlocal(co, 1, 2)",
        "local x = 1 local n = debug.setlocal(1, 1, 5) return n, x",
        "return debug.setlocal(1, 1)", "return debug.setlocal(1, 9, 0)",
        "return debug.setlocal(100, 1, 0)",
        "return pcall(debug.getlocal, 1, 1)", "return unpack({1, 2, 3}, 2)",
        "return unpack({}, 1, 3)", "return unpack({1, 2}, 3, 2)", "return unpack(nil)",
        "return unpack({}, 'x')",
        // Every documented use of the debug library stays the library's.
        "return debug.setlocal(1, 1)", "local co = coroutine.create(function() local x = 1"
        " coroutine.yield() return x end) coroutine.resume(co)"
        " return debug.setlocal(co, 1, 1, 5), coroutine.resume(co)",
        "return debug.setlocal(1, 'x', 0)", "return debug.setlocal('x', 1, 0)",
        "return debug.getinfo(1, 'Sl').what, debug.getinfo(print, 'S').what",
        "return debug.getinfo(print, '>S')", "return debug.getinfo(1, 'x')",
        "return debug.getinfo(100, '>S')", "return debug.getinfo({}, '>S')",
        "return debug.getinfo(1, {})", "return debug.getinfo(1, 42)",
        "local f = function() return y end debug.setfenv(f, {y = 3}) return f(), debug.getfenv(f).y",
        "return debug.getfenv(function() end) == _G, debug.getfenv(1), debug.getfenv()",
        "local co = coroutine.create(print) return debug.setfenv(co, {}) == co",
        "local p = newproxy() return debug.setfenv(p, {k = 1}) == p, debug.getfenv(p).k",
        "return debug.setfenv(print, 1)", "return debug.setfenv(1, {})", "return debug.setfenv({}, {})",
        "local p = newproxy() debug.setmetatable(p, {__index = {x = 1}}) return p.x",
        "local p = newproxy(true) return debug.setmetatable(p, nil), getmetatable(p)",
        "return debug.setmetatable({}, {__index = {x = 2}}).x", "return debug.setmetatable(1, 2)",
        "debug.setmetatable(0, {__index = {twice = function(n) return 2 * n end}}) local r = (4):twice()"
        " debug.setmetatable(0, nil) return r",
        "return debug.setmetatable(io.stdout, 1)",
        // io.open keeps the library's results for every documented mode.
        "local r = {} for _, m in ipairs({'r', 'rb', 'r+', 'r+b', 'w', 'wb', 'w+', 'w+b', 'a', 'ab',"
        " 'a+', 'a+b'}) do local f = io.open('/dev/null', m) r[#r + 1] = io.type(f) f:close() end"
        " return table.concat(r, ',')",
        "return io.open('/nonexistent/x')", "return io.open()", "return io.open({})",
        "return io.open('/dev/null', {})", "return io.type(io.open('/dev/null'))",
        "local f = io.tmpfile() f:write('ab') f:seek('set') local s = f:read('*a') f:close() return s,"
        " io.type(f)",
        // Coroutines, resumed and wrapped, as the library's.
        "return coroutine.resume(coroutine.create(function(...) return ... end), 1, 2)",
        "local co = coroutine.create(function() end) coroutine.resume(co) return coroutine.resume(co)",
        "local co co = coroutine.create(function() return coroutine.resume(co) end)"
        " return coroutine.resume(co)",
        "local c1, c2 c1 = coroutine.create(function() return coroutine.resume(c2) end)"
        " c2 = coroutine.create(function() return coroutine.resume(c1) end) return coroutine.resume(c1)",
        "return coroutine.resume(coroutine.create(function() error('x') end))",
        "return coroutine.resume(coroutine.create(function() error({}) end))",
        "return coroutine.resume()", "return coroutine.resume(1)",
        "local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)"
        " return f(1), f(5)",
        "return coroutine.wrap(function() error('x') end)()",
        "return coroutine.wrap(function() error({}) end)()",
        "local f = coroutine.wrap(function() end) f() return f()",
        "return coroutine.wrap(print)", "return coroutine.wrap()",
        "return coroutine.resume(coroutine.create(function() return coroutine.status(coroutine.running()) end))",
        // Modes glibc reads without mmap, taken or refused by fopen itself.
        "local r = {} for _, m in ipairs({'rw', 'r+bx', 'rz', 'r\\0m', 'r+m', 'wm', 'am', 'rbxecwzm', ''})"
        " do local f, e = io.open('/dev/null', m) r[#r + 1] = io.type(f) or e if f then f:close() end end"
        " return table.concat(r, ',')",
        // Levels below the first frame, and changes the library survives.
        "return debug.getlocal(-1, 1)", "return debug.getlocal(2^31, 1)",
        "local co = coroutine.create(print) return debug.getlocal(co, -1, 1)",
        "local i = debug.getinfo(-1) return i.what, i.source, i.currentline",
        "return debug.getinfo(1, '>S', print).what",
        "local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)"
        " local i = debug.getinfo(co, 0, '>S') return i.what, coroutine.resume(co)",
        "local f = function() end return debug.setfenv(print, {}) == print, debug.getfenv(print).x",
        "return debug.setfenv(string.rep, _G) == string.rep",
        "local f = io.tmpfile() local mt = getmetatable(f) return debug.setmetatable(f, {}),"
        " pcall(mt.__index.write, f, 'x')",
        "return debug.setmetatable(io.stdout, nil), io.type(io.stdout)",
        "return string.gfind == string.gmatch, debug.getinfo(string.find, 'u').nups",
        // A hook runs around a read or an inspection, not in the middle of it.
        "local f = io.tmpfile() f:write('abc') f:seek('set') debug.sethook(function(e)"
        " if debug.getinfo(2, 'n').name == 'read' then f:close() end end, 'r')"
        " local s = f:read('*a') debug.sethook() return s, io.type(f)",
        "local f = io.tmpfile() debug.sethook(function(e)"
        " if debug.getinfo(2, 'n').name == 'read' then f:close() end end, 'c')"
        " local ok, e = pcall(f.read, f) debug.sethook() return ok, e, io.type(f)",
        "local co = coroutine.create(function() coroutine.yield(1) return 2 end) coroutine.resume(co)"
        " debug.sethook(function() if debug.getinfo(2, 'n').name == 'getinfo' then"
        " debug.sethook() coroutine.resume(co) end end, 'c')"
        " local i = debug.getinfo(co, 0, 'l') return coroutine.status(co), i",
        // Malformed patterns, each ending where the matcher stops reading.
        "local r = {} for _, p in ipairs({'%f', '%fa', '%f[a', '%b', '%ba', '[', '[^', '[%', '%'})"
        " do r[#r + 1] = select(2, pcall(string.find, 'abc', p)) end return table.concat(r, '|')",
        // Long patterns that nest no deeper than a few levels.
        "return string.find(('x'):rep(5000), ('%a'):rep(5000))",
        "return string.match('a', '[' .. ('()?*+-'):rep(1000) .. 'a]')",
        "return string.gsub('x', ('()'):rep(2001), '')",
        "return string.find(('a?'):rep(5000), ('a?'):rep(5000), 1, true)",
        "return string.find('(x)', ('%('):rep(3000))",
        "return string.find(('x'):rep(9000), ('x'):rep(9000))",
        "local co = coroutine.create(function() return select('#', coroutine.yield(1, 2, 3)) end)"
        " local r = {coroutine.resume(co)} return #r, coroutine.resume(co, 1, 2)"));

// Where the library crashes, the fixed function answers as later Lua
// versions do, in the library's own style.
struct Refusal {
    const char* body;
    const char* outcome;
};

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, AsLaterVersions) { EXPECT_EQ(Outcome(GetParam().body, true), GetParam().outcome); }

INSTANTIATE_TEST_SUITE_P(
    Calls, Refused,
    testing::Values(
        Refusal{"return io.open('/dev/null', 'rm')",
                "false input:2: bad argument #2 to 'open' (invalid mode)"},
        Refusal{"return io.open('/dev/null', 'rbxecm')",
                "false input:2: bad argument #2 to 'open' (invalid mode)"},
        Refusal{"return debug.setlocal(coroutine.create(function() end), -1, 1, 0)",
                "false input:2: bad argument #2 to 'setlocal' (level out of range)"},
        Refusal{"return debug.traceback('x', -5)", "true x\nstack traceback:"},
        Refusal{"return debug.getinfo(1, '>S')", "false input:2: bad argument #2 to 'getinfo' (invalid option)"},
        Refusal{"local f = io.tmpfile() local ok, e = pcall(debug.setfenv, f, {}) f:close() return e",
                "true 'setfenv' cannot change environment of given object"},
        Refusal{"return debug.getfenv(io.write) == nil, debug.getfenv(io.stdout) == nil",
                "true true true"},
        Refusal{"return debug.setmetatable(newproxy(), getmetatable(io.stdout))",
                "false input:2: cannot change a protected metatable"},
        Refusal{"local x = 0 table.sort({2, 1}, function(a, b) x = debug.setlocal(2, 1, 0) return a < b end)"
                " return x == nil",
                "true true"}));

// Only a pattern whose matching could nest deeper than the stack allows is
// refused: 200,000 levels need about 16 MiB, which no default stack has.
TEST(LibraryFixes, PatternDepthIsBoundedByTheStack) {
    const struct {
        const char* body;
        const char* outcome;
    } rows[] = {
        {"return string.find(('a'):rep(9000), ('a?'):rep(9000))", "true 1 9000"},
        {"return string.find('a', ('a*'):rep(200000))", "false input:2: pattern too complex"},
        {"return ('x'):rep(200000):match(('x?'):rep(200000)) ~= nil", "false input:2: pattern too complex"},
        {"return string.gsub('x', ('-'):rep(400000), '')", "false input:2: pattern too complex"},
        {"return string.gmatch('x', ('x*'):rep(200000))", "false input:2: pattern too complex"},
        // ? and + nest only on the characters they match; * and - always.
        {"return string.find('b', ('a?'):rep(200000))", "true 1 0"},
        {"return string.find(('?'):rep(200000), ('?'):rep(200000), 1, true) ~= nil", "true true"},
        {"return string.find(('(x)'):rep(9), ('%('):rep(200000)) == nil", "true true"},
    };
    for (const auto& row : rows) EXPECT_EQ(Outcome(row.body, true), row.outcome) << row.body;
}

// From a reader, the loading function's frame shows its own values as the
// library's does, but none of the parser's work in progress.
TEST(LibraryFixes, LoadingFrameHidesTheParsersWork) {
    const std::string reader =
        "local src, i, seen = 'return 1 + 1', 0, {}\n"
        "local f = load(function() i = i + 1\n"
        "  if i == 4 then for k = 1, 6 do local name, v = debug.getlocal(2, k)"
        "  seen[k] = name and type(v) or '-' end"
        "  for k = 4, 6 do assert(debug.setlocal(2, k, 0) == nil) end end\n"
        "  return src:sub(i, i) end)\n"
        "return f(), table.concat(seen, ' ')";
    EXPECT_EQ(Outcome(reader, true), "true 2 function nil string - - -");
}

// Chunks load as before up to the limit of source; past it, load reports.
TEST(LibraryFixes, ChunksLoadUpToTheLimitOfSource) {
    EXPECT_EQ(Outcome("local i = 0 return load(function() i = i + 1"
                      " return ({'return ', '1 ', '+ 2'})[i] end)()", true),
              "true 3");
    EXPECT_EQ(Outcome("return loadstring('return ' .. ('1+'):rep(100) .. '1')()", true), "true 101");
    EXPECT_EQ(Outcome("local s = ('\\n'):rep(2^25) local i = 0 return select('#', load(function()"
                      " i = i + 1 if i <= 32 then return s end end))", true),
              "true 1");
}

}  // namespace
