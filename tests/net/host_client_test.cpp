// Replication with a host: both directions over one connection, grants,
// identities, and what the reports say.
#include "core/blocked_identities.h"
#include "core/files.h"
#include "net/host_client.h"
#include "tests/net/netns_support.h"
#include "tests/net/server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Works with two folders: the server offers the knowledge bases in the fixture's folder, the
// client replicates those in local. Server and client run in the same process, so process-wide
// settings affect both.
class HostClientTest : public ServerFixture {
protected:
    HostClientTest() : local(dir.file("hier")) { Utf8CreateDirectories(local); }

    // Takes the port from the running server, so it is called after start(). The tests then change
    // single options in the copy they get.
    NetClientOptions clientOptions() {
        NetClientOptions o;
        o.ports = {server.port()};
        o.timeoutMs = 5000;
        o.software = "Tavri Tavri 0.0.1";
        o.grantRetryMs = 200;
        // Called during the replication; the lines add up over all runs of one test, as nothing
        // empties the list.
        o.progress = [this](const std::string& text) { progress.push_back(text); };
        return o;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
    NetHostReport replicate(const NetClientOptions& o) {
        return NetReplicator::replicateHost(clientId, local, host(), o);
    }

    std::string local;
    std::vector<std::string> progress;
};

// A TCP connection to the server from the given loopback address that never
// sends a byte.
int IdleConnection(const std::string& from, int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one and many connections can come from the
    // same address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

TEST_F(HostClientTest, IdleConnectionsDoNotKeepAGrantedPeerOut) {
    // Granted before the server starts, so that a failure here comes from the idle connections and
    // not from a refusal.
    granted = {clientId.identity};
    auto there = MakeKb(folder + "/projekte.kb", "Projekte", serverId);
    AddDocuments(*there, 3, "Dort ");
    auto here = MakeKb(local + "/p.kb", "Projekte", clientId, there->databaseUuid);
    const std::string herePath = here->path;
    // Both files are closed before the server and the client open them on their own. The path is
    // copied first, since here is null afterwards.
    there.reset();
    here.reset();
    NetServerOptions o = options();
    o.timeoutMs = 60000;  // what one idle connection could hold a session slot for
    start(o);

    // Idle connections from the client's own address (more than may shake
    // hands at once from one address), from as many other addresses, and
    // from more addresses than may shake hands at once.
    struct Case {
        std::string what;
        int count;
        bool sameAddress;
    } cases[] = {
        {"20 from 127.0.0.1", 20, true}, {"20 from 20 addresses", 20, false}, {"40 from 40 addresses", 40, false}};
    for (const auto& c : cases) {
        std::vector<int> idle;
        for (int i = 0; i < c.count; ++i) {
            const std::string from = c.sameAddress ? "127.0.0.1" : "127.0.1." + std::to_string(i + 1);
            idle.push_back(IdleConnection(from, server.port()));
            ASSERT_GE(idle.back(), 0) << c.what;
        }
        NetClientOptions co = clientOptions();
        co.timeoutMs = 10000;  // far below the idle connections' 60 s
        NetHostReport r = replicate(co);
        // Closed before the assertion, which leaves the test when it fails and would otherwise
        // leave the connections open.
        for (int s : idle) close(s);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.summary();
        // The first round moves the three documents. The later rounds find both sides equal, but
        // still have to get through the handshake and finish.
        EXPECT_EQ(RecordIds(folder + "/projekte.kb", serverId), RecordIds(herePath, clientId)) << c.what;
    }
}

TEST_F(HostClientTest, ReplicatesEveryCommonKnowledgeBaseBothWays) {
    granted = {clientId.identity};
    auto there = MakeKb(folder + "/projekte.kb", "Projekte", serverId);
    // Each document brings a code-free body and an attachment of its own, a little over 3000
    // bytes, so blobs travel in both directions as well.
    AddDocuments(*there, 30, "Dort ", 0, 3000);
    // The replicas belong together through the database uuid passed here; their names and file
    // names differ.
    auto here = MakeKb(local + "/p.kb", "Projekte hier", clientId, there->databaseUuid);
    AddDocuments(*here, 20, "Hier ", 0, 2500);
    // These two have databases of their own. They are not replicated, are listed by name for the
    // side that has them, and do not make the result a failure.
    auto onlyThere = MakeKb(folder + "/nur-dort.kb", "Nur dort", serverId);
    auto onlyHere = MakeKb(local + "/nur-hier.kb", "Nur hier", clientId);
    const std::string thereReplica = there->replicaUuid, herePath = here->path;
    there.reset();
    here.reset();
    start();

    // The client pulls and is pulled from over the same connection, so one call fills both the
    // received and the sent count.
    NetHostReport r = replicate(clientOptions());
    ASSERT_TRUE(r.ok) << r.summary();
    EXPECT_EQ(r.peer.name, "Server");
    EXPECT_EQ(r.peer.identity, serverId.identity);
    EXPECT_EQ(r.peer.address, "127.0.0.1");
    EXPECT_EQ(r.session, "tavri://" + host());
    ASSERT_EQ(r.reports.size(), 1u);
    // More than two records move per document: over 60 for the 30 documents there, over 40 for the
    // 20 here.
    EXPECT_GT(r.reports[0].received, 60);
    EXPECT_GT(r.reports[0].sent, 40);
    EXPECT_TRUE(r.reports[0].full);
    EXPECT_EQ(r.onlyThere, std::vector<std::string>{"Nur dort"});
    EXPECT_EQ(r.onlyHere, std::vector<std::string>{"Nur hier"});
    EXPECT_EQ(r.summary(),
              host() + " (Server): " + r.reports[0].summary() + "; nur dort: Nur dort; nur hier: Nur hier");
    EXPECT_EQ(RecordIds(folder + "/projekte.kb", serverId), RecordIds(herePath, clientId));
    // The server writes this line on its own thread, possibly after the client has returned, so it
    // is waited for. The callback's list is read after it.
    EXPECT_TRUE(waitForLog("Projekte mit Client ("));
    {
        // The server's callback fills the list on another thread, so it is read under the same
        // mutex.
        CoreLock l(mutex);
        EXPECT_EQ(replicatedPaths, std::vector<std::string>{folder + "/projekte.kb"});
    }
    // Both sides remember the other as a network partner.
    std::string err;
    // The client's file is opened again to show that the partner was stored in it, not just kept
    // in memory. The key is the replica uuid of the server's file.
    auto kb = KnowledgeBase::open(herePath, clientId, err);
    KbPartner p;
    ASSERT_TRUE(kb->partner(thereReplica, p));
    EXPECT_EQ(p.path, r.session);
    // The partner is named after the knowledge base on the host with the host's name in brackets,
    // not after the local Projekte hier.
    EXPECT_EQ(p.name, "Projekte (Server)");
    EXPECT_EQ(p.lastResult, r.reports[0].summary());
    kb.reset();

    // Nothing new: nothing moves, no full comparison, no callback.
    NetHostReport again = replicate(clientOptions());
    ASSERT_TRUE(again.ok) << again.summary();
    EXPECT_EQ(again.reports[0].received, 0);
    EXPECT_EQ(again.reports[0].sent, 0);
    EXPECT_FALSE(again.reports[0].full);
    CoreLock l(mutex);
    // Still the one entry of the first run: a replication that moved nothing does not report the
    // file as changed.
    EXPECT_EQ(replicatedPaths.size(), 1u);
}

TEST_F(HostClientTest, GrantsAndIdentitiesAreChecked) {
    auto there = MakeKb(folder + "/a.kb", "A", serverId);
    auto here = MakeKb(local + "/a.kb", "A", clientId, there->databaseUuid);
    there.reset();
    here.reset();
    start();
    const std::string fp = Identity::fingerprint(clientId.public_key);
    const std::string serverFp = Identity::fingerprint(serverId.public_key);

    // Nobody is granted yet and no waiting time is set, so the first refusal ends the call.
    NetHostReport r = replicate(clientOptions());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.notGranted);
    // Not yet granted and denied are separate results; a missing grant must not look like a
    // denial.
    EXPECT_FALSE(r.denied);
    EXPECT_EQ(r.error, "Nicht freigegeben: ID Client (" + fp + "); beim anbietenden Rechner freigeben");
    EXPECT_EQ(r.summary(), host() + ": " + r.error);
    // The line about waiting belongs to a client that really waits, so this call must not have
    // reported it.
    EXPECT_TRUE(progress.empty());

    // Granted while the client waits, once the host has refused it again:
    // it asks again and gets through. (The server logs a refusal after
    // sending it: the first one's line is waited for before counting.)
    ASSERT_TRUE(waitForLog("Nicht freigegeben: "));
    // Counts the refusals logged so far, on a copy of the log, by the beginning of the line.
    auto refusals = [this] {
        std::vector<std::string> lines = logs();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("Nicht freigegeben: ", 0) == 0; });
    };
    // The refusal of the first call is already counted here, so a higher number later must come
    // from the waiting client.
    const auto refusedBefore = refusals();
    NetClientOptions waiting = clientOptions();
    waiting.grantWaitMs = 20000;
    // Grants only after the waiting client has been refused, which forces it to ask a second time.
    // The limit of 20 s ends the loop even if no refusal comes, so the join returns. The grant is
    // inserted under the mutex because the server is running.
    std::thread grant([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (refusals() == refusedBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CoreLock l(mutex);
        granted.insert(clientId.identity);
    });
    r = replicate(waiting);
    grant.join();
    EXPECT_TRUE(r.ok) << r.summary();
    // Reported once while waiting; the pull's progress follows.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress[0], "Warte auf Freigabe auf " + host() + " ...");
    // The client may be refused several times, as it asks again every 200 ms, but it reports the
    // waiting once.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), progress[0]), 1);

    // An empty expected identity means that the host may be anyone. blockedHere holds the
    // identities blocked during the call, and an empty error stands for success.
    struct Case {
        std::string what;
        std::string expected;
        std::set<std::string> blockedHere;
        std::string error;
        bool otherIdentity;
    } cases[] = {
        {"expected identity", serverId.identity, {}, "", false},
        {"another identity",
         clientId.identity,
         {},
         "Unter " + host() + " meldet sich eine andere ID: Server (" + serverFp + "); abgebrochen",
         true},
        {"blocked host",
         "",
         {serverId.identity},
         "Unter " + host() + " meldet sich die ID Server (" + serverFp +
             "), die auf diesem Rechner gesperrt ist; abgebrochen",
         false},
    };
    for (const auto& c : cases) {
        NetClientOptions o = clientOptions();
        o.expectedIdentity = c.expected;
        // Blocking is process-wide: the server would refuse us too, so
        // block only the server's identity as seen from here.
        KbSetBlockedIdentities(c.blockedHere);
        NetHostReport x = replicate(o);
        // Lifted right after the call and before the checks, so that the block does not reach the
        // next case.
        KbSetBlockedIdentities({});
        EXPECT_EQ(x.ok, c.error.empty()) << c.what;
        EXPECT_EQ(x.error, c.error) << c.what;
        // The flag is set when somebody else answers than expected. A blocked host also ends the
        // call, but is the host that was asked for, so the flag stays false.
        EXPECT_EQ(x.otherIdentity, c.otherIdentity) << c.what;
    }
}

