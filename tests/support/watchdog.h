// SPDX-License-Identifier: GPL-3.0-or-later
// Ends the test program with a message when a scope is not left within a
// bound: a test of a wait that must end then fails instead of hanging until
// CTest's own limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support {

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
