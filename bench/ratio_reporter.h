#pragma once

// Prints, after the usual table, the ratio of each "<subject>/<case>" to
// "<baseline>/<case>" measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string subject, std::string baseline)
        : subject_(std::move(subject)), baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio %s / %s (CPU time)\n", subject_.c_str(), baseline_.c_str());
        const std::string prefix = subject_ + "/";
        for (const auto& [name, time] : times_) {
            if (name.rfind(prefix, 0) != 0) continue;
            const std::string rest = name.substr(prefix.size());
            const auto base = times_.find(baseline_ + "/" + rest);
            if (base == times_.end() || base->second <= 0) continue;
            std::printf("  %-24s %.3f\n", rest.c_str(), time / base->second);
        }
    }

private:
    std::string subject_;
    std::string baseline_;
    std::map<std::string, double> times_;
};
