// LAN discovery: the server's responder and the searcher. Every test runs in
// a network namespace of its own: the sockets bind every address.
#include "net/discovery.h"
#include "tests/net/netns_support.h"
#include "tests/net/server_fixture.h"

#include <thread>

namespace {

class DiscoveryTest : public ServerFixture {
protected:
    // Asks one port on loopback instead of the usual broadcast, so a test reaches exactly the
    // socket it opened. The wait is short because it is spent in full whenever nobody answers.
    NetDiscoverOptions ask(int port, int waitMs = 500) {
        NetDiscoverOptions o;
        o.hosts = {"127.0.0.1"};
        o.ports = {port};
        o.waitMs = waitMs;
        return o;
    }
};

}  // namespace

TEST_F(DiscoveryTest, ServerAnswersWhoItIsAndWhereItListens) {
    if (!InNetNamespace()) return RunInNamespace("");
    NetServerOptions o = options();
    o.discovery = true;
    start(o);
    // Filled beforehand to show that a successful search clears an old error text.
    std::string err = "alt";
    NetDiscoverOptions q = ask(server.port());
    q.hosts = {"127.0.0.1", "127.0.0.1"};  // heard twice, listed once
    std::vector<NetFound> found = NetDiscover(q, err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(found.size(), 1u);
    const NetFound& f = found[0];
    EXPECT_EQ(f.address, "127.0.0.1");
    EXPECT_EQ(f.port, server.port());
    EXPECT_EQ(f.computer, NetHostName());
    EXPECT_EQ(f.name, "Server");
    EXPECT_EQ(f.identity, serverId.identity);
    EXPECT_EQ(f.fingerprint, Identity::fingerprint(serverId.public_key));
    EXPECT_EQ(f.instance, server.instance());
    EXPECT_EQ(f.program, "Tavri Tavri 0.0.1");

    // Leaving out the only instance gives an empty list but no error: an error means that no
    // request could be sent, not that nobody was found.
    q.skipInstance = server.instance();
    EXPECT_TRUE(NetDiscover(q, err).empty());
    EXPECT_EQ(err, "");
    q.skipInstance.clear();
    // Without any waiting time no answer is collected, and that is no error either.
    q.waitMs = 0;
    EXPECT_TRUE(NetDiscover(q, err).empty());
    EXPECT_EQ(err, "");
}

TEST_F(DiscoveryTest, ResponderAnswersOnlyRequestsAndAnyProtocol) {
    if (!InNetNamespace()) return RunInNamespace("");
    NetServerOptions o = options();
    o.discovery = true;
    start(o);
    NetUdp udp;
    std::string err;
    ASSERT_TRUE(udp.open(0, false, err)) << err;
    // Of the six datagrams only the last is a request. Before it come text that is no JSON, an
    // array, a "tavri" that is no string, an answer in place of a request and an empty object. The
    // last one names protocol 7 and is answered all the same, with the server's own protocol 1.
    for (const char* d :
         {"nope", "[1]", "{\"tavri\":5}", "{\"tavri\":\"here\"}", "{}", "{\"protocol\":7,\"tavri\":\"discover\"}"})
        ASSERT_TRUE(udp.sendTo("127.0.0.1", server.port(), d));
    std::string data, from;
    int fromPort = 0;
    ASSERT_TRUE(udp.receive(2000, data, from, fromPort));
    nlohmann::json a = nlohmann::json::parse(data);
    EXPECT_EQ(a["tavri"], "here");
    EXPECT_EQ(a["protocol"], 1);
    EXPECT_EQ(a["port"], server.port());
    // One answer for six datagrams: a second one within 300 ms would mean that one of the first
    // five was answered too. The check of the key order below still uses the first answer, so it
    // relies on a failed receive leaving data as it was.
    EXPECT_FALSE(udp.receive(300, data, from, fromPort)) << data;
    // Keys in ascending order, written compactly.
    EXPECT_EQ(data.rfind("{\"computer\":", 0), 0u);
}

TEST_F(DiscoveryTest, SearcherKeepsOnlyUsableAnswers) {
    if (!InNetNamespace()) return RunInNamespace("");
    NetUdp fake;
    std::string err;
    ASSERT_TRUE(fake.open(0, false, err));
    // Plays the server on a thread of its own, because NetDiscover blocks this one while it waits.
    // If no request arrives within 2 s the thread returns, so the join below cannot hang.
    std::thread responder([&] {
        std::string data, from;
        int fromPort = 0;
        if (!fake.receive(2000, data, from, fromPort)) return;
        // Marks every object as an answer, so that the remaining fields alone decide whether it is
        // kept.
        auto answer = [&](nlohmann::json j) {
            j["tavri"] = "here";
            fake.sendTo(from, fromPort, j.dump());
        };
        // The unusable ports in turn: zero, missing, above 65535 and a string instead of a number.
        answer({{"port", 0}, {"instance", "a"}});
        answer({{"instance", "b"}});
        answer({{"port", 70000}, {"instance", "c"}});
        answer({{"port", "7777"}, {"instance", "d"}});
        answer({{"port", 7777}, {"instance", "e"}, {"name", std::string(3000, 'n')}});  // arrives cut
        // The one answer that is kept. Its port is valid; a name of the wrong type is read as
        // empty and does not cost the answer its place in the list.
        answer({{"port", 7778}, {"instance", "f"}, {"name", 5}, {"computer", "pc"}});
        // Has a usable port but is a request, so it must not be listed.
        fake.sendTo(from, fromPort, "{\"tavri\":\"discover\",\"port\":7777}");
    });
    std::vector<NetFound> found = NetDiscover(ask(fake.port, 800), err);
    responder.join();
    EXPECT_EQ(err, "");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].instance, "f");
    EXPECT_EQ(found[0].name, "");
    EXPECT_EQ(found[0].computer, "pc");
    EXPECT_EQ(found[0].host(), "127.0.0.1:7778");
}

