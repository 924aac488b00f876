// Identities and connected TLS pairs for the network tests.
#include "tests/net/link_support.h"

#include <gtest/gtest.h>

#include <future>

// A failure is recorded but does not stop the caller, who then gets the identity as it stands.
Identity NewIdentity(const std::string& name) {
    Identity id;
    std::string err;
    EXPECT_TRUE(Identity::create(name, id, err)) << err;
    return id;
}

ConnectedPair ConnectPair(TlsContext& serverTls, TlsContext& clientTls, int timeoutMs) {
    NetListener l;
    std::string err;
    EXPECT_TRUE(l.listen("127.0.0.1", {0}, err)) << err;
    ConnectedPair p;
    // The server's end runs on another thread because a TLS handshake needs both sides at once;
    // connecting first and accepting afterwards on one thread would block. Accepting gives up
    // after 5 s, so the wait for the result below ends.
    auto accepted = std::async(std::launch::async, [&]() -> std::unique_ptr<NetConnection> {
        std::string addr;
        long fd = l.accept(5000, addr);
        if (fd < 0) return nullptr;
        return NetConnection::accept(serverTls, fd, addr, timeoutMs, p.serverError);
    });
    p.client = NetConnection::connect(clientTls, "127.0.0.1", l.port, timeoutMs, p.clientError);
    // Also waits until the thread has finished writing to p.serverError, which it holds by
    // reference. This has to come before p is returned.
    p.server = accepted.get();
    return p;
}

ConnectedPair ConnectPair(const Identity& server, const Identity& client, int timeoutMs) {
    std::string err;
    auto s = TlsContext::create(server, true, err);
    auto c = TlsContext::create(client, false, err);
    EXPECT_TRUE(s && c) << err;
    ConnectedPair p = ConnectPair(*s, *c, timeoutMs);
    // The contexts move into the pair so that they live as long as the connections. Moving the
    // pointers leaves the contexts where they are, and as they are declared first they are
    // destroyed after the connections.
    p.serverTls = std::move(s);
    p.clientTls = std::move(c);
    return p;
}
