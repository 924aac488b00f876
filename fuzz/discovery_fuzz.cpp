// The datagrams of LAN discovery on any bytes that arrive on the port: the
// server's test for a request and the searcher's reading of an answer. An
// answer that is read names a valid port, and the answer a server would send
// for what was read reads back to the same result.
#include "fuzz/fuzz_support.h"
#include "net/discovery.h"

namespace {

bool Same(const NetFound& a, const NetFound& b) {
    return a.address == b.address && a.port == b.port && a.computer == b.computer && a.name == b.name &&
           a.identity == b.identity && a.fingerprint == b.fingerprint && a.instance == b.instance &&
           a.program == b.program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string datagram = FuzzText(data, size);
    const bool request = NetIsDiscoverRequest(datagram);
    NetFound found;
    if (!NetReadDiscoverAnswer(datagram, "192.0.2.7", found)) return 0;
    FuzzRequire(!request, "a datagram is both a request and an answer");
    FuzzRequire(found.port >= 1 && found.port <= 65535 && found.address == "192.0.2.7", "answer out of bounds");
    const std::string again = NetDiscoverAnswer(found.computer, found.fingerprint, found.identity, found.instance,
                                                found.name, found.port, found.program);
    NetFound reread;
    FuzzRequire(NetReadDiscoverAnswer(again, "192.0.2.7", reread) && Same(found, reread),
                "the server's own answer reads differently: " + again);
    FuzzRequire(!found.host().empty(), "no host text");
    return 0;
}
