// The headless server and host replication, run as the real program.
#include "core/ini_file.h"
#include "net/channel.h"
#include "tests/net/flood_support.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"
#include "tests/net/process_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// A folder with its own identity file, as one computer's program sees it.
struct Computer {
    // dir is declared before id, so the folder exists by the time the body saves the identity into
    // it. The program, started with that folder, then loads this identity by itself.
    explicit Computer(const std::string& name) : id(NewIdentity(name)) {
        std::string err;
        EXPECT_TRUE(id.save(dir.file("default.id"), err)) << err;
    }
    // Reads the file anew on every call, so a test sees what a running program has written since.
    // The result of load is not checked, because the file need not exist before the first set.
    IniFile settings() const {
        IniFile ini;
        ini.load(dir.file("tavri.ini"));
        return ini;
    }
    // Loads everything, changes one key and writes it all back, so that entries the program made,
    // such as those in NetRequests, survive. A failed ASSERT leaves only this function; the
    // calling test goes on.
    void set(const std::string& section, const std::string& key, const std::string& value) {
        IniFile ini = settings();
        ini.set(section, key, value);
        std::string err;
        ASSERT_TRUE(ini.save(dir.file("tavri.ini"), err)) << err;
    }
    std::string fp() const { return Identity::fingerprint(id.public_key); }
    TempDir dir;
    Identity id;
};

std::string Port(int p) { return std::to_string(p); }

}  // namespace

TEST(ServeMode, InvalidPortsAreRefused) {
    Computer server("Server");
    // 0 and 65536 lie just outside the valid range of 1 to 65535, and the last value does not even
    // fit a 64-bit integer.
    for (const char* port : {"0", "-1", "65536", "abc", "99999999999999999999"}) {
        ProcessResult r = RunTavri({"--serve", "--port", port}, server.dir.path());
        EXPECT_EQ(r.exitCode, 2) << port;
        EXPECT_NE(r.err.find("--port: ungültiger Port"), std::string::npos) << port << r.err;
        EXPECT_NE(r.err.find("ID geladen: Server"), std::string::npos) << r.err;
    }
}

