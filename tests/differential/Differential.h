// Runs one script through the bare interpreter and through RunScript, each
// in a child process of its own, and compares what the two show: standard
// output and the values of c2 and a, over two runs (RunScript's in one
// process, the bare interpreter's each in a process of its own, runner.h). The
// differential test and the differential fuzzer both compare through it.
//
// Both children are started the same way, so that only the fixes differ:
// the same environment, a fresh working directory at the same path, stdin
// from /dev/null, the same limits (address space, file size, CPU time,
// and a kill after a while). A bare run counts only when it ends normally
// within a budget below those limits, so that a fixed run a little slower
// or larger is not taken for a difference. When the outputs differ, both
// sides run three times more, and what either side does not repeat
// (clocks, temporary names, addresses) is no finding; nor is a difference
// where the bare run, built with the sanitizers, does not end normally:
// the fixes are there for those.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace differential {

struct TRun {
    std::string out;  // standard output
    std::string err;  // standard error, for the report only
    int status = 0;   // as waitpid gives it
    bool killed = false;
    double seconds = 0;
    long maxRssMiB = 0;
};

enum class TVerdict {
    Same,
    Known,             // the script or the difference is a known deviation
    OutsideBudget,     // the bare run did not end normally within its budget
    Nondeterministic,  // runs of one side disagree
    BareFaults,        // the bare run, under the sanitizers, does not end normally
    Differs,
};

struct TComparison {
    TVerdict verdict = TVerdict::Same;
    TRun bare, fixed;
    // For Differs: the first lines that differ (or how the fixed run
    // ended), with numbers masked, so that findings of one kind share it.
    std::string signature;
};

// The two sides' runners (tests/differential/runner.h), and optionally the
// bare side built with the sanitizers.
struct TRunners {
    std::string bare, fixed;
    std::string sanitizedBare;  // empty: no such look before a difference counts
};

// The differential fuzzer's runners, beside it: <dir>/differential_fuzzer,
// then -bare, -fixed and -bare-asan.
TRunners RunnersBeside();

struct TLimits {
    int killMilliseconds = 2000;
    double budgetSeconds = 1;  // the bare run's
    long budgetMiB = 128;
    // Both sides' address space; 0 for none, as runners built with ASan need.
    unsigned long addressSpace = 256ul << 20;
    // Whether a run that os.exit(0) ends where it stands counts as ended, so
    // that both sides must end alike: for rows written to show it; scripts
    // that call it at random are no conformance check.
    bool exitEnds = false;
};

class TDifferential {
public:
    // `known`: the known deviations, a line each: "script: " or
    // "difference: " and an ECMAScript pattern, searched for in the script
    // (before it runs) or in the signature of its difference; '#' starts a
    // comment line.
    explicit TDifferential(TRunners runners, TLimits limits = {}, std::string_view known = {});
    ~TDifferential();
    TDifferential(const TDifferential&) = delete;
    TDifferential& operator=(const TDifferential&) = delete;

    TComparison Compare(std::string_view script);

private:
    TRun Run(const std::string& program, bool sanitized = false);

    TRunners runners_;
    TLimits limits_;
    std::string base_;  // holds the script, the outputs and the working directory
    std::vector<char*> envp_;  // this process's, for both sides
    std::vector<std::string> sanitizedEnv_;  // with ASAN_OPTIONS for the sanitized bare run
    std::vector<char*> sanitizedEnvp_;
    std::vector<std::regex> knownScripts_, knownDifferences_;
};

// Both sides' outputs from a little before the first line that differs.
std::string Report(const TComparison& c);

// A short stable name for a signature.
std::string Hash(std::string_view text);

}  // namespace differential
