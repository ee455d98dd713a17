// The mended library functions behave as the library's own wherever those
// do not crash: same results, same error messages, same places in them.
#include "LibraryFixes.h"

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
std::string Outcome(const std::string& body, bool mended) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (mended) OpenLibraryFixes(L);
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
        "local i = 0 return select(2, load(function() i = i + 1"
        " if i == 3 then debug.setlocal(2, 5) end return ('return 1'):sub(i, i) end))",
        "return pcall(debug.getlocal, 1, 1)", "return unpack({1, 2, 3}, 2)",
        "return unpack({}, 1, 3)", "return unpack({1, 2}, 3, 2)", "return unpack(nil)",
        "return unpack({}, 'x')"));

// Where the library crashes, the mended function raises its error instead.
TEST(LibraryFixes, PatternDepthIsBounded) {
    const std::string items = "string.find(string.rep('a', 5000), string.rep('a?', ";
    EXPECT_EQ(Outcome("return " + items + "4000))", true), "true 1 4000");
    EXPECT_EQ(Outcome("return " + items + "4001))", true),
              "false input:2: pattern too complex");
    EXPECT_EQ(Outcome("return ('x'):rep(5000):match(('x?'):rep(5000))", true),
              "false input:2: pattern too complex");
    EXPECT_EQ(Outcome("return string.gsub('x', ('()'):rep(2001), '')", true),
              "false input:2: pattern too complex");
    EXPECT_EQ(Outcome("return string.gmatch('x', ('x*'):rep(4001))", true),
              "false input:2: pattern too complex");
    EXPECT_EQ(Outcome("return string.find(('?'):rep(5000), ('?'):rep(5000), 1, true)", true),
              "true 1 5000");
}

TEST(LibraryFixes, LoadingFrameShowsNoTemporaries) {
    const std::string reader =
        "local src, i, seen = 'return 1 + 1', 0, {}\n"
        "local f = load(function() i = i + 1\n"
        "  if i > 3 then for k = 1, 9 do seen[#seen + 1] = debug.getlocal(2, k)"
        "  seen[#seen + 1] = debug.setlocal(2, k, 0) end end\n"
        "  return src:sub(i, i) end)\n"
        "return f(), #seen";
    EXPECT_EQ(Outcome(reader, true), "true 2 0");

}

}  // namespace
