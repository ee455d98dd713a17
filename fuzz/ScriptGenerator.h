// Builds Lua statements for the script fuzzer's mutator: calls of every
// standard library function with extreme and ill-typed arguments, metamethods,
// coroutines, load readers and finalizers, each call under pcall. Random
// bytes alone rarely spell such calls; these reach the libraries at once.
#pragma once

#include <cstddef>
#include <random>
#include <string>

class TScriptGenerator {
public:
    // With `show`, statements print what their calls return (for comparing
    // two runs by their output), instead of dropping it.
    explicit TScriptGenerator(unsigned seed, bool show = false) : rng_(seed), show_(show) {}

    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::string Statement(int depth = 0);
    std::string Literal();

private:
    std::string Value(int depth);
    std::string Variable();
    std::string Arguments(int depth);
    std::string Function(int depth);
    std::string LibraryFunction();
    std::string MetatableFor(int depth);
    std::string Shown(const std::string& call) const;
    std::string ShownVariable(const std::string& v) const;

    std::minstd_rand rng_;
    bool show_;
};

// Changes a script in one of several ways: a byte-level mutation (by
// `mutate`), a new statement, a literal swapped for an extreme one, or a run
// of lines wrapped in pcall, a coroutine or a finalizer. The result starts
// with the line that sets c2 and a, which the harness checks is kept.
// `show` as for TScriptGenerator.
using TByteMutator = std::size_t (*)(unsigned char*, std::size_t, std::size_t);
std::string MutateScript(std::string text, unsigned seed, std::size_t maxSize, TByteMutator mutate,
                         bool show = false);

// MutateScript as libFuzzer's custom mutator: in place, and a byte-level
// mutation instead when the script would outgrow maxSize.
std::size_t MutateScriptInPlace(unsigned char* data, std::size_t size, std::size_t maxSize,
                                unsigned seed, TByteMutator mutate, bool show);

// The first line of every script the mutator makes.
inline constexpr const char* kScriptHeader = "c2 = 5 a = 6\n";
inline constexpr float kHeaderC2 = 5;
