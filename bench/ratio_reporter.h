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
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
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