TEST_F(HostClientTest, CancelWhileWaitingForAGrant) {
    start();
    NetClientOptions o = clientOptions();
    o.grantWaitMs = 60000;
    o.grantRetryMs = 2000;
    // Cancelled after 300 ms, while the next request is due after 2000 ms. Returning in under 2 s
    // therefore shows that the client looks at the callback during the pause and not only before
    // it asks again.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    o.cancelled = [until] { return std::chrono::steady_clock::now() > until; };
    auto started = std::chrono::steady_clock::now();
    NetHostReport r = replicate(o);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(r.error, "abgebrochen (keine Freigabe)");
    // Cancelling keeps the reason for the wait: the grant was still missing.
    EXPECT_TRUE(r.notGranted);
}

TEST_F(HostClientTest, PortsAndOwnInstance) {
    start();
    // Both numbers were free a moment ago and nothing in the test listens on them, so connecting
    // fails.
    int closedA = FreeTcpPort(), closedB = FreeTcpPort();
    NetClientOptions o = clientOptions();
    o.ports = {closedA, closedB};
    NetHostReport r = NetReplicator::replicateHost(clientId, local, "127.0.0.1", o);
    // The message lists all ports tried, but gives the reason of the last one.
    EXPECT_EQ(r.error, "Keine Tavri-Gegenstelle auf 127.0.0.1 (Port " + std::to_string(closedA) + ", " +
                           std::to_string(closedB) + "): keine Verbindung zu 127.0.0.1:" + std::to_string(closedB));
    // Our own server is skipped whichever way it says so.
    granted = {clientId.identity};
    o.ports = {server.port()};
    // With the server's own instance id in the options the client takes the peer for itself and
    // moves on, although it is granted. The message tells this apart from a port where nobody
    // answers.
    o.instance = server.instance();
    r = NetReplicator::replicateHost(clientId, local, "127.0.0.1", o);
    EXPECT_EQ(r.error, "Keine Tavri-Gegenstelle auf 127.0.0.1 (Port " + std::to_string(server.port()) +
                           "): nur die eigene Instanz");
    // A port in the host text is the only one tried.
    o.instance.clear();
    // The list holds a closed port, so success shows that the port in host() replaced it.
    o.ports = {closedA};
    r = NetReplicator::replicateHost(clientId, local, host(), o);
    EXPECT_TRUE(r.ok) << r.summary();
    // Reaching the host without sharing a database is a success with an empty result.
    EXPECT_EQ(r.summary(), host() + " (Server): keine gemeinsame Datenbank");
    // A host remembered on one of the usual ports whose server now listens
    // on another of them is found there under its identity, and under that
    // identity alone.
    const std::string movedHost = "127.0.0.1:" + std::to_string(closedA);
    // The host's remembered port is the closed first one; the server listens on the second. The
    // third is never an answer.
    o.ports = {closedA, server.port(), closedB};
    struct Moved {
        std::string expected;
        bool found;
    } moved[] = {{serverId.identity, true}, {clientId.identity, false}, {"", false}};
    for (const auto& c : moved) {
        o.expectedIdentity = c.expected;
        r = NetReplicator::replicateHost(clientId, local, movedHost, o);
        EXPECT_EQ(r.ok, c.found) << c.expected << ": " << r.summary();
        if (c.found) {
            // The session names the port where the host was found, not the one it was asked for
            // under.
            EXPECT_EQ(r.session, "tavri://" + host());
        } else {
            // Only the beginning is compared, up to the first port, since the rest of the text may
            // differ between the two cases.
            EXPECT_EQ(r.error.rfind("Keine Tavri-Gegenstelle auf 127.0.0.1 (Port " + std::to_string(closedA), 0), 0u)
                << r.error;
            EXPECT_FALSE(r.otherIdentity) << "a port searched never counts as the host's answer";
        }
    }
    // Reset so that the address checks below are not mixed up with a search for an identity.
    o.expectedIdentity.clear();
    o.ports = {closedA};
    struct Case {
        // Port 0 and an empty host are refused as addresses, with a message that repeats the text
        // as given.
        std::string host;
        std::string error;
    } bad[] = {{"rechner:0", "Ungültige Adresse: rechner:0"}, {"", "Ungültige Adresse: "}};
    for (const auto& c : bad) {
        r = NetReplicator::replicateHost(clientId, local, c.host, o);
        EXPECT_EQ(r.error, c.error);
    }
    // A copy is wiped, so clientId stays usable. The host is reachable under host(), so the error
    // can only come from the locked identity.
    Identity locked = clientId;
    locked.wipe();
    r = NetReplicator::replicateHost(locked, local, host(), o);
    EXPECT_EQ(r.error, "Nur lesbar: ohne entsperrte ID keine Replikation");
}

