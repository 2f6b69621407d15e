// SPDX-License-Identifier: GPL-3.0-or-later
// The one main of every benchmark program (bench_main.cpp): a QApplication
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise, Google
// Benchmark's flags, the set-up each program registers here run before any
// timing, the console report (followed by the store / direct ratios where a
// program runs such pairs), and every screen and the shared database closed
// before the application goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Work done once, after the application is made and before the first
// benchmark is timed (fixtures built, services set, screens registered), in
// the order registered. Returns a value so that a program can register at
// namespace scope:
//   [[maybe_unused]] const bool kReady = bench::beforeRun([] { ... });
bool beforeRun(std::function<void()> setUp);

// Makes the program end with exit code 1 once the benchmarks have run (a
// check outside the timing found a fault).
void markFailed();

// After the report, the ratio Name_Store / Name_Direct of each name, by wall
// time and by CPU time; with --benchmark_repetitions the medians are compared.
bool reportRatios(std::vector<std::string> names);

// Every message box answered OK at once; the texts of all but information
// messages (or of all, with reportInformation) reported on standard error as
// unexpected.
void answerMessagesAtOnce(bool reportInformation = true);

} // namespace bench
