// Plain sockets under the TLS layer: SIGPIPE, waiting on a descriptor, the
// host name and the server's listening socket.
#include "net/net_internal.h"
#include "net/tls.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// One flag for the whole process, since a signal's disposition belongs to the process and not to a
// thread.
std::atomic<bool> gSigpipeIgnored{false};

}  // namespace

// Without this, writing to a connection the peer has closed would end the process; with SIGPIPE
// ignored, the write fails with EPIPE instead. The exchange lets just the first caller set the
// handler.
void NetIgnoreSigpipe() {
    if (gSigpipeIgnored.exchange(true)) return;
    signal(SIGPIPE, SIG_IGN);
}

bool NetStartup(std::string& /*error*/) {
    NetIgnoreSigpipe();
    return true;
}

// If no pipe can be made, both ends stay -1: cancel() then only sets the flag, which WaitSocket
// reads before and after its poll.
NetCancel::NetCancel() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

NetCancel::~NetCancel() {
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

// The flag is set before the byte is written, so a waiter woken by the pipe already finds it set.
// Repeated calls return early and write nothing.
void NetCancel::cancel() {
    if (cancelled_.exchange(true)) return;
    // One byte never read keeps the pipe readable for every later wait.
    if (pipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(pipe_[1], &byte, 1);
    }
}

// True means ready; a time-out, a cancel, a poll failure and a negative fd all give false, so the
// caller must ask `cancel` itself to tell them apart.
bool WaitSocket(int64_t fd, bool reading, int timeoutMs, const NetCancel* cancel) {
    if (fd < 0) return false;
    if (cancel && cancel->cancelled()) return false;
    // poll, not select: select cannot watch descriptors past FD_SETSIZE.
    pollfd p[2]{};
    p[0].fd = static_cast<int>(fd);
    p[0].events = reading ? POLLIN : POLLOUT;
    p[1].fd = cancel ? cancel->fd() : -1;  // poll skips a negative descriptor
    p[1].events = POLLIN;
    for (;;) {
        // A negative time-out becomes 0, a single look without blocking; passed on as it is, poll
        // would wait without limit.
        int r = poll(p, 2, timeoutMs < 0 ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // Cancelling wins even when the socket is ready at the same moment.
        if (p[1].revents != 0 || (cancel && cancel->cancelled())) return false;
        // A hang-up or error counts as ready: the following call reports it.
        return r > 0;
    }
}

std::string NetHostName() {
    NetIgnoreSigpipe();
    char buf[256];
    std::memset(buf, 0, sizeof buf);
    // The length 255 leaves the last zeroed byte alone, so a truncated name still ends in a null.
    if (gethostname(buf, 255) != 0) return "";
    return buf;
}

// Tries the ports in the given order and keeps the first that binds. The old socket is closed
// first, so after a failure nothing is listening and port is 0.
bool NetListener::listen(const std::string& address, const std::vector<int>& ports, std::string& error) {
    close();
    NetIgnoreSigpipe();
    error = "kein freier Port";
    for (int p : ports) {
        std::vector<std::string> candidates;
        if (address.empty())
            candidates = {"::", "0.0.0.0"};
        else
            candidates = {address};
        std::string portText = std::to_string(p);
        for (const std::string& cand : candidates) {
            addrinfo hints{};
            // Only numeric addresses pass: a host name fails here without a DNS lookup.
            hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
            hints.ai_family = cand == "::" ? AF_INET6 : AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            if (getaddrinfo(cand.c_str(), portText.c_str(), &hints, &res) != 0 || !res) {
                if (res) freeaddrinfo(res);
                continue;
            }
            int s = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
            if (s < 0) {
                freeaddrinfo(res);
                continue;
            }
            int one = 1, zero = 0;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // Must come before bind; with V6ONLY off, the "::" socket takes IPv4 connections too.
            if (res->ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
            // Handshakes run side by side; the backlog only has to hold a burst.
            bool ok = bind(s, res->ai_addr, res->ai_addrlen) == 0 && ::listen(s, SOMAXCONN) == 0;
            freeaddrinfo(res);
            if (ok) {
                sockaddr_storage bound{};
                socklen_t len = sizeof bound;
                int boundPort = p;
                // Asking the socket matters for port 0, where the system picks the number: `p`
                // would still say 0.
                if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
                    if (bound.ss_family == AF_INET6)
                        boundPort = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
                    else if (bound.ss_family == AF_INET)
                        boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
                }
                fd = s;
                port = boundPort;
                return true;
            }
            // Overwritten at each failed bind, so the last port tried is the one named.
            error = "Port " + portText + " belegt";
            ::close(s);
            // "::" taken means the port is taken: "0.0.0.0" would fail too.
            if (cand == "::") break;
        }
    }
    return false;
}

// Returns a descriptor the caller must close, or -1 on time-out or failure, with peerAddress
// untouched.
long NetListener::accept(int timeoutMs, std::string& peerAddress) {
    if (fd < 0 || !WaitSocket(fd, true, timeoutMs)) return -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int s = accept4(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (s < 0) return -1;
    char host[NI_MAXHOST] = {0};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        host[0] = 0;
    peerAddress = host;
    // A dual-stack socket reports IPv4 peers in mapped form; dropping the seven characters of
    // "::ffff:" leaves the plain dotted address.
    if (peerAddress.rfind("::ffff:", 0) == 0 && peerAddress.find('.') != std::string::npos) peerAddress.erase(0, 7);
    return s;
}

// Resetting fd makes a second call harmless.
void NetListener::close() {
    if (fd >= 0) ::close(static_cast<int>(fd));
    fd = -1;
    port = 0;
}
