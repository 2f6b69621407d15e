// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of waits that must end share: the generous bound they give
// a wait, the figures they print, and a watchdog that ends the test program
// when a wait does not end.
#pragma once

#include <QtGlobal>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support {

// However long a fault may take to be reported, a test gives up after this:
// far above the waits the program sets, so that a loaded machine does not
// fail the test and a wait that never ends does. Not a speed target.
constexpr qint64 kGenerousBoundMs = 60000;

// Prints a measured figure beside the test's output (and in its XML).
inline void recordSeconds(const char* what, qint64 ms)
{
    std::printf("[ figure ] %s: %.1f s\n", what, double(ms) / 1000.0);
    ::testing::Test::RecordProperty(what, int(ms));
}

// Ends the test program with a message when a scope is not left within a
// bound: a test of a wait that must end then fails instead of hanging until
// CTest's own limit.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, const char* what)
        : thread_([this, bound, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!left_.wait_for(lock, bound, [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what,
                               static_cast<long long>(bound.count() / 1000));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        left_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace testing_support
