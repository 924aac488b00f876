// The network server and its sessions, seen from a client message by message.
#include "core/blocked_identities.h"
#include "tests/core/tmpdir_support.h"
#include "tests/net/server_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Drives the server through whole conversations: who is admitted, what an open knowledge base
// answers, and how sessions end. Tests write the grants and usually create the knowledge bases
// before start, then greet, open a database and send requests. The server holds one session at a
// time, so a second client's answered greeting proves that the session before it is over; several
// tests rest on that instead of sleeping. Malformed and trickled input goes beneath the Channel,
// straight onto the connection or a bare socket.
std::vector<std::filesystem::path> Entries(const std::string& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

// Makes a plain TCP connection without any TLS, for a peer that never finishes its handshake. The
// kernel completes it from the listen backlog, even before the server accepts. Returns -1 on
// failure; otherwise the caller closes the descriptor.
int RawConnect(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

class ServerTest : public ServerFixture {};

TEST_F(ServerTest, GreetingDecidesAdmission) {
    Identity blocked = NewIdentity("Gesperrt"), deniedByCallback = NewIdentity("Verweigert");
    // The blocked identity is granted as well, so its refusal shows that the block list wins. The
    // identity denied by the callback is in neither list, so its answer must be \"denied\" and not
    // \"not_granted\".
    granted = {clientId.identity, blocked.identity};
    KbSetBlockedIdentities({blocked.identity});
    NetServerOptions o = options();
    o.isBlocked = [&](const NetPeer& p) { return p.identity == deniedByCallback.identity; };
    start(o);
    const Identity stranger = NewIdentity("Fremd");
    auto fp = [](const Identity& id) { return Identity::fingerprint(id.public_key); };

    // The table is built after start because two rows need server.instance(), which is new with
    // each start. The forged name counts 48 bytes so that the NUL and the text behind it are part
    // of the string; the log must show CR, LF and NUL as one space each, which keeps everything on
    // a single line.
    struct Case {
        std::string what;
        const Identity* id;
        nlohmann::json hello;
        nlohmann::json answer;  // members that must match; null: no answer at all
        std::string log;
    } cases[] = {
        {"no hello", &clientId, {{"op", "catalog"}}, nullptr, "Verbindung von 127.0.0.1: kein hello"},
        {"no protocol",
         &clientId,
         {{"op", "hello"}, {"name", "Client"}},
         {{"op", "error"},
          {"message", "Protokoll 0 statt 1: bitte Tavri auf beiden Rechnern auf denselben Stand bringen"}},
         "Anderes Protokoll: Client (" + fp(clientId) + ") von 127.0.0.1"},
        {"protocol as text",
         &clientId,
         {{"op", "hello"}, {"name", "Client"}, {"protocol", "1"}},
         {{"op", "error"}},
         "Anderes Protokoll: Client"},
        {"own instance",
         &clientId,
         {{"op", "hello"}, {"protocol", 1}, {"instance", server.instance()}},
         {{"op", "error"}, {"message", "eigene Instanz"}},
         ""},
        {"not granted",
         &stranger,
         {{"op", "hello"}, {"protocol", 1}, {"name", "Fremd"}},
         {{"op", "error"},
          {"code", "not_granted"},
          {"message", "Nicht freigegeben: ID Fremd (" + fp(stranger) + "); beim anbietenden Rechner freigeben"}},
         "Nicht freigegeben: Fremd (" + fp(stranger) + ") von 127.0.0.1"},
        // A name that would forge a line of its own or cut the one it is in.
        {"name with line breaks and NUL",
         &stranger,
         {{"op", "hello"},
          {"protocol", 1},
          {"name", std::string("Fremd\r\nINFO: Netz: Verbunden: Administrator\0Rest", 48)}},
         {{"op", "error"}, {"code", "not_granted"}},
         "Nicht freigegeben: Fremd  INFO: Netz: Verbunden: Administrator Rest (" + fp(stranger) + ")"},
        {"blocked beats granted",
         &blocked,
         {{"op", "hello"}, {"protocol", 1}, {"name", "G"}},
         {{"op", "error"},
          {"code", "denied"},
          {"message", "Abgelehnt: ID G (" + fp(blocked) + ") darf hier nicht replizieren"}},
         "Nicht freigegeben: G ("},
        {"denied by callback",
         &deniedByCallback,
         {{"op", "hello"}, {"protocol", 1}},
         {{"op", "error"}, {"code", "denied"}},
         ""},
        {"granted",
         &clientId,
         {{"op", "hello"}, {"protocol", 1}, {"name", "Client"}},
         {{"op", "hello"},
          {"protocol", 1},
          {"name", "Server"},
          {"program", "Tavri Tavri 0.0.1"},
          {"instance", server.instance()}},
         "Verbunden: Client (" + fp(clientId) + ") von 127.0.0.1"},
        {"own identity needs no grant",
         &serverId,
         {{"op", "hello"}, {"protocol", 1}, {"name", "Laptop"}},
         {{"op", "hello"}},
         "Verbunden: Laptop"},
    };
    for (const auto& c : cases) {
        Talk t = connect(*c.id);
        ASSERT_TRUE(t.ch) << c.what;
        nlohmann::json a = t.ask(c.hello);
        if (c.answer.is_null()) {
            EXPECT_TRUE(a.is_null()) << c.what << ": " << a.dump();
        } else {
            // Compares just the members a row lists, so a row can leave out texts it does not care
            // about. If no answer came, indexing the null value yields null members, and the row
            // fails as a mismatch instead of throwing.
            for (const auto& [k, v] : c.answer.items()) EXPECT_EQ(a[k], v) << c.what << " " << k;
            if (a["op"] == "error") {
                // A refusal is final: after the error the server closes, so a second read has to
                // come back empty.
                EXPECT_TRUE(t.recv().is_null()) << c.what << ": session must end";
            }
        }
        if (!c.log.empty()) {
            // The line is written on the server's side of the conversation and may appear after
            // the answer has been read, hence the waiting.
            EXPECT_TRUE(waitForLog(c.log)) << c.what;
        }
    }
}

TEST_F(ServerTest, RequestsNeedAnOfferedOpenKnowledgeBase) {
    granted = {clientId.identity};
    auto offered = MakeKb(folder + "/a.kb", "Projekte", serverId);
    AddDocuments(*offered, 2, "Dok ");
    std::string err;
    auto hidden = MakeKb(folder + "/b.kb", "Privat", serverId);
    ASSERT_TRUE(hidden->setNetReplication(false, err));
    // The UUID is copied out first because reset destroys the object. The database is then closed
    // before the server looks through the folder.
    const std::string hiddenDb = hidden->databaseUuid;
    hidden.reset();
    start();
    Talk t = greet(clientId);

    // The check for an open database comes before the check of the operation's name: even the
    // unknown \"frobnicate\" gets this message here, and is called unknown only once a database is
    // open.
    for (const char* op : {"log_at", "log_since", "records", "blob", "pull_me", "frobnicate"}) {
        nlohmann::json a = t.ask({{"op", op}});
        EXPECT_EQ(a["op"], "error") << op;
        EXPECT_EQ(a["message"], "keine Datenbank geöffnet") << op;
    }
    nlohmann::json cat = t.ask({{"op", "catalog"}});
    ASSERT_EQ(cat["op"], "ok");
    // The whole list is compared, so the database with replication switched off must not appear at
    // all, not even under its name.
    EXPECT_EQ(cat["kbs"],
              nlohmann::json::array(
                  {{{"database", offered->databaseUuid}, {"replica", offered->replicaUuid}, {"name", "Projekte"}}}));
    nlohmann::json a = t.ask({{"op", "open"}, {"database", offered->databaseUuid}});
    EXPECT_EQ(a, nlohmann::json({{"op", "ok"}, {"replica", offered->replicaUuid}, {"name", "Projekte"}}));
    // A failed open leaves nothing open.
    for (const nlohmann::json& db : {nlohmann::json(hiddenDb), nlohmann::json(42), nlohmann::json("")}) {
        // A hidden database, a number and an empty string all get the same answer, so a client
        // cannot tell from it that the hidden one exists.
        a = t.ask({{"op", "open"}, {"database", db}});
        EXPECT_EQ(a["message"], "Datenbank wird hier nicht angeboten");
        // On the first pass \"Projekte\" was still open from the request above, so this answer
        // shows that the refused open also closed it.
        EXPECT_EQ(t.ask({{"op", "log_at"}, {"seq", 1}})["message"], "keine Datenbank geöffnet");
    }
    t.send({{"op", "bye"}});
    // A bye is not answered; the client just sees the conversation end.
    EXPECT_TRUE(t.recv().is_null());
}

TEST_F(ServerTest, DataRequestsAnswerFromTheOpenKnowledgeBase) {
    granted = {clientId.identity};
    auto kb = MakeKb(folder + "/a.kb", "Projekte", serverId);
    AddDocuments(*kb, 3, "Dok ");
    std::string err, empty, small, exact, more;
    std::string smallBytes;
    // The values run from 0 to 250 and repeat every 251 bytes, for example i = 36 gives 252 % 251
    // = 1. They include NUL and bytes above 127, and the odd period makes shifted or swapped
    // pieces visible.
    for (int i = 0; i < 70000; ++i) smallBytes += static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(kb->addBlob("", empty, err)) << err;
    ASSERT_TRUE(kb->addBlob(smallBytes, small, err)) << err;
    ASSERT_TRUE(kb->addBlob(std::string(1048576, 'e'), exact, err)) << err;
    // One byte more than 1 MiB: 1048575 + 2 = 1048577. The '!' is the last byte of the first chunk
    // and the '?' is alone in the second, so a cut at the wrong place changes the result.
    ASSERT_TRUE(kb->addBlob(std::string(1048575, 'm') + "!?", more, err)) << err;
    std::vector<KbLogEntry> log = kb->logEntries(0);
    // The requests below index entries 0 to 2, so a shorter log must end the test here.
    ASSERT_GE(log.size(), 3u);
    start();
    Talk t = greet(clientId);
    ASSERT_EQ(t.ask({{"op", "open"}, {"database", kb->databaseUuid}})["op"], "ok");

    nlohmann::json a = t.ask({{"op", "log_at"}, {"seq", log[1].seq}});
    EXPECT_EQ(
        a,
        nlohmann::json(
            {{"op", "ok"}, {"found", true}, {"seq", log[1].seq}, {"kind", log[1].kind}, {"uuid", log[1].recordUuid}}));
    // An unknown, non-numeric or negative sequence number is no error: the answer is found = false
    // with every other member at its empty value, and the session goes on.
    for (const nlohmann::json& seq : {nlohmann::json(999999), nlohmann::json("abc"), nlohmann::json(-1)}) {
        a = t.ask({{"op", "log_at"}, {"seq", seq}});
        EXPECT_EQ(a, nlohmann::json({{"op", "ok"}, {"found", false}, {"seq", 0}, {"kind", ""}, {"uuid", ""}}));
    }

    std::string payload;
    a = t.ask({{"op", "log_since"}, {"after", log[0].seq}}, "", &payload);
    std::vector<KbLogEntry> got;
    ASSERT_TRUE(NetDecodeLogEntries(payload, got));
    // \"after\" is exclusive: asking after the first entry returns all but that one.
    EXPECT_EQ(got.size(), log.size() - 1);
    a = t.ask({{"op", "log_since"}, {"after", log[0].seq}, {"limit", 2}}, "", &payload);
    ASSERT_TRUE(NetDecodeLogEntries(payload, got));
    EXPECT_EQ(got.size(), 2u);

    // Asked for in reverse log order, because the records must come back in the order of the
    // request and not of the log.
    a = t.ask({{"op", "records"}}, NetEncodeLogEntries({log[2], log[0]}), &payload);
    std::vector<KbRecordData> recs;
    ASSERT_TRUE(NetDecodeRecords(payload, recs));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].uuid, log[2].recordUuid);
    EXPECT_EQ(recs[1].uuid, log[0].recordUuid);
    EXPECT_EQ(t.ask({{"op", "records"}}, "kaputt")["message"], "ungültige Liste der Einträge");
    // This list decodes properly, unlike \"kaputt\" above, but names a kind that does not exist.
    // The error must repeat the kind so that the other side can tell which entry failed.
    a = t.ask({{"op", "records"}}, NetEncodeLogEntries({{1, "xyz", "u"}}));
    EXPECT_EQ(a["op"], "error");
    EXPECT_NE(a["message"].get<std::string>().find("xyz"), std::string::npos) << a.dump();

    EXPECT_EQ(t.ask({{"op", "blob_size"}, {"id", more}})["size"], 1048577);
    // For an unknown blob the size request answers -1, whereas the request for its contents
    // further down is an error.
    EXPECT_EQ(t.ask({{"op", "blob_size"}, {"id", "sha256:00"}})["size"], -1);
    // A blob goes out in chunks of 1 MiB, the last one shorter, then its size.
    struct Case {
        std::string id;
        size_t chunks;
        std::string bytes;
    } blobs[] = {{empty, 0, ""},
                 {small, 1, smallBytes},
                 {exact, 1, std::string(1048576, 'e')},
                 {more, 2, std::string(1048575, 'm') + "!?"}};
    for (const auto& c : blobs) {
        // Sent without ask, because the number of answers depends on the size: an empty blob has
        // no chunk at all, just the closing message.
        ASSERT_TRUE(t.send({{"op", "blob"}, {"id", c.id}}));
        size_t chunks = 0;
        std::string bytes;
        for (;;) {
            std::string p;
            nlohmann::json h = t.recv(&p);
            // Anything but a chunk ends the loop. A lost connection gives a null header, which
            // lands here too and fails the comparison, so the loop cannot spin forever.
            if (h["op"] != "chunk") {
                EXPECT_EQ(h, nlohmann::json({{"op", "ok"}, {"size", c.bytes.size()}}));
                break;
            }
            ++chunks;
            bytes += p;
        }
        EXPECT_EQ(chunks, c.chunks) << c.bytes.size();
        // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
        EXPECT_TRUE(bytes == c.bytes) << c.bytes.size();
    }
    a = t.ask({{"op", "blob"}, {"id", "sha256:00"}});
    EXPECT_EQ(a["op"], "error");
    // That this is answered at all shows that the failed blob request before it left the session
    // usable.
    EXPECT_EQ(t.ask({{"op", "frobnicate"}})["message"], "unbekannte Anfrage: frobnicate");
}

