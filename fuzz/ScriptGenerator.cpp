#include "ScriptGenerator.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

template <std::size_t N>
const char* From(TScriptGenerator& g, const char* const (&pool)[N]) {
    return pool[g.Pick(N)];
}

// Every function of Lua 5.1's standard libraries.
const char* const kFunctions[] = {
    "assert", "collectgarbage", "dofile", "error", "getfenv", "getmetatable", "ipairs", "load",
    "loadfile", "loadstring", "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawset",
    "select", "setfenv", "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall",
    "gcinfo", "newproxy", "module", "require",
    "coroutine.create", "coroutine.resume", "coroutine.running", "coroutine.status",
    "coroutine.wrap", "coroutine.yield",
    "string.byte", "string.char", "string.dump", "string.find", "string.format", "string.gfind",
    "string.gmatch", "string.gsub", "string.len", "string.lower", "string.match", "string.rep",
    "string.reverse", "string.sub", "string.upper",
    "table.concat", "table.foreach", "table.foreachi", "table.getn", "table.insert", "table.maxn",
    "table.remove", "table.setn", "table.sort",
    "math.abs", "math.acos", "math.asin", "math.atan", "math.atan2", "math.ceil", "math.cos",
    "math.cosh", "math.deg", "math.exp", "math.floor", "math.fmod", "math.frexp", "math.ldexp",
    "math.log", "math.log10", "math.max", "math.min", "math.mod", "math.modf", "math.pow",
    "math.rad", "math.random", "math.randomseed", "math.sin", "math.sinh", "math.sqrt",
    "math.tan", "math.tanh",
    "io.close", "io.flush", "io.input", "io.lines", "io.open", "io.output", "io.popen", "io.read",
    "io.tmpfile", "io.type", "io.write",
    "os.clock", "os.date", "os.difftime", "os.execute", "os.exit", "os.getenv", "os.remove",
    "os.rename", "os.setlocale", "os.time", "os.tmpname",
    "debug.debug", "debug.getfenv", "debug.gethook", "debug.getinfo", "debug.getlocal",
    "debug.getmetatable", "debug.getregistry", "debug.getupvalue", "debug.setfenv",
    "debug.sethook", "debug.setlocal", "debug.setmetatable", "debug.setupvalue",
    "debug.traceback",
    "package.loadlib", "package.seeall",
};

// Methods of files and strings, called on whatever a variable holds.
const char* const kMethods[] = {
    "read", "write", "lines", "seek", "setvbuf", "flush", "close",
    "byte", "sub", "rep", "find", "format", "gsub", "gmatch", "match", "len", "upper",
};

const char* const kLiterals[] = {
    "nil", "true", "false", "0", "-0", "1", "-1", "2", "3", "0/0", "1/0", "-1/0", "0.5", "-2.5",
    "255", "256", "65536", "2^30", "-2^30", "2^31", "-2^31", "2^31-1", "2^32", "2^53", "-2^63",
    "1e308", "-1e308", "5e-324",
    "''", "'a'", "'abc'", "'%'", "'%d'", "'%99d'", "'%-99.99f'", "'%5.2s'", "'%q'", "'%c%c'",
    "'%s%s%s'", "'%'", "'('", "')'", "'[a-'", "'%b()'", "'%f[%a]'", "'.-'", "'(.-)%1'", "'%1'",
    "'(()'", "'[^%z]*'", "'((((((((((a))))))))))'", "string.rep('a', 300)",
    "string.rep('(', 100)", "'\\0'", "'a\\0b'", "'\\255'",
    "'r'", "'w'", "'a+'", "'rb'", "'r+'", "'*a'", "'*l'", "'*n'", "'set'", "'cur'", "'end'",
    "'no'", "'full'", "'line'", "'count'", "'collect'", "'step'", "'stop'", "'restart'",
    "'setpause'", "'setstepmul'", "'c'", "'r'", "'l'", "'crl'", "'*t'", "'!*t'", "'%c'", "'f'",
    "'Sln'", "'nSlufL'", "'>S'", "'k'", "'v'", "'kv'", "'true'", "'echo x'", "'x.lua'",
    "'os'", "'string'", "'__index'", "'__gc'", "'__mode'", "'__metatable'",
    "{}", "{1, 2, 3}", "{n = -1}", "{1, nil, 3}", "{'b', 'a', 'c'}", "{[2^31] = 1}",
    "print", "error", "coroutine.yield", "io.stdout", "io.stdin", "io.stderr",
    "coroutine.running()", "newproxy(true)", "newproxy(false)", "getmetatable('')",
    "getmetatable(io.stdout)", "string",
};