TEST_F(HostClientTest, CopiedFileGetsANewReplicaAndOnlyDatabaseLimits) {
    granted = {clientId.identity};
    auto a = MakeKb(folder + "/a.kb", "A", serverId);
    AddDocuments(*a, 3, "A ");
    auto b = MakeKb(folder + "/b.kb", "B", serverId);
    // Without the limit to one database, b would be replicated too, as both sides have it. It must
    // appear neither in the reports nor in the two lists.
    auto bHere = MakeKb(local + "/b.kb", "B", clientId, b->databaseUuid);
    const std::string aDb = a->databaseUuid, aReplica = a->replicaUuid, bDb = b->databaseUuid;
    a.reset();
    b.reset();
    bHere.reset();
    // Copied after the file was closed, so the copy holds the complete database and with it the
    // replica uuid of the original. Two files with one replica uuid are what the client has to
    // notice.
    std::filesystem::copy_file(folder + "/a.kb", local + "/a.kb");
    start();
    NetClientOptions o = clientOptions();
    o.onlyDatabase = aDb;
    NetHostReport r = replicate(o);
    ASSERT_TRUE(r.ok) << r.summary();
    ASSERT_EQ(r.reports.size(), 1u);
    // The replication succeeds all the same: the client's copy gets a new replica uuid, which the
    // probe below reads back from the file.
    EXPECT_TRUE(r.reports[0].copyDetected);
    EXPECT_EQ(r.reports[0].name, "A");
    EXPECT_TRUE(r.onlyHere.empty());
    EXPECT_TRUE(r.onlyThere.empty());
    std::string err;
    KnowledgeBase::Probe probe;
    ASSERT_TRUE(KnowledgeBase::probe(local + "/a.kb", probe, err));
    EXPECT_NE(probe.replicaUuid, aReplica);

    // The server refuses to pull from a copy that still carries its replica.
    Talk t = greet(clientId);
    ASSERT_EQ(t.ask({{"op", "open"}, {"database", aDb}})["op"], "ok");
    // Speaks the protocol directly, because replicateHost would have given the copy a new uuid
    // first. The replica sent is the one of the server's own file.
    nlohmann::json pulled = t.ask({{"op", "pull_me"}, {"replica", aReplica}, {"name", "Kopie"}});
    EXPECT_EQ(pulled["op"], "pulled");
    // The refusal arrives as a normal "pulled" answer with ok set to false and a reason, not as a
    // protocol error.
    EXPECT_EQ(pulled["ok"], false);
    EXPECT_EQ(pulled["error"], "gleiche Replik-Id");
    EXPECT_TRUE(waitForLog("A mit Client (" + Identity::fingerprint(clientId.public_key) +
                           ") von 127.0.0.1: Kopie (Client): gleiche Replik-Id"));
}

