// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback proxy of the network-fault tests; see tcp_proxy.h.
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return a;
}

// Closes a socket with a reset rather than an orderly end.
void reset(int fd)
{
    // A -1 is skipped so that closeBoth can pass the target of a black-holed link.
    if (fd < 0)
        return;
    // Lingering on with a zero timeout makes close send a reset and drop unsent data instead of an
    // orderly FIN.
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

void sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE and ending the test
        // program; a short send loops on the rest.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the other end is gone; its own read will say so
        done += size_t(n);
    }
}

struct Piece {
    Clock::time_point due;
    std::string bytes;
};

// One connection through the proxy: the client's socket, the one to the
// target (-1 for a connection black-holed from its start) and, with a
// delay, what waits to be forwarded each way.
struct Link {
    int client = -1;
    int target = -1;
    bool holed = false;
    std::deque<Piece> toTarget, toClient;
    // Both ends become -1 afterwards; a client of -1 is how run knows to remove the link.
    void closeBoth(bool withReset)
    {
        for (int fd : {client, target}) {
            if (withReset)
                reset(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        client = target = -1;
    }
};

} // namespace

// getsockname reads back the port the kernel chose. The pipe wakes the thread's poll on a change
// of behaviour or on stop. Any failed step throws before the thread starts.
TcpProxy::TcpProxy(int targetPort) : targetPort_(targetPort)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
        ::pipe(wake_) != 0)
        throw std::runtime_error("cannot start the test's TCP proxy");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // The flag is set before the wake byte so the woken loop leaves; descriptors are closed only
    // after the join, so the thread never polls a closed one.
    stopping_ = true;
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        ::close(fd);
}

void TcpProxy::set(Mode mode, std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> lock(mutex_);
    mode_ = mode;
    delay_ = delay;
    // Each call takes the next number and waits for a done_ at least that high: after two calls
    // asked_ is 2, and the second returns only when done_ reaches 2. The pipe byte wakes a poll
    // that may have no timeout.
    const std::uint64_t asked = ++asked_;
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    applied_.wait(lock, [&] { return done_ >= asked; });
}

void TcpProxy::pass() { set(Mode::Pass); }
void TcpProxy::delay(std::chrono::milliseconds each) { set(Mode::Delay, each); }
void TcpProxy::blackHole() { set(Mode::BlackHole); }
void TcpProxy::cut() { set(Mode::Cut); }

void TcpProxy::run()
{
    std::vector<Link> links;
    while (!stopping_) {
        Mode mode;
        std::chrono::milliseconds delay;
        std::uint64_t asked;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A snapshot: this whole pass uses these values even if set is called meanwhile.
            mode = mode_;
            delay = delay_;
            asked = asked_;
        }
        // The mode applies to the connections there are.
        for (Link& l : links) {
            // Cut resets every link and a return to pass resets black-holed ones; delayed links
            // keep their queues, still drained below.
            if (mode == Mode::Cut || (mode == Mode::Pass && l.holed))
                l.closeBoth(true);
            else if (mode == Mode::BlackHole) {
                l.holed = true;
                l.toTarget.clear();
                l.toClient.clear();
            }
        }
        std::erase_if(links, [](const Link& l) { return l.client < 0; });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // done_ moves only after existing links were changed, so set returns with the new
            // behaviour in force.
            done_ = asked;
        }
        applied_.notify_all();

        // Forward what is due, and wait until the next piece is.
        int timeout = -1;
        const auto now = Clock::now();
        for (Link& l : links) {
            for (auto [queue, to] : {std::pair{&l.toTarget, l.target}, std::pair{&l.toClient, l.client}}) {
                while (!queue->empty() && queue->front().due <= now) {
                    sendAll(to, queue->front().bytes);
                    queue->pop_front();
                }
                if (!queue->empty()) {
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now);
                    // duration_cast truncates, so one is added: a piece due in 149.6 ms gives 149,
                    // the poll waits 150 and does not wake just early. With nothing queued the
                    // timeout stays -1.
                    timeout = timeout < 0 ? int(wait.count()) + 1 : std::min(timeout, int(wait.count()) + 1);
                }
            }
        }

        // Wake pipe, listener, then client and target for each link in order; the reading loop
        // relies on this layout.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.target, POLLIN, 0});  // a negative fd is left out by poll
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        // A wake restarts the loop so the new mode is applied before anything is accepted or read;
        // the other results of this poll are seen on the next one.
        if (fds[0].revents) {
            // A new behaviour: applied before anything else is read.
            char buffer[64];
            (void)!::read(wake_[0], buffer, sizeof buffer);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                ++accepted_;
                Link l;
                l.client = client;
                // A connection accepted during a cut is reset at once, one during a black hole
                // gets no target, and a failed connect to the target resets the client.
                if (mode == Mode::Cut) {
                    reset(client);
                } else if (mode == Mode::BlackHole) {
                    l.holed = true;
                    links.push_back(std::move(l));
                } else {
                    l.target = ::socket(AF_INET, SOCK_STREAM, 0);
                    const sockaddr_in a = loopback(targetPort_);
                    if (l.target < 0 || ::connect(l.target, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                        l.closeBoth(true);
                    else
                        links.push_back(std::move(l));
                }
            }
        }
        // Read what arrived on each connection (the list may have grown
        // since the poll: only the links polled are read).
        for (size_t i = 0; 2 + 2 * i + 1 < fds.size(); ++i) {
            Link& l = links[i];
            for (int side = 0; side < 2; ++side) {
                // Links closed earlier in this pass are skipped; hang-up and error count so that
                // recv reports them.
                if (l.client < 0 || !(fds[2 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? l.client : l.target;
                char buffer[16384];
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero or an error from recv ends the link with an orderly close of both sides.
                if (n <= 0) {
                    l.closeBoth(false);
                    continue;
                }
                // A black-holed link reads and drops its bytes, so the client's sends still
                // succeed and nothing answers.
                if (l.holed)
                    continue;
                std::string bytes(buffer, size_t(n));
                const int to = side == 0 ? l.target : l.client;
                // Once a queue holds anything, later bytes go behind it even in pass mode, keeping
                // order after a change from delay; outside delay mode the added delay is zero.
                if (mode == Mode::Delay || !(side == 0 ? l.toTarget : l.toClient).empty())
                    (side == 0 ? l.toTarget : l.toClient).push_back({Clock::now() + delay, std::move(bytes)});
                else
                    sendAll(to, bytes);
            }
        }
    }
    for (Link& l : links)
        l.closeBoth(true);
}

} // namespace testing_support