TEST_F(DiscoveryTest, NothingSentIsAnError) {
    if (!InNetNamespace()) return RunInNamespace("");
    // Three ways to send nothing: a host given by a name in a namespace without a network, no
    // ports, and no hosts.
    struct Case {
        std::vector<std::string> hosts;
        std::vector<int> ports;
    } cases[] = {{{"rechner"}, {7777}}, {{"127.0.0.1"}, {}}, {{}, {7777}}};
    for (const auto& c : cases) {
        NetDiscoverOptions o;
        o.hosts = c.hosts;
        o.ports = c.ports;
        std::string err;
        auto started = std::chrono::steady_clock::now();
        // Without hosts only 255.255.255.255 is left, and a namespace with
        // loopback alone has no route for it.
        EXPECT_TRUE(NetDiscover(o, err).empty());
        EXPECT_EQ(err, "Keine Anfrage gesendet (keine Netzwerkverbindung?)");
        // With nothing sent there is no answer to wait for, so the call has to return at once.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    }
}

TEST_F(DiscoveryTest, TakenDiscoveryPortLeavesTheServerRunning) {
    if (!InNetNamespace()) return RunInNamespace("");
    // TCP and UDP ports are counted separately. Holding the UDP port therefore blocks the
    // responder, while the server can still listen on the TCP port of the same number.
    int port = FreeTcpPort();
    NetUdp taken;
    std::string err;
    ASSERT_TRUE(taken.open(port, false, err)) << err;
    granted = {clientId.identity};
    NetServerOptions o = options();
    o.discovery = true;
    o.ports = {port};
    start(o);
    // The whole log is compared, so the taken port is reported once and nothing else is.
    EXPECT_EQ(logs(),
              std::vector<std::string>{"Suche im LAN nicht möglich: UDP-Port " + std::to_string(port) + " belegt"});
    nlohmann::json answer;
    // The hello over TCP shows that the server works without its responder.
    Talk t = greet(clientId, &answer);
    EXPECT_EQ(answer["op"], "hello");
}
