// SPDX-License-Identifier: GPL-3.0-or-later
// The report of the store benchmarks: Google Benchmark's console report,
// then the ratio store / direct of each pair (DaySearch, EntryCount,
// NameTaken) by wall time and by CPU time. With --benchmark_repetitions the
// medians are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace bench_store {

// Prints the console report, then store / direct for each pair, by wall
// time and by CPU time (the CPU time is steadier on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the name.
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type == Run::RT_Iteration || median) && r.iterations > 0) {
                const std::string name = r.run_name.str();
                if (median || !medians_.count(name))
                    perIteration_[name] = {r.real_accumulated_time / double(r.iterations),
                                           r.cpu_accumulated_time / double(r.iterations)};
                if (median)
                    medians_.insert(name);
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nstore / direct (aim: at most 1.5)      wall time                         CPU time\n");
        for (const char* name : {"DaySearch", "EntryCount", "NameTaken"}) {
            const auto s = perIteration_.find(std::string(name) + "_Store");
            const auto d = perIteration_.find(std::string(name) + "_Direct");
            if (s == perIteration_.end() || d == perIteration_.end() || d->second.first <= 0 || d->second.second <= 0)
                continue;
            std::printf("  %-12s %9.2f us / %9.2f us = %5.2f   %9.2f us / %9.2f us = %5.2f\n", name,
                        s->second.first * 1e6, d->second.first * 1e6, s->second.first / d->second.first,
                        s->second.second * 1e6, d->second.second * 1e6, s->second.second / d->second.second);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> perIteration_;  // wall, CPU seconds per iteration
    std::set<std::string> medians_;
};


} // namespace bench_store
