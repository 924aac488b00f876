// A TCP relay that loses the connection at a chosen byte.
#include "tests/net/relay_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kPollMs = 20;
// How long a closed end is drained before the relay gives up on it.
constexpr int kDrainMs = 5000;

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// The relay writes what it read at once: without this, small pieces would
// wait for the acknowledgement of the one before and slow every turn.
void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t w = send(fd, data, length, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        length -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

NetRelay::NetRelay(int targetPort) : target_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "relay cannot listen";
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

NetRelay::~NetRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void NetRelay::arm(Direction direction, int64_t offset, Loss loss) {
    std::lock_guard<std::mutex> lock(mutex_);
    direction_ = direction;
    offset_ = offset;
    loss_ = loss;
    cut_ = false;
    passed_[0] = passed_[1] = 0;
    turns_.clear();
}

bool NetRelay::waitIdle(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_; });
}

std::vector<NetRelay::Turn> NetRelay::turns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return turns_;
}

bool NetRelay::cut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

int64_t NetRelay::passed(Direction direction) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return passed_[direction];
}

void NetRelay::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = true;
        }
        relay(client);
        close(client);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void NetRelay::relay(int client) {
    {
        // After the loss the network stays down for this run.
        std::lock_guard<std::mutex> lock(mutex_);
        if (cut_) return;
        newConnection_ = true;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(target_);
    NoDelay(client);
    NoDelay(server);
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && !pump(client, server))
        lose(client, server);
    if (server >= 0) close(server);
}

// Forwards until one side ends (true) or the cut is reached (false).
bool NetRelay::pump(int client, int server) {
    char buf[16384];
    const int fds[2] = {client, server};  // read from fds[d] for direction d
    while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, kPollMs) <= 0) continue;
        for (int d = 0; d < 2; ++d) {
            if (!(p[d].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = recv(fds[d], buf, sizeof buf, 0);
            if (n <= 0) return true;
            bool cutNow = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (offset_ >= 0 && d == direction_) {
                    n = std::min<ssize_t>(n, static_cast<ssize_t>(offset_ - passed_[d]));
                    cutNow = passed_[d] + n >= offset_;
                }
                if (n > 0) {
                    if (turns_.empty() || turns_.back().direction != d || newConnection_)
                        turns_.push_back({static_cast<Direction>(d), passed_[d], passed_[d]});
                    newConnection_ = false;
                    passed_[d] += n;
                    turns_.back().end = passed_[d];
                }
                if (cutNow) cut_ = true;
            }
            if (n > 0 && !SendAll(fds[1 - d], buf, static_cast<size_t>(n))) return true;
            if (cutNow) return false;
        }
    }
    return true;
}

void NetRelay::lose(int client, int server) {
    Loss loss;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loss = loss_;
    }
    if (loss == Reset) {
        // A zero linger time makes close send a reset instead of an end.
        linger l{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        setsockopt(server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    // An orderly end after everything forwarded so far; what still arrives is
    // swallowed, so that closing does not turn into a reset that could take
    // forwarded bytes with it. A stall swallows everything and holds each
    // end until its peer closes it.
    if (loss == Close) {
        shutdown(client, SHUT_WR);
        shutdown(server, SHUT_WR);
    }
    char buf[16384];
    bool open[2] = {true, true};
    const int fds[2] = {client, server};
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
    while (!stop_ && (open[0] || open[1]) && (loss == Stall || std::chrono::steady_clock::now() < until)) {
        pollfd p[2] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? server : -1, POLLIN, 0}};
        if (poll(p, 2, kPollMs) <= 0) continue;
        for (int d = 0; d < 2; ++d)
            if (p[d].revents && recv(fds[d], buf, sizeof buf, 0) <= 0) open[d] = false;
    }
}
