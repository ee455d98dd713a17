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
    explicit TScriptGenerator(unsigned seed) : rng_(seed) {}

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

    std::minstd_rand rng_;
};

// Changes a script in one of several ways: a byte-level mutation (by
// `mutate`), a new statement, a literal swapped for an extreme one, or a run
// of lines wrapped in pcall, a coroutine or a finalizer. The result starts
// with the line that sets c2 and a, which the harness checks is kept.
std::string MutateScript(std::string text, unsigned seed, std::size_t maxSize,
                         std::size_t (*mutate)(unsigned char*, std::size_t, std::size_t));

// The first line of every script the mutator makes.
inline constexpr const char* kScriptHeader = "c2 = 5 a = 6\n";
inline constexpr float kHeaderC2 = 5;