const char* const kOperators[] = {"+", "-", "*", "/", "%", "^", "..", "==", "<", "<=", "and", "or"};

const char* const kMetamethods[] = {
    "__index", "__newindex", "__call", "__gc", "__eq", "__lt", "__le", "__concat", "__len",
    "__unm", "__add", "__mul", "__div", "__mod", "__pow", "__tostring", "__mode", "__metatable",
};

constexpr int kMaxDepth = 3;
constexpr int kVariables = 6;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string Join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += lines[i] + '\n';
    return text;
}

// Where each literal of the text starts and ends: numbers and quoted strings.
std::vector<std::pair<std::size_t, std::size_t>> LiteralSpans(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size() || text[end] != c) return spans;
            spans.emplace_back(i, end + 1);
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                ++end;
            spans.emplace_back(i, end);
            i = end - 1;
        }
    }
    return spans;
}

}  // namespace

std::string TScriptGenerator::Literal() { return From(*this, kLiterals); }

std::string TScriptGenerator::LibraryFunction() { return From(*this, kFunctions); }

std::string TScriptGenerator::Variable() { return "v" + std::to_string(Pick(kVariables) + 1); }

std::string TScriptGenerator::Value(int depth) {
    switch (Pick(depth < kMaxDepth ? 8 : 5)) {
    case 0: case 1: case 2: return Literal();
    case 3: return Variable();
    case 4: return LibraryFunction();
    case 5: return Function(depth + 1);
    case 6: return "setmetatable({}, " + MetatableFor(depth + 1) + ")";
    default: return "{" + Value(depth + 1) + ", " + Value(depth + 1) + "}";
    }
}

std::string TScriptGenerator::Arguments(int depth) {
    std::string args;
    for (std::size_t n = Pick(5); n > 0; --n) args += ", " + Value(depth);
    return args;
}

// A function to hand to the libraries: as a metamethod, comparator,
// replacement, reader, hook, finalizer or coroutine body.
std::string TScriptGenerator::Function(int depth) {
    switch (Pick(depth < kMaxDepth ? 8 : 5)) {
    case 0: return LibraryFunction();
    case 1: return "function(...) return " + LibraryFunction() + "(...) end";
    case 2: return "function() error(" + Value(depth) + ") end";
    case 3: return "function(...) return coroutine.yield(...) end";
    case 4: return "function() collectgarbage() return " + Literal() + " end";
    case 5: {  // a reader that hands out a few pieces, then ends
        return "(function() local n = 0 return function() n = n + 1 if n < " +
               std::to_string(Pick(4) + 1) + " then return " + Value(depth) + " end end end)()";
    }
    default: return "function(...) " + Statement(depth) + " return " + Value(depth) + " end";
    }
}

std::string TScriptGenerator::MetatableFor(int depth) {
    std::string fields;
    for (std::size_t n = Pick(3) + 1; n > 0; --n) {
        if (!fields.empty()) fields += ", ";
        fields += std::string(From(*this, kMetamethods)) + " = " + Value(depth);
    }
    return "{" + fields + "}";
}

std::string TScriptGenerator::Shown(const std::string& call) const {
    return show_ ? "print(" + call + ")" : call;
}

// tostring under pcall: a __tostring that raises is shown, not fatal.
std::string TScriptGenerator::ShownVariable(const std::string& v) const {
    return show_ ? " print(pcall(tostring, " + v + "))" : "";
}

