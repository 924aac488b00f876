// Network addresses of computers, the port lists, the broadcast targets of
// LAN discovery and the UDP socket they use.
#include "net/address.h"

#include "core/version.h"
#include "net/net_internal.h"
#include "net/tls.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Reads addresses and port settings, lists broadcast targets and runs one IPv4 datagram socket.
// The text functions touch no shared state and report bad input by returning false; both port
// readers go through PortValue, so a port they accept lies in 1 to 65535. A NetUdp works between
// open and close: open stores the descriptor, sendTo and receive refuse without one, and close
// puts the object back to its starting state, so it can be opened again. The dotted texts of
// NetBroadcastAddresses suit sendTo, on a socket opened with broadcast set.
const char kPrefix[] = "tavri://";

// The empty test is needed because all_of is true for an empty range. Comparing with '0' and '9'
// keeps signs, blanks and locale digits out.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Judges the whole digit string, so that an overlong text can never wrap
// around into a small port.
bool PortValue(const std::string& s, int& port) {
    if (!AllDigits(s)) return false;
    long long v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        // Stopping here keeps v at 655359 or less, however many digits follow. "70000" fails at
        // its fifth digit, while "0080" passes as 80.
        if (v > 65535) return false;
    }
    // Zero is refused because callers use port 0 for "none named"; port is written only on
    // success.
    if (v < 1) return false;
    port = static_cast<int>(v);
    return true;
}

}  // namespace

bool NetHostFromAddress(const std::string& address, std::string& host) {
    // sizeof counts the closing NUL, so 8 characters are compared. An address shorter than the
    // prefix just compares unequal, and the match is case-sensitive.
    if (address.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
    host = address.substr(sizeof kPrefix - 1);
    return !host.empty();
}

bool NetSplitHostPort(const std::string& text, std::string& host, int& port) {
    port = 0;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return false;
        // For "[::1]:7777" the bracket closes at 4, so host becomes "::1" and rest ":7777", whose
        // colon is then dropped.
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        if (!rest.empty()) rest.erase(0, 1);
    } else {
        size_t colons = std::count(text.begin(), text.end(), ':');
        // Exactly one colon separates host and port. "::1" has two and stays whole, since a bare
        // IPv6 text cannot show where a port would begin.
        if (colons == 1) {
            size_t at = text.find(':');
            host = text.substr(0, at);
            rest = text.substr(at + 1);
            if (host.empty() || rest.empty()) return false;
        } else {
            host = text;
        }
    }
    if (host.empty()) return false;
    if (rest.empty()) return true;
    // A port that fails here leaves port at 0, but host has already been written, so callers must
    // go by the result.
    return PortValue(rest, port);
}

std::string AgentName() { return std::string("Tavri ") + kTavriVersion; }

std::vector<int> NetDefaultPorts() { return {7777, 7778, 7779}; }

bool NetPortsFromSetting(const std::string& setting, std::vector<int>& ports, std::string& error) {
    // Set first, so that every way out leaves a usable list; only a good single port replaces it.
    ports = NetDefaultPorts();
    std::string t;
    for (char c : setting) {
        if (c == ' ' || c == '\t') continue;
        // Blanks are dropped and ASCII capitals lowered before judging, so " Auto " reads as
        // "auto". The error below quotes the setting as it was given.
        t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (t.empty() || t == "auto") return true;
    int port = 0;
    if (t.size() <= 5 && PortValue(t, port)) {
        ports = {port};
        return true;
    }
    error = "Port=" + setting + " ungültig, auto (7777-7779)";
    return false;
}

std::vector<std::string> NetBroadcastAddresses() {
    std::vector<std::string> out;
    auto add = [&out](const std::string& a) {
        // Two interfaces in the same subnet yield the same broadcast address; it is listed once,
        // in the order found.
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // getifaddrs may list interfaces without an address, so the pointers are tested before
            // the family is read and the mask used.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
            unsigned flags = i->ifa_flags;
            if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
            uint32_t addr = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            // Fewer than two host bits leave no broadcast address (/31, /32).
            if ((~mask) < 3u) continue;
            in_addr b{};
            b.s_addr = htonl(addr | ~mask);
            char text[INET_ADDRSTRLEN] = {0};
            if (inet_ntop(AF_INET, &b, text, sizeof text)) add(text);
        }
        freeifaddrs(list);
    }
    // Added even when the interfaces could not be read, so the result is never empty.
    add("255.255.255.255");
    return out;
}

bool NetUdp::open(int wantedPort, bool broadcast, std::string& error) {
    // Releases a socket from an earlier open; otherwise its descriptor would be lost when fd is
    // overwritten.
    close();
    NetIgnoreSigpipe();
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error = "UDP-Socket: Fehler " + std::to_string(errno);
        return false;
    }
    if (broadcast) {
        int one = 1;
        // Without this option the kernel refuses datagrams to broadcast addresses.
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(wantedPort));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = "UDP-Port " + std::to_string(wantedPort) + " belegt";
        ::close(s);
        return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // With wantedPort 0 the kernel picks the port, so the real number has to be asked for.
    port = getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0 ? ntohs(bound.sin_port) : wantedPort;
    // Stored last: after a failed open, fd is still -1 and the other methods refuse.
    fd = s;
    return true;
}

bool NetUdp::sendTo(const std::string& address, int toPort, const std::string& data) {
    if (fd < 0 || toPort < 1 || toPort > 65535) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(toPort));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return false;
    ssize_t n = sendto(static_cast<int>(fd), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n >= 0 && static_cast<size_t>(n) == data.size();
}

bool NetUdp::receive(int timeoutMs, std::string& data, std::string& senderAddress, int& senderPort,
                     const NetCancel* cancel) {
    if (fd < 0 || !WaitSocket(fd, true, timeoutMs, cancel)) return false;
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Readiness is no promise that a datagram is still there; without MSG_DONTWAIT this call could
    // block beyond the time-out.
    ssize_t n = recvfrom(static_cast<int>(fd), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    // Zero bytes is a valid empty datagram, so only a negative count fails. The output arguments
    // are untouched until this point.
    if (n < 0 || from.sin_family != AF_INET) return false;
    data.assign(buf, static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    senderAddress = text;
    senderPort = ntohs(from.sin_port);
    return true;
}

void NetUdp::close() {
    if (fd >= 0) ::close(static_cast<int>(fd));
    // Resetting fd makes a second close harmless; otherwise the destructor could close a
    // descriptor number reused elsewhere.
    fd = -1;
    port = 0;
}
