// The headless discovery, run as the real program inside network namespaces.
#include "core/identity.h"
#include "net/tls.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"
#include "tests/net/process_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// One veth pair inside the test's namespace gives it a LAN to broadcast on.
const char kLan[] =
    "ip link add lan0 type veth peer name lan1 && ip addr add 10.0.0.1/24 brd + dev lan0 && "
    "ip link set lan0 up && ip link set lan1 up";

// A data folder holding default.id, so that a server started in it has an identity of its own. Two
// of these share the name Rizi, but each creates its own identity, so the fingerprint is what
// tells their lines apart in the output.
struct ServerFolder {
    ServerFolder() : id(NewIdentity("Rizi")) {
        std::string err;
        EXPECT_TRUE(id.save(dir.file("default.id"), err)) << err;
    }
    std::string fp() const { return Identity::fingerprint(id.public_key); }
    TempDir dir;
    Identity id;
};

}  // namespace

TEST(DiscoverMode, ListsEachInstanceOnce) {
    // Outside a namespace the test hands itself to RunInNamespace with the setup commands and
    // returns; what follows runs where InNetNamespace() holds.
    if (!InNetNamespace()) return RunInNamespace(kLan);
    TempDir empty;
    ProcessResult none = RunTavri({"--discover"}, empty.path());
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.err.find("Suche im LAN: 0 Tavri-Instanzen gefunden"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");

    ServerFolder first, second;
    TavriProcess a({"--serve"}, first.dir.path());
    // Both servers share one namespace, so the second needs a port other than the first one's
    // 7777.
    TavriProcess b({"--serve", "--port", "7778"}, second.dir.path());
    ASSERT_TRUE(a.waitForLog("Im Netz angeboten auf Port 7777")) << a.err();
    ASSERT_TRUE(b.waitForLog("Im Netz angeboten auf Port 7778")) << b.err();
    // The extra argument changes nothing: both instances are still found.
    ProcessResult found = RunTavri({"--discover", "egal"}, empty.path());
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_NE(found.err.find("Suche im LAN: 2 Tavri-Instanzen gefunden"), std::string::npos) << found.err;
    const std::string host = NetHostName();
    const std::string lineA = "10.0.0.1\t" + host + "\tRizi\t" + first.fp() + "\n";
    const std::string lineB = "10.0.0.1:7778\t" + host + "\tRizi\t" + second.fp() + "\n";
    // The order in which the two answers arrive is not fixed, so either order of whole lines
    // passes.
    EXPECT_TRUE(found.out == lineA + lineB || found.out == lineB + lineA) << found.out;
    EXPECT_EQ(a.stop(SIGTERM, 3000), 0);
    EXPECT_EQ(b.stop(SIGTERM, 3000), 0);
}

TEST(DiscoverMode, NoNetworkIsAFailure) {
    // With no setup commands there is no LAN to send on. That is exit code 1, unlike a search that
    // was sent and found nobody, which is 0.
    if (!InNetNamespace()) return RunInNamespace("");
    TempDir empty;
    ProcessResult r = RunTavri({"--discover"}, empty.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Suche im LAN: Keine Anfrage gesendet (keine Netzwerkverbindung?)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(DiscoverMode, FindsAServerOnAnotherComputer) {
    std::string probe;
    // A machine that cannot list or create namespaces skips the test instead of failing it.
    if (RunShell("ip netns list", &probe) != 0) GTEST_SKIP() << "keine Netz-Namensräume: " << probe;
    NamespacePair pair;
    if (!pair.ok()) GTEST_SKIP() << "keine Netz-Namensräume: " << pair.error();
    ServerFolder server;
    TavriProcess serving({"--serve"}, server.dir.path(), {"ip", "netns", "exec", pair.first()});
    ASSERT_TRUE(serving.waitForLog("Im Netz angeboten auf Port 7777")) << serving.err();
    TempDir empty;
    TavriProcess searching({"--discover"}, empty.path(), {"ip", "netns", "exec", pair.second()});
    ASSERT_TRUE(searching.waitForLog("Suche im LAN: 1 Tavri-Instanzen gefunden")) << searching.err();
    // The search ends by itself, so no SIGTERM is passed and the exit code is that of a finished
    // search.
    EXPECT_EQ(searching.stop(0, 3000), 0);
    EXPECT_EQ(searching.out(), pair.firstAddress() + "\t" + NetHostName() + "\tRizi\t" + server.fp() + "\n");
    EXPECT_EQ(serving.stop(SIGTERM, 3000), 0);
}