std::string TScriptGenerator::Statement(int depth) {
    const std::string f = LibraryFunction();
    switch (Pick(depth < kMaxDepth ? 12 : 6)) {
    case 0: case 1: return Shown("pcall(" + f + Arguments(depth) + ")");
    case 2: {
        const std::string v = Variable();
        return v + " = select(2, pcall(" + f + Arguments(depth) + "))" + ShownVariable(v);
    }
    case 3: {
        const std::string v = Variable();
        return v + " = " + Value(depth) + ShownVariable(v);
    }
    case 4: {
        const std::string op = From(*this, kOperators);
        return Shown("pcall(function() return " + Variable() + " " + op + " " + Value(depth) + " end)");
    }
    case 5: {
        const std::string v = Variable();
        switch (Pick(5)) {
        case 0: return Shown("pcall(function() return #" + v + ", -" + v + " end)");
        case 1: return Shown("pcall(function() return " + v + "[" + Value(depth) + "] end)");
        case 2: return Shown("pcall(function() " + v + "[" + Value(depth) + "] = " + Value(depth) + " end)");
        case 3: return Shown("pcall(function() return " + v + "(" + Value(depth) + ") end)");
        default: return Shown("pcall(function() return " + v + ":" + From(*this, kMethods) + "(" +
                              Value(depth) + ") end)");
        }
    }
    case 6: return Shown("pcall(setmetatable, " + Variable() + ", " + MetatableFor(depth + 1) + ")");
    case 7: {
        const std::string v = Variable();
        return v + " = coroutine." + (Pick(2) ? "wrap" : "create") + "(" + Function(depth + 1) +
               ") " + Shown("pcall(" + (Pick(2) ? v : "coroutine.resume, " + v) + Arguments(depth) + ")");
    }
    case 8: {
        const std::string v = Variable();
        return v + " = select(2, pcall(load, " + Function(depth + 1) + "))" + ShownVariable(v);
    }
    case 9: {
        switch (Pick(4)) {
        case 0: return Shown("pcall(table.sort, " + Variable() + ", " + Function(depth + 1) + ")");
        case 1: return Shown("pcall(string.gsub, " + Value(depth) + ", " + Value(depth) + ", " +
                             Function(depth + 1) + ")");
        case 2: return Shown("pcall(xpcall, " + Function(depth + 1) + ", " + Function(depth + 1) + ")");
        default: return Shown("pcall(debug.sethook, " + Function(depth + 1) + ", " + Literal() + ", " +
                              Literal() + ")");
        }
    }
    case 10: return "do local p = newproxy(true) getmetatable(p).__gc = " + Function(depth + 1) +
                    " end collectgarbage()";
    default: return Shown("pcall(function() " + Statement(depth + 1) + " " + Statement(depth + 1) + " end)");
    }
}

std::string MutateScript(std::string text, unsigned seed, std::size_t maxSize, TByteMutator mutate,
                         bool show) {
    TScriptGenerator g(seed, show);
    std::vector<std::string> lines = Lines(text);
    const auto spans = LiteralSpans(text);
    std::size_t how = g.Pick(5);
    // With no literal to swap, a new statement instead: retrying with the
    // next seed picked the same again and again (neighbouring seeds of
    // minstd_rand start alike) until the stack overflowed.
    if (how == 3 && spans.empty()) how = 1;
    switch (how) {
    case 0: {  // bytes, with the dictionary
        const std::size_t size = text.size();
        text.resize(std::max(maxSize, size));
        text.resize(mutate(reinterpret_cast<unsigned char*>(text.data()), size, maxSize));
        break;
    }
    case 1: case 2: {  // a new statement between two lines
        const std::size_t at = g.Pick(lines.size() + 1);
        lines.insert(lines.begin() + at, g.Statement());
        text = Join(lines, 0, lines.size());
        break;
    }
    case 3: {  // a literal swapped for another
        const auto [from, to] = spans[g.Pick(spans.size())];
        text.replace(from, to - from, g.Literal());
        break;
    }
    default: {  // a run of lines wrapped
        if (lines.empty()) lines.push_back(g.Statement());
        const std::size_t from = g.Pick(lines.size());
        const std::size_t to = from + 1 + g.Pick(lines.size() - from);
        static const char* const kWraps[][2] = {
            {"pcall(function()\n", "end)"},
            {"coroutine.wrap(function()\n", "end)()"},
            {"do local p = newproxy(true) getmetatable(p).__gc = function()\n",
             "end p = nil collectgarbage() end"},
            {"pcall(table.sort, {3, 1, 2}, function(x, y)\n", "return x < y end)"},
            {"xpcall(function()\n", "end, function(e)\n" "return e end)"},
        };
        const auto& wrap = kWraps[g.Pick(std::size(kWraps))];
        // Shown, the wrap's results are printed: all but the finalizer's
        // are calls.
        const bool call = show && std::strncmp(wrap[0], "do ", 3) != 0;
        text = Join(lines, 0, from) + (call ? "print(" : "") + wrap[0] + Join(lines, from, to) + wrap[1] +
               (call ? ")" : "") + "\n" + Join(lines, to, lines.size());
        break;
    }
    }
    if (text.rfind("c2 = ", 0) != 0) text.insert(0, kScriptHeader);
    return text;
}

std::size_t MutateScriptInPlace(unsigned char* data, std::size_t size, std::size_t maxSize,
                                unsigned seed, TByteMutator mutate, bool show) {
    const std::string text =
        MutateScript({reinterpret_cast<const char*>(data), size}, seed, maxSize, mutate, show);
    if (text.size() > maxSize) return mutate(data, size, maxSize);
    std::memcpy(data, text.data(), text.size());
    return text.size();
}
