// SPDX-License-Identifier: GPL-3.0-or-later
// A small TCP proxy on the loopback for tests of a network that fails: it
// listens on 127.0.0.1 at a free port and forwards each connection to a port
// on 127.0.0.1, and the test says at any moment how the "network" behaves:
// - pass: everything forwarded at once;
// - delay: everything forwarded, each piece after a delay (a slow network);
// - black hole: connections are accepted and what they send is read and
//   thrown away, and nothing comes back (a network that stops answering,
//   without any error);
// - cut: every connection is reset, and new ones are reset at once.
// Connections that were black-holed or delayed stay so; when the test goes
// back to pass, the black-holed ones are reset (as a router that forgot
// them), and new ones are forwarded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace testing_support {

class TcpProxy {
public:
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return port_; }
    // Each returns once the proxy applies the new behaviour: whatever
    // arrives afterwards is handled the new way.
    void pass();
    void delay(std::chrono::milliseconds each);
    void blackHole();
    void cut();
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    enum class Mode { Pass, Delay, BlackHole, Cut };
    void set(Mode mode, std::chrono::milliseconds delay = {});
    void run();

    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    Mode mode_ = Mode::Pass;
    std::chrono::milliseconds delay_{0};
    std::condition_variable applied_;
    std::uint64_t asked_ = 0;  // changes of behaviour asked for
    std::uint64_t done_ = 0;   // and applied by the proxy's thread
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace testing_support