TEST_F(HostClientTest, ListHostFindsLocalReplicas) {
    granted = {clientId.identity};
    auto a = MakeKb(folder + "/a.kb", "A", serverId);
    auto b = MakeKb(folder + "/b.kb", "B", serverId);
    // The local file has another name than the server's a.kb, so the two can't be matched by file
    // name.
    auto aHere = MakeKb(local + "/meins.kb", "A", clientId, a->databaseUuid);
    std::string err;
    ASSERT_TRUE(aHere->setNetReplication(false, err));  // offered or not, it is found
    a.reset();
    b.reset();
    aHere.reset();
    start();
    NetHostCatalog c = NetReplicator::listHost(clientId, local, host(), clientOptions());
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_EQ(c.kbs.size(), 2u);
    EXPECT_EQ(c.kbs[0].name, "A");
    EXPECT_EQ(c.kbs[0].localPath, local + "/meins.kb");
    // An empty path means that there is no local replica of B.
    EXPECT_EQ(c.kbs[1].localPath, "");
}

// Fills the report by hand, so the wording is tested without a server or a connection.
TEST(HostReport, Summary) {
    NetHostReport r;
    r.host = "rechner";
    // Before a peer is known, the line has the host alone, without a name in brackets.
    r.error = "Rechner nicht gefunden: rechner";
    EXPECT_EQ(r.summary(), "rechner: Rechner nicht gefunden: rechner");
    r.peer.name = "Rizi";
    r.error.clear();
    r.onlyThere = {"X", "Y"};
    EXPECT_EQ(r.summary(), "rechner (Rizi): keine gemeinsame Datenbank; nur dort: X, Y");
    ReplicationReport a;
    a.name = "A";
    a.error = "kaputt";
    r.reports.push_back(a);
    // The error repeats what the report already says. With a report present the summary shows it
    // once, through the report.
    r.error = "A: kaputt";
    r.onlyThere.clear();
    r.onlyHere = {"Z"};
    EXPECT_EQ(r.summary(), "rechner (Rizi): A: kaputt; nur hier: Z");
}
