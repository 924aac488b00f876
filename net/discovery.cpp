// The searcher of LAN discovery and the datagrams both ends exchange.
#include "net/discovery.h"

#include "core/json.h"
#include "net/address.h"
#include "net/net_internal.h"
#include "net/tls.h"

#include <algorithm>
#include <chrono>

// Builds and reads the JSON datagrams of LAN discovery and runs the search for servers.
// NetDiscover sends one request per pairing of target and port from a single UDP socket, then
// passes each datagram that arrives before a fixed deadline to NetReadDiscoverAnswer, which fills
// a NetFound or rejects it. The "tavri" member tells requests ("discover") from answers ("here").
// Nothing is kept between calls.
std::string NetFound::host() const {
    if (port == 7777) return address;
    return address + ":" + std::to_string(port);
}

std::string NetDiscoverRequest() { return JsonDump(nlohmann::json{{"protocol", 1}, {"tavri", "discover"}}); }

std::string NetDiscoverAnswer(const std::string& computer, const std::string& fingerprint, const std::string& identity,
                              const std::string& instance, const std::string& name, int port,
                              const std::string& program) {
    nlohmann::json a = {{"computer", computer}, {"fingerprint", fingerprint},
                        {"identity", identity}, {"instance", instance},
                        {"name", name},         {"port", port},
                        {"program", program},   {"protocol", 1},
                        {"tavri", "here"}};
    return JsonDump(a);
}

bool NetIsDiscoverRequest(const std::string& datagram) {
    nlohmann::json j;
    std::string err;
    return JsonParse(datagram, j, err) && j.is_object() && NetJsonText(j, "tavri") == "discover";
}

// The output is written only after every check has passed, so a false result leaves it untouched.
// The address is the sender's, not a claim made in the datagram.
bool NetReadDiscoverAnswer(const std::string& datagram, const std::string& from, NetFound& out) {
    nlohmann::json j;
    std::string parseError;
    if (!JsonParse(datagram, j, parseError) || !j.is_object() || NetJsonText(j, "tavri") != "here") return false;
    // Read as 64 bits so the range is checked before narrowing to int; a missing port becomes 0
    // and fails.
    int64_t port = NetJsonInt(j, "port", 0);
    if (port < 1 || port > 65535) return false;
    out.address = from;
    out.port = static_cast<int>(port);
    out.computer = NetJsonPeerText(j, "computer");
    out.name = NetJsonPeerText(j, "name");
    out.identity = NetJsonPeerText(j, "identity");
    out.fingerprint = NetJsonPeerText(j, "fingerprint");
    out.instance = NetJsonPeerText(j, "instance");
    out.program = NetJsonPeerText(j, "program");
    return true;
}

std::vector<NetFound> NetDiscover(const NetDiscoverOptions& options, std::string& error) {
    std::vector<NetFound> found;
    NetUdp udp;
    if (!udp.open(0, true, error)) return found;
    std::vector<std::string> targets = options.hosts.empty() ? NetBroadcastAddresses() : options.hosts;
    const std::string request = NetDiscoverRequest();
    int sent = 0;
    for (const auto& t : targets)
        for (int p : options.ports)
            if (udp.sendTo(t, p, request)) ++sent;
    if (sent == 0) {
        error = "Keine Anfrage gesendet (keine Netzwerkverbindung?)";
        return found;
    }
    error.clear();
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once: with 1500 ms and an answer after 400 ms, the next receive waits
    // at most 1100 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.waitMs);
    for (;;) {
        long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        std::string data, from;
        int fromPort = 0;
        if (options.cancel && options.cancel->cancelled()) break;
        // A receive without a result does not end the search; the checks above decide that.
        if (!udp.receive(static_cast<int>(left), data, from, fromPort, options.cancel)) continue;
        NetFound f;
        if (!NetReadDiscoverAnswer(data, from, f)) continue;
        if (!options.skipInstance.empty() && f.instance == options.skipInstance) continue;
        // Asking several ports or broadcast addresses can bring the same answer repeatedly. An
        // instance reached under two addresses stays listed twice.
        bool seen = std::any_of(found.begin(), found.end(),
                                [&f](const NetFound& g) { return g.instance == f.instance && g.address == f.address; });
        if (!seen) found.push_back(std::move(f));
    }
    return found;
}