TEST_F(ServerTest, BlobsPassThroughPrivateFilesThatAreAlwaysRemoved) {
    TempDir tmp;
    // Temporary files go to a folder of their own, apart from the knowledge bases, so whatever
    // appears in it during the test was put there by the server.
    TempDirHere usingTmp(tmp.path());
    granted = {clientId.identity};
    auto kb = MakeKb(folder + "/a.kb", "Projekte", serverId);
    std::string err, id;
    // Big enough that the server blocks in the middle of the stream.
    ASSERT_TRUE(kb->addBlob(std::string(48 * 1048576, 'b'), id, err)) << err;
    start();
    {
        // The inner block limits the life of this client: leaving it destroys the connection while
        // most of the 48 MiB are still unsent.
        Talk t = greet(clientId);
        ASSERT_EQ(t.ask({{"op", "open"}, {"database", kb->databaseUuid}})["op"], "ok");
        // The first chunk comes from the private file, which stays while
        // the server blocks on the rest of the stream.
        ASSERT_EQ(t.ask({{"op", "blob"}, {"id", id}})["op"], "chunk");
        auto inside = Entries(tmp.path());
        // Expected is one directory that only the owner can enter (0700), holding one file that
        // only the owner can read and write (0600). The count is asserted because the next lines
        // use element 0.
        ASSERT_EQ(inside.size(), 1u);
        struct stat st {};
        ASSERT_EQ(stat(inside[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        auto files = Entries(inside[0]);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename().string().rfind("tavri-net-", 0), 0u);
        ASSERT_EQ(stat(files[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The client goes away in the middle of the stream.
    }
    nlohmann::json answer;
    Talk next = greet(clientId, &answer);  // served only after the old session ended
    EXPECT_EQ(answer["op"], "hello");
    // No waiting is needed: the answered hello means the old session has ended, and its file must
    // have gone with it.
    EXPECT_TRUE(Entries(tmp.path()).empty());
    ASSERT_EQ(next.ask({{"op", "open"}, {"database", kb->databaseUuid}})["op"], "ok");
    // The failing path counts as well: a blob that does not exist must not leave a file or
    // directory behind.
    EXPECT_EQ(next.ask({{"op", "blob"}, {"id", "sha256:" + std::string(64, '0')}})["op"], "error");
    EXPECT_TRUE(Entries(tmp.path()).empty());
}

TEST_F(ServerTest, MalformedInputNeverEndsTheServer) {
    granted = {clientId.identity};
    auto kb = MakeKb(folder + "/a.kb", "Projekte", serverId);
    start();
    // Builds a message by hand: header length in four bytes, header, payload length in four bytes,
    // payload. Going around Channel allows headers it would not produce, such as \"{nope\", which
    // becomes 4 + 5 + 4 = 13 bytes.
    auto frame = [](const std::string& header, const std::string& payload) {
        std::string out;
        NetPutU32(out, static_cast<uint32_t>(header.size()));
        out += header;
        NetPutU32(out, static_cast<uint32_t>(payload.size()));
        return out + payload;
    };
    // afterHello says whether the bytes follow an accepted greeting or are the first thing the
    // server reads. Rows that need an open database put the open request and the bad one into a
    // single send. The truncated message keeps 9 of its 24 bytes: the length and five characters
    // of the header.
    struct Case {
        std::string what;
        bool afterHello;
        std::string bytes;
    } cases[] = {
        {"header length past the limit", false, std::string("\x7f\xff\xff\xff", 4)},
        {"payload length past the limit", true, frame("{\"op\":\"catalog\"}", "").substr(0, 20) + "\x10\0\0\0"},
        {"header is no JSON", true, frame("{nope", "")},
        {"header is an array", true, frame("[\"op\"]", "")},
        {"op is a number", true, frame("{\"op\":7}", "")},
        {"deeply nested header", true,
         frame("{\"op\":\"x\",\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", "")},
        {"truncated message", true, frame("{\"op\":\"catalog\"}", "").substr(0, 9)},
        {"open with a number", true, frame("{\"database\":{\"x\":1},\"op\":\"open\"}", "")},
        {"pull_me with wrong types", true,
         frame("{\"database\":\"" + kb->databaseUuid + "\",\"op\":\"open\"}", "") +
             frame("{\"name\":5,\"op\":\"pull_me\",\"replica\":[1]}", "")},
        {"records with a lying count", true,
         frame("{\"database\":\"" + kb->databaseUuid + "\",\"op\":\"open\"}", "") +
             frame("{\"op\":\"records\"}", std::string("\xff\xff\xff\xff", 4))},
        {"hello with wrong types", false, frame("{\"instance\":[],\"name\":{},\"op\":\"hello\",\"protocol\":1.5}", "")},
    };
    // Each row gets a connection of its own, which is interrupted after sending, so the server is
    // not left waiting for the rest of an incomplete message.
    for (const auto& c : cases) {
        Talk t = c.afterHello ? greet(clientId) : connect(clientId);
        ASSERT_TRUE(t.conn) << c.what;
        std::string err;
        ASSERT_TRUE(t.conn->sendAll(c.bytes.data(), c.bytes.size(), err)) << c.what;
        // Whatever the server answered or not, it serves the next client.
        t.conn->interrupt();
        nlohmann::json answer;
        // The real check: a new client is greeted and gets a catalog, which needs a server that
        // has survived the input and left the broken session.
        Talk next = greet(clientId, &answer);
        EXPECT_EQ(answer["op"], "hello") << c.what;
        EXPECT_EQ(next.ask({{"op", "catalog"}})["op"], "ok") << c.what;
    }
}

TEST_F(ServerTest, StalledPeerReleasesTheServer) {
    granted = {clientId.identity};
    NetServerOptions o = options();
    // Shorter than the fixture's 5000 ms, so that the release of a stalled peer fits below the
    // limit checked at the end.
    o.timeoutMs = 1000;
    start(o);
    // A TLS client hello trickled in, and a hello message trickled in after a
    // completed handshake: each byte well within the time-out of one wait.
    struct Case {
        std::string what;
        bool handshakeFirst;
    } cases[] = {{"handshake", false}, {"hello", true}};
    for (const auto& c : cases) {
        std::atomic<bool> done{false};
        Talk slow;
        int raw = -1;
        if (c.handshakeFirst)
            slow = connect(clientId);
        else
            raw = RawConnect(server.port());
        std::thread trickle([&] {
            // The first text announces a 64-byte header (0x40) but delivers 13 bytes of it; the
            // second is the start of a TLS record of 0x0200 = 512 bytes that stops after six.
            // Neither is ever complete. The explicit lengths 17 and 11 keep the zero bytes in the
            // strings.
            std::string bytes = c.handshakeFirst ? std::string("\0\0\0\x40{\"op\":\"hello\"", 17)
                                                 : std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
            for (size_t i = 0; !done && i < bytes.size(); ++i) {
                std::string e;
                if (c.handshakeFirst)
                    slow.conn->sendAll(&bytes[i], 1, e);
                else
                    send(raw, &bytes[i], 1, MSG_NOSIGNAL);
                // A byte every 250 ms stays well under the 1000 ms time-out, so a limit that
                // restarts with each byte would not fire while bytes arrive.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        // Gives the slow peer a head start, so that it occupies the server before the second
        // client queues up behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto started = Clock::now();
        nlohmann::json answer;
        Talk other = greet(clientId, &answer);
        auto waited = Clock::now() - started;
        // The order matters: the flag ends the loop, join waits for the thread, and only then is
        // the socket closed. The thread uses the socket and the locals of this pass by reference.
        done = true;
        trickle.join();
        if (raw >= 0) close(raw);
        EXPECT_EQ(answer["op"], "hello") << c.what;
        // The handshake bytes last 11 * 250 = 2750 ms and the hello bytes 17 * 250 = 4250 ms, so a
        // server that waited for the trickle to end would exceed this limit.
        EXPECT_LT(waited, std::chrono::milliseconds(2500)) << c.what;
    }
}

TEST_F(ServerTest, StopEndsAnIdleSessionAtOnce) {
    granted = {clientId.identity};
    start();
    Talk t = greet(clientId);
    // Makes sure the session is established and its line is written before stop, since the lines
    // are counted below.
    ASSERT_TRUE(waitForLog("Verbunden: "));
    auto started = Clock::now();
    server.stop();
    // The idle session could wait 5000 ms for the next message, so ending within a second shows
    // that stop interrupts the wait.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(server.running());
    // Still just the line from the greeting: neither the stop nor the interrupted session adds
    // one.
    EXPECT_EQ(logs().size(), 1u) << logs().back();
    EXPECT_TRUE(t.recv().is_null());
    server.stop();  // twice does nothing
}

TEST_F(ServerTest, StartAndRestart) {
    NetServer s;
    std::string err;
    // Wiping a copy keeps serverId usable for the starts that follow.
    Identity locked = serverId;
    locked.wipe();
    EXPECT_FALSE(s.start(locked, options(), err));
    EXPECT_EQ(err, "Ohne entsperrte ID kann Tavri nichts im Netz anbieten");
    EXPECT_FALSE(s.running());
    // Stopping a server whose start failed must be harmless.
    s.stop();

    ASSERT_TRUE(s.start(serverId, options(), err)) << err;
    std::string first = s.instance();
    int port = s.port();
    NetServerOptions o = options();
    o.ports = {port};  // still held by the running start: stopped first
    ASSERT_TRUE(s.start(serverId, o, err)) << err;
    // Every start gets a new instance value, even on the same port with the same identity.
    EXPECT_NE(s.instance(), first);
    EXPECT_EQ(s.port(), port);

    NetServer other;
    // Here the port belongs to a different NetServer, which is not stopped to make room, so the
    // start fails and names the port.
    EXPECT_FALSE(other.start(serverId, o, err));
    EXPECT_EQ(err, "Port " + std::to_string(port) + " belegt");
    EXPECT_FALSE(other.running());
}

TEST_F(ServerTest, AWaitingPeerIsServedAfterTheSessionBeforeIt) {
    granted = {clientId.identity};
    start();
    Talk first = greet(clientId);
    ASSERT_TRUE(first.ch);
    // The second waits in the backlog; its handshake completes only later.
    auto second = std::async(std::launch::async, [this] {
        nlohmann::json answer;
        Talk t = greet(clientId, &answer);
        return answer;
    });
    // The time-out is the expected result: while the first session lasts, the second greeting
    // stays unanswered.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The waiting peer must not disturb the session in progress.
    EXPECT_EQ(first.ask({{"op", "catalog"}})["op"], "ok");
    first.send({{"op", "bye"}});
    // get blocks until the second greeting is answered, which the bye has just made possible; its
    // connection has 5000 ms for that.
    EXPECT_EQ(second.get()["op"], "hello");
}
