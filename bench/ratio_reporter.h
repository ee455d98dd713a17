#pragma once

// Prints, after the usual table, the ratio of pairs of benchmarks measured
// in the same run, by CPU time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string numerator;
        std::string denominator;
    };

    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !Failed(run))
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }

    // Google Benchmark 1.8 (Debian 13) says skipped where 1.7 said error_occurred.
    template <class R>
    static bool Failed(const R& run) {
        if constexpr (requires { run.skipped; }) return static_cast<int>(run.skipped) != 0;
        else return run.error_occurred;
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios (CPU time)\n");
        for (const Pair& pair : pairs_) {
            const auto n = times_.find(pair.numerator);
            const auto d = times_.find(pair.denominator);
            if (n == times_.end() || d == times_.end() || d->second <= 0) continue;
            std::printf("  %-28s / %-28s %.3f\n", pair.numerator.c_str(),
                        pair.denominator.c_str(), n->second / d->second);
        }
    }

private:
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_;
};
