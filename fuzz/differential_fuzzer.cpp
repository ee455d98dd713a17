// Differential fuzzing: each generated script runs through the bare
// interpreter and through RunScript, each in a child process
// (Differential.h), and wherever the bare run ends normally within its
// budget the two must show the same. A difference is a finding: the fuzzer
// aborts with both outputs, so that libFuzzer keeps the script. With
// LUAFORM_DIFF_FINDINGS set to a folder, it keeps going instead and keeps
// there the shortest script of each kind of difference (<hash>.lua, with
// both outputs in <hash>.txt), for long runs that are to list them all.
//
// The children's coverage does not reach libFuzzer, so each script also
// runs here through RunScript under the script fuzzer's budgets: that run
// guides the corpus, the children decide findings. Comparing the run here
// instead would let one script's process-wide changes (srand, setlocale,
// the working directory's files) reach the next, and the budgets, which
// change what a script sees, would differ from the bare side's.
#include "Differential.h"
#include "ScriptBudget.h"
#include "ScriptGenerator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// fuzz/differential_known.txt, built in so that a copied fuzzer has it.
constexpr const char* kKnown =
#include "differential_known.inc"
    ;

std::unique_ptr<differential::TDifferential> differ;
std::string findings;

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keeps the shortest script of each kind; written aside and renamed, since
// the jobs of -fork share the folder.
void Keep(const differential::TComparison& c, const std::string& script) {
    const std::string name = findings + "/" + differential::Hash(c.signature);
    std::ifstream kept(name + ".lua", std::ios::binary | std::ios::ate);
    if (kept && kept.tellg() <= static_cast<std::streamoff>(script.size())) return;
    const std::string aside = name + "." + std::to_string(getpid());
    Write(aside + ".lua", script);
    Write(aside + ".txt", differential::Report(c));
    std::rename((aside + ".txt").c_str(), (name + ".txt").c_str());
    std::rename((aside + ".lua").c_str(), (name + ".lua").c_str());
    std::fprintf(stderr, "differential finding %s (%zu bytes): %s\n",
                 differential::Hash(c.signature).c_str(), script.size(), c.signature.c_str());
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    return MutateScriptInPlace(data, size, maxSize, seed, LLVMFuzzerMutate, true);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    InitScriptBudget(*argc, *argv);
    // What the scripts run here print is not compared; libFuzzer writes to
    // stderr.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    close(null);
    differ = std::make_unique<differential::TDifferential>(differential::RunnersBeside(),
                                                            differential::TLimits{}, kKnown);
    if (const char* dir = std::getenv("LUAFORM_DIFF_FINDINGS")) findings = dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const std::string script = copy.c_str();  // as the window passes it: up to the first NUL
    RunScriptBudgeted(script.c_str());
    std::fflush(stdout);
    const differential::TComparison c = differ->Compare(script);
    if (c.verdict != differential::TVerdict::Differs) return 0;
    if (!findings.empty()) {
        Keep(c, script);
        return 0;
    }
    std::fprintf(stderr, "%s", differential::Report(c).c_str());
    differ.reset();  // its folder
    std::abort();
}
