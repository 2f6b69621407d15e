// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_main.h"

#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

struct Registered {
    std::vector<std::function<void()>> setUps;
    std::vector<std::string> ratioNames;
    bool failed = false;
};

Registered& registered()
{
    // A function-local static, so registrations made during other files' static initialisation
    // find it already constructed.
    static Registered r;
    return r;
}

// Google Benchmark's console report, then store / direct for each pair, by
// wall time and by CPU time (the CPU time is steadier on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::string> names) : names_(std::move(names)) {}

    // Each name keeps one (wall, CPU) pair in seconds per iteration; for example, 0.5 s over
    // 10,000 iterations gives 50 us.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the name.
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type == Run::RT_Iteration || median) && r.iterations > 0) {
                const std::string name = r.run_name.str();
                // A plain iteration run writes only until that name's median arrives. After that,
                // only the median counts, even with interleaved repetitions.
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
        for (const std::string& name : names_) {
            const auto s = perIteration_.find(name + "_Store");
            const auto d = perIteration_.find(name + "_Direct");
            // Skips a pair with a side missing, or with a direct time of zero, which would divide
            // by zero.
            if (s == perIteration_.end() || d == perIteration_.end() || d->second.first <= 0 || d->second.second <= 0)
                continue;
            // Times are printed in microseconds with their quotient, for example 75.00 us / 50.00
            // us = 1.50.
            std::printf("  %-12s %9.2f us / %9.2f us = %5.2f   %9.2f us / %9.2f us = %5.2f\n", name.c_str(),
                        s->second.first * 1e6, d->second.first * 1e6, s->second.first / d->second.first,
                        s->second.second * 1e6, d->second.second * 1e6, s->second.second / d->second.second);
        }
    }

private:
    std::vector<std::string> names_;
    std::map<std::string, std::pair<double, double>> perIteration_;  // wall, CPU seconds per iteration
    std::set<std::string> medians_;
};

} // namespace

namespace bench {

bool beforeRun(std::function<void()> setUp)
{
    registered().setUps.push_back(std::move(setUp));
    // Always true, so that registration can initialise a namespace-scope constant.
    return true;
}

// Changes nothing but the exit code that main returns.
void markFailed()
{
    registered().failed = true;
}

bool reportRatios(std::vector<std::string> names)
{
    registered().ratioNames = std::move(names);
    return true;
}

void answerMessagesAtOnce(bool reportInformation)
{
    // Replaces the application's message box. With reportInformation false, information messages
    // are answered without output.
    app::services().messageBox = [reportInformation](const app::Message& m) {
        if (reportInformation || m.icon != app::Icon::Information)
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(m.text));
        return app::Answer::OK;
    };
}

} // namespace bench

int main(int argc, char** argv)
{
    // Set only when the variable is unset or empty, and before the QApplication exists, because
    // the platform is chosen when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; any argument left over ends the program with code 1
    // before any set-up.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Registered& r = registered();
    // Set-ups run in registration order, after flag parsing and before the first benchmark.
    for (const auto& setUp : r.setUps)
        setUp();
    if (r.ratioNames.empty()) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        RatioReporter reporter(r.ratioNames);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    // Screens and the shared state go before the QApplication is destroyed at return.
    app::forms().destroyAll();
    app::resetShared();
    return r.failed ? 1 : 0;
}