TEST(ServeMode, GrantReplicateAndRefuseAnotherIdentity) {
    // The server answers LAN searches on every address: only in a namespace of its own.
    if (!InNetNamespace()) return RunInNamespace("");
    Computer server("Server"), client("Client");
    auto there = MakeKb(server.dir.file("projekte.kb"), "Projekte", server.id);
    AddDocuments(*there, 12, "Dort ");
    // Passing the first database's uuid makes the two files replicas of one database. They start
    // with different documents, 12 there and 7 here, so both directions have something to carry.
    auto here = MakeKb(client.dir.file("projekte.kb"), "Projekte", client.id, there->databaseUuid);
    AddDocuments(*here, 7, "Hier ");
    // Both handles are given up before other processes open the same files.
    there.reset();
    here.reset();
    const int port = FreeTcpPort();
    const std::string address = "tavri://127.0.0.1:" + Port(port);
    const std::string host = "127.0.0.1:" + Port(port);

    TavriProcess serving({"--serve", "--listen", "127.0.0.1", "--port", Port(port)}, server.dir.path());
    // The client may start only after this line is logged; before that nothing need be listening
    // on the port.
    ASSERT_TRUE(serving.waitForLog("Im Netz angeboten auf Port " + Port(port) + ": " + server.dir.path() +
                                   " (1 Datenbanken, 1 übers Netz erlaubt)"))
        << serving.err();

    ProcessResult refused = RunTavri({"--replicate", address}, client.dir.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(
        refused.err.find("Nicht freigegeben: ID Client (" + client.fp() + "); beim anbietenden Rechner freigeben"),
        std::string::npos)
        << refused.err;
    // The refused attempt leaves a trace on the server: a request stored under the client's
    // identity, from which a grant can be made.
    std::string request = server.settings().get("NetRequests", client.id.identity, "");
    // rfind with position 0 matches only at the very start, so this is a prefix test; what follows
    // "20" may vary.
    EXPECT_EQ(request.rfind("Client; " + client.fp() + "; 127.0.0.1; 20", 0), 0u) << request;
    EXPECT_TRUE(serving.waitForLog("Netz: Nicht freigegeben: Client ("));

    // The grant is written while the server is running, and the next attempt must succeed without
    // a restart.
    server.set("NetGrants", client.id.identity, "Client");
    ProcessResult done = RunTavri({"--replicate", address}, client.dir.path());
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("Replikation fertig: " + host + " (Server): Projekte: "), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("Rechner " + host + " gemerkt: Server (" + server.fp() + ")"), std::string::npos)
        << done.err;
    // The first successful run stores the server's identity under host and port. The impostor
    // further down is recognised by comparing against this entry.
    EXPECT_EQ(client.settings().get("NetPartners", host, ""), server.id.identity + "; Server; " + server.fp());
    // Equal sets mean that each side received what only the other had; each file is opened with
    // its own computer's identity.
    EXPECT_EQ(RecordIds(server.dir.file("projekte.kb"), server.id),
              RecordIds(client.dir.file("projekte.kb"), client.id));

    auto started = std::chrono::steady_clock::now();
    // stop may wait up to 3000 ms, but the check below demands an end within half of that, so a
    // slow shutdown fails the test even when the exit code is 0.
    EXPECT_EQ(serving.stop(SIGTERM, 3000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_NE(serving.err().find("Nicht mehr im Netz angeboten"), std::string::npos);

    // Another computer now answers at the remembered address.
    Computer impostor("Server");
    // The impostor has the same name and grants the client access, so neither can be the reason
    // for the refusal. Only the differing identity is left.
    impostor.set("NetGrants", client.id.identity, "Client");
    TavriProcess other({"--serve", "--listen", "127.0.0.1", "--port", Port(port)}, impostor.dir.path());
    ASSERT_TRUE(other.waitForLog("Im Netz angeboten auf Port")) << other.err();
    ProcessResult wrong = RunTavri({"--replicate", address}, client.dir.path());
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(
        wrong.err.find("Unter " + host + " meldet sich eine andere ID: Server (" + impostor.fp() + "); abgebrochen"),
        std::string::npos)
        << wrong.err;
    // The refused run must not replace the remembered identity, or the next attempt would accept
    // the impostor.
    EXPECT_EQ(client.settings().get("NetPartners", host, ""), server.id.identity + "; Server; " + server.fp());

    ProcessResult usage = RunTavri({"--replicate", address, "datei.kb"}, client.dir.path());
    // Exit code 2 stands for a wrong call, as with the invalid ports, while 1 is a replication
    // that was tried and failed.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("Aufruf: tavri --replicate tavri://RECHNER[:PORT]"), std::string::npos);
}

TEST(ServeMode, PeerTextsCannotWriteSettingsLines) {
    // The server answers LAN searches on every address: only in a namespace of its own.
    if (!InNetNamespace()) return RunInNamespace("");
    Computer server("Server");
    const int port = FreeTcpPort();
    TavriProcess serving({"--serve", "--listen", "127.0.0.1", "--port", Port(port)}, server.dir.path());
    ASSERT_TRUE(serving.waitForLog("Im Netz angeboten")) << serving.err();
    Identity granted = NewIdentity("Alt"), stranger = NewIdentity("Fremd");
    server.set("NetGrants", granted.identity, "Alt; Laptop");
    // Written unchanged, the line breaks in this name would open a NetGrants section and add a
    // line there granting the stranger access.
    const std::string evil = "Eve\n[NetGrants]\n" + stranger.identity + "=ja;x\r";

    // The stranger's name ends up in a request, the granted peer's in its existing grant, so both
    // places where a peer's text is stored are covered.
    for (const Identity* who : {&stranger, &granted}) {
        std::string err;
        auto tls = TlsContext::create(*who, false, err);
        auto conn = NetConnection::connect(*tls, "127.0.0.1", port, 5000, err);
        ASSERT_TRUE(conn) << err;
        Channel ch(conn.get());
        nlohmann::json answer;
        std::string payload;
        // The hello has to succeed only for the granted peer; for the stranger either outcome is
        // accepted.
        ASSERT_TRUE(ch.request({{"op", "hello"}, {"protocol", 1}, {"name", evil}}, "", answer, payload, err) ||
                    who == &stranger);
        ch.send({{"op", "bye"}}, "", err);
    }
    // The granted peer comes second in the loop, so its renaming is awaited before the settings
    // are read.
    ASSERT_TRUE(serving.waitForLog("Gegenstelle umbenannt: Alt → "));
    IniFile ini = server.settings();
    EXPECT_EQ(ini.get("NetGrants", stranger.identity, ""), "");
    EXPECT_EQ(ini.get("NetGrants", granted.identity, "").find('\n'), std::string::npos);
    std::vector<std::string> items;
    for (const auto& [k, v] : ini.entries("NetRequests")) items.push_back(k + "=" + v);
    // Had a line break got through, the name would have been split over several lines instead of
    // staying within one entry.
    ASSERT_EQ(items.size(), 1u);
    // Line breaks, the carriage return and the semicolon inside the name each become a space:
    // "ja;x\r" turns into "ja x ". The semicolon has to go because it separates the fields of the
    // entry.
    EXPECT_EQ(items[0].rfind(stranger.identity + "=Eve [NetGrants] " + stranger.identity + "=ja x ; ", 0), 0u)
        << items[0];
    // Only the field before the first semicolon is renamed; "Laptop" stays. Unlike in the request,
    // the trailing space is gone here.
    EXPECT_EQ(ini.get("NetGrants", granted.identity, ""), "Eve [NetGrants] " + stranger.identity + "=ja x; Laptop");
}

// Requests without end, each under another identity and with a name of
// 60 KB: the settings keep the newest few, each name cut to the length of an
// identity's name and without the peer's control characters.
TEST(ServeMode, AFloodOfRequestsKeepsTheSettingsSmall) {
    // Outside a namespace of its own the test hands itself over to RunInNamespace and does nothing
    // more here.
    if (!InNetNamespace()) return RunInNamespace("");
    Computer server("Server");
    const int port = FreeTcpPort();
    TavriProcess serving({"--serve", "--listen", "127.0.0.1", "--port", Port(port)}, server.dir.path());
    ASSERT_TRUE(serving.waitForLog("Im Netz angeboten")) << serving.err();
    const int count = 80;
    // All 80 requests must go through, so that the 50 entries found below are the result of
    // dropping and not of failed connections.
    EXPECT_EQ(FloodGrantRequests(port, count, FloodName(60000)), count);
    const IniFile ini = server.settings();
    const auto requests = ini.entries("NetRequests");
    EXPECT_EQ(requests.size(), 50u);
    for (const auto& [identity, value] : requests) {
        // The name ends at the first semicolon, since semicolons within a peer's name are replaced
        // before it is stored.
        const std::string name = value.substr(0, value.find(';'));
        EXPECT_LE(name.size(), 200u) << identity;
        // The expected start is 150 + 16 = 166 bytes long and so fits within the 200 allowed. Its
        // double space shows that neighbouring spaces are not merged.
        EXPECT_EQ(name.rfind(std::string(150, 'W') + " Neu Grant  Flut", 0), 0u) << name;
    }
    const std::string text = ReadFileBytes(server.dir.file("tavri.ini"));
    std::printf("tavri.ini nach %d Anfragen: %zu Byte\n", count, text.size());
    // 50 names of at most 200 bytes make 10000, which leaves as much again for identities and the
    // other fields. A single uncut name of 60000 bytes would break the limit.
    EXPECT_LT(text.size(), 20000u);
}

// The ports are fixed here instead of coming from FreeTcpPort, so a namespace of its own also
// keeps other programs from holding them.
TEST(ServeMode, DefaultPortsAndTheNextFreeOne) {
    if (!InNetNamespace()) return RunInNamespace("");
    struct Case {
        std::string setting;
        bool takeFirst;
        std::string log;
        int port;
    } cases[] = {
        {"x", false, "tavri.ini: Port=x ungültig, auto (7777-7779)", 7777},
        {"auto", true, "", 7778},
    };
    for (const auto& c : cases) {
        Computer server("Server");
        server.set("Network", "Port", c.setting);
        int blocker = -1;
        if (c.takeFirst) {
            blocker = socket(AF_INET, SOCK_STREAM, 0);
            // The zeroed address is INADDR_ANY, so the blocker takes port 7777 on every IPv4
            // address before the server starts, and the server has to move on to 7778.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(7777);
            ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ASSERT_EQ(listen(blocker, 1), 0);
        }
        TavriProcess serving({"--serve"}, server.dir.path());
        EXPECT_TRUE(serving.waitForLog("Im Netz angeboten auf Port " + Port(c.port) + ": ")) << serving.err();
        // An empty log means that the case expects no particular message.
        if (!c.log.empty()) {
            EXPECT_NE(serving.err().find(c.log), std::string::npos) << serving.err();
        }
        // SIGINT must end the server as cleanly as SIGTERM does above.
        EXPECT_EQ(serving.stop(SIGINT, 3000), 0);
        if (blocker >= 0) close(blocker);
    }
}
