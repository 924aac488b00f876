// A network that fails in the middle of a conversation: every exchange the
// client has with a host (the TLS handshake, the greeting, the catalogue,
// both pulls with their records and blobs, the fetch of a new replica) is
// cut at many bytes in both directions. After every cut the client has said
// why in German, nothing hangs, both knowledge bases are sound, no temporary
// file is left, the host still serves, and the next run completes.
//
// TAVRI_DISCONNECT_CUTS=N adds N random cuts per exchange, from the seed in
// TAVRI_DISCONNECT_SEED (default 9).
#include "core/files.h"
#include "core/sha256.h"
#include "net/host_client.h"
#include "net/replica.h"
#include "store/stmt.h"
#include "tests/core/tmpdir_support.h"
#include "tests/net/relay_support.h"
#include "tests/net/server_fixture.h"
#include "tests/store/kb_test_access.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <set>
#include <tuple>

namespace {

// How long one exchange may take, however it is cut, before it counts as hung.
constexpr int kDeadlineMs = 30000;
// The socket time-outs of the client in a stall and of the host; a stalled
// network ends after them.
constexpr int kStallTimeoutMs = 1000;
constexpr int kHostTimeoutMs = 3000;
constexpr int kClientTimeoutMs = 5000;
// Random cuts per exchange besides the fixed ones.
constexpr int kRandomCuts = 6;

std::vector<std::string> Column(KnowledgeBase& kb, const char* sql) {
    std::vector<std::string> out;
    Stmt s(TestDb(kb), sql);
    while (s.step()) out.push_back(s.text(0));
    return out;
}

// What is wrong with the knowledge base at path; nothing when it is sound:
// it opens, SQLite finds the file and its references intact, every logged
// record carries a valid signature, the heads are exactly the revisions no
// other revision names as parent, and every blob has the bytes its id names.
std::vector<std::string> Inconsistencies(const std::string& path, const Identity& identity) {
    std::vector<std::string> out;
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    if (!kb) return {"öffnet nicht: " + err};
    try {
        std::vector<std::string> integrity = Column(*kb, "PRAGMA integrity_check");
        if (integrity != std::vector<std::string>{"ok"})
            out.push_back("integrity_check: " + (integrity.empty() ? "" : integrity[0]));
        if (!Column(*kb, "PRAGMA foreign_key_check").empty()) out.push_back("foreign_key_check");
        for (const KbLogEntry& e : kb->logEntries(0)) {
            KbSignatureInfo info = kb->verifyRecord(e.kind, e.recordUuid);
            if (info.state != KbSignatureInfo::Valid)
                out.push_back("nicht gültig: " + e.kind + ":" + e.recordUuid + ": " + info.text());
        }
        std::vector<std::string> heads = Column(*kb, "SELECT revision_uuid FROM heads ORDER BY 1");
        std::vector<std::string> leaves =
            Column(*kb,
                   "SELECT revision_uuid FROM revisions r WHERE NOT EXISTS (SELECT 1 FROM revision_parents p "
                   "WHERE p.parent_uuid = r.revision_uuid) ORDER BY 1");
        if (heads != leaves) out.push_back("heads passen nicht zum Revisionsgraphen");
        if (!Column(*kb,
                    "SELECT h.revision_uuid FROM heads h JOIN revisions r USING (revision_uuid) "
                    "WHERE h.document_uuid <> r.document_uuid")
                 .empty())
            out.push_back("head eines anderen Dokuments");
        Stmt blobs(TestDb(*kb), "SELECT blob_id, data, size FROM blobs");
        while (blobs.step()) {
            const std::string data = blobs.blob(1);
            if (blobs.text(0) != "sha256:" + Sha256::hex(data) || blobs.int64(2) != static_cast<int64_t>(data.size()))
                out.push_back("BLOB passt nicht zu seiner Id: " + blobs.text(0));
        }
    } catch (const std::exception& e) {
        out.push_back(e.what());
    }
    return out;
}

// Everything in folder that is not a knowledge-base file: journals,
// write-ahead logs, half-written blobs and scratch folders left behind.
std::vector<std::string> StrayFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (!(e.is_regular_file() && e.path().extension() == ".kb")) out.push_back(e.path().string());
    return out;
}

std::vector<std::string> KbFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".kb") out.push_back(e.path().string());
    return out;
}

// A loss that names the connection: the client must say the talk broke off,
// not report some other failure or none.
bool NamesTheLoss(const std::string& error) {
    for (const char* words : {"unterbrochen", "gescheitert", "Keine Tavri-Gegenstelle"})
        if (error.find(words) != std::string::npos) return true;
    return false;
}

// The exchanges a client has with a host.
enum class Exchange {
    Replicate,  // both directions of one knowledge base, with cursors and blobs
    Fetch,      // listing what the host offers, making the empty replica, filling it
};

struct Outcome {
    bool ok = false;
    std::string error;
};

struct Cut {
    NetRelay::Direction direction;
    int64_t offset;
    NetRelay::Loss loss;

    std::string text() const {
        static const char* const losses[] = {"geschlossen", "zurückgesetzt", "stumm"};
        return std::string(direction == NetRelay::ToServer ? "zum Server" : "zum Client") + " nach " +
               std::to_string(offset) + " Bytes, " + losses[loss];
    }
    bool operator<(const Cut& o) const {
        return std::tie(direction, offset, loss) < std::tie(o.direction, o.offset, o.loss);
    }
};

// The fixed cuts: at the start of each direction, and in every turn right
// after its last byte (the peer has the whole message and its answer is
// lost) and, with `inside`, at one point within it (the peer is left with
// part of a message): after the first byte, in the middle or before the
// last, in turn. A turn of the same length in the same direction as one
// before is the same request again and is not cut again. Then random cuts
// from the seed, anywhere; with `stalls` two where the network goes silent.
std::vector<Cut> CutsFor(const std::vector<NetRelay::Turn>& turns, bool inside, bool stalls) {
    std::set<Cut> cuts = {{NetRelay::ToServer, 0, NetRelay::Close}, {NetRelay::ToClient, 0, NetRelay::Close}};
    std::set<std::pair<int, int64_t>> seen;
    int rotation = 0;
    for (const auto& t : turns) {
        if (!seen.insert({t.direction, t.end - t.begin}).second) continue;
        cuts.insert({t.direction, t.end, NetRelay::Close});
        const int64_t points[] = {t.begin + 1, (t.begin + t.end) / 2, t.end - 1};
        const int64_t point = points[rotation++ % 3];
        if (inside && point > t.begin && point < t.end) cuts.insert({t.direction, point, NetRelay::Close});
    }
    int random = kRandomCuts;
    if (const char* extra = std::getenv("TAVRI_DISCONNECT_CUTS")) random += std::atoi(extra);
    unsigned seed = 9;
    if (const char* s = std::getenv("TAVRI_DISCONNECT_SEED")) seed = static_cast<unsigned>(std::atoi(s));
    std::mt19937_64 rng(seed);
    for (int i = 0; i < random && !turns.empty(); ++i) {
        const auto& t = turns[std::uniform_int_distribution<size_t>(0, turns.size() - 1)(rng)];
        int64_t offset = std::uniform_int_distribution<int64_t>(t.begin, t.end)(rng);
        cuts.insert({t.direction, offset, i % 2 ? NetRelay::Reset : NetRelay::Close});
    }
    std::vector<Cut> out(cuts.begin(), cuts.end());
    if (stalls && !turns.empty()) {
        // A stall costs both time-outs: one in the middle of the exchange
        // shows that neither side waits for ever.
        const auto& mid = turns[turns.size() / 2];
        out.push_back({mid.direction, (mid.begin + mid.end) / 2, NetRelay::Stall});
    }
    return out;
}

class DisconnectTest : public ServerFixture {
protected:
    // Both ends keep their scratch files in the temporary folder: a private
    // one shows what they leave behind.
    DisconnectTest() : pristine(dir.file("vorlage")), tmp(dir.file("tmp")), idle(dir.file("leer")), usingTmp(tmp) {
        for (const auto& f : {pristine + "/server", pristine + "/client", tmp, idle}) Utf8CreateDirectories(f);
        granted = {clientId.identity};
        NetServerOptions o = options();
        o.timeoutMs = kHostTimeoutMs;
        o.folder = [this] {
            CoreLock l(mutex);
            return offered;
        };
        start(o);
    }
    ~DisconnectTest() override { server.stop(); }

    void offer(const std::string& f) {
        CoreLock l(mutex);
        offered = f;
    }

    NetClientOptions clientOptions(int port, int timeoutMs) const {
        NetClientOptions o;
        o.ports = {port};
        o.timeoutMs = timeoutMs;
        o.software = "Tavri Tavri 0.0.1";
        return o;
    }

    // A knowledge base on each side, replicated once so that both have a
    // cursor, then changed on both sides: new documents with attachments and
    // an image, a bigger blob that spans several TLS records, a folder.
    void makePristine() {
        auto there = MakeKb(pristine + "/server/projekte.kb", "Projekte", serverId);
        AddDocuments(*there, 3, "Dort ", 0, 3000);
        auto here = MakeKb(pristine + "/client/projekte.kb", "Projekte hier", clientId, there->databaseUuid);
        AddDocuments(*here, 2, "Hier ", 0, 2500);
        there.reset();
        here.reset();
        offer(pristine + "/server");
        NetHostReport first = NetReplicator::replicateHost(clientId, pristine + "/client", "127.0.0.1",
                                                           clientOptions(server.port(), kClientTimeoutMs));
        ASSERT_TRUE(first.ok) << first.summary();

        std::string err;
        there = KnowledgeBase::open(pristine + "/server/projekte.kb", serverId, err);
        ASSERT_TRUE(there) << err;
        AddDocuments(*there, 1, "Groß dort ", 0, 100000);
        KbdDocument picture;
        picture.title = "Bild";
        KbdBlock image;
        image.kind = KbdBlock::Image;
        ASSERT_TRUE(there->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'p'), image.blob, err));
        image.filename = "bild.png";
        image.mime_type = "image/png";
        image.width = 40;
        image.height = 30;
        picture.body.push_back(image);
        std::string uuid, folderUuid;
        ASSERT_TRUE(there->createDocument(picture, uuid, err)) << err;
        ASSERT_TRUE(there->createFolder("Bilder", "", folderUuid, err)) << err;
        ASSERT_TRUE(there->addToFolder(folderUuid, uuid, err)) << err;
        here = KnowledgeBase::open(pristine + "/client/projekte.kb", clientId, err);
        ASSERT_TRUE(here) << err;
        AddDocuments(*here, 2, "Neu hier ", 0, 2000);
        serverRecords = RecordIds(*there);
        clientRecords = RecordIds(*here);
        ASSERT_NE(serverRecords, clientRecords);
    }

    // A fresh copy of the starting state for one run, offered by the host.
    void prepareCase(Exchange exchange, const std::string& root) {
        Utf8CreateDirectories(root + "/server");
        Utf8CreateDirectories(root + "/client");
        std::filesystem::copy_file(pristine + "/server/projekte.kb", root + "/server/projekte.kb");
        if (exchange != Exchange::Fetch)
            std::filesystem::copy_file(pristine + "/client/projekte.kb", root + "/client/projekte.kb");
        offer(root + "/server");
    }

    Outcome run(Exchange exchange, int port, const std::string& local, int timeoutMs) {
        NetClientOptions o = clientOptions(port, timeoutMs);
        if (exchange == Exchange::Replicate) {
            NetHostReport r = NetReplicator::replicateHost(clientId, local, "127.0.0.1", o);
            return {r.ok, r.error};
        }
        NetHostCatalog c = NetReplicator::listHost(clientId, local, "127.0.0.1", o);
        if (!c.ok) return {false, c.error};
        if (c.kbs.size() != 1) return {false, "Katalog ohne die eine Datenbank"};
        std::string path = c.kbs[0].localPath, err;
        if (path.empty() && !NetCreateReplica(clientId, local, c.kbs[0], path, err)) return {false, err};
        o.onlyDatabase = c.kbs[0].database;
        NetHostReport r = NetReplicator::replicateHost(clientId, local, "127.0.0.1", o);
        if (r.ok && r.reports.size() != 1) return {false, "keine gemeinsame Datenbank"};
        return {r.ok, r.error};
    }

    // The host answers a new greeting only once the session before is over
    // and its knowledge bases are closed.
    void expectHostIdle() {
        offer(idle);
        nlohmann::json answer;
        Talk probe = greet(clientId, &answer);
        EXPECT_EQ(answer.value("op", ""), "hello") << probe.error;
        if (probe.ch) probe.send({{"op", "bye"}});
    }

    // The exchange under a deadline: a run that does not end is a hang, and
    // a hung thread cannot be taken back, so the whole test ends then.
    Outcome runWithDeadline(Exchange exchange, int port, const std::string& local, int timeoutMs) {
        auto f = std::async(std::launch::async, [&] { return run(exchange, port, local, timeoutMs); });
        if (f.wait_for(std::chrono::milliseconds(kDeadlineMs)) != std::future_status::ready) {
            std::fprintf(stderr, "Austausch hängt nach einem Verbindungsabbruch\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        return f.get();
    }

    // Both sides hold the same records, and at least what the host started with.
    void expectSameRecords(const std::string& root) {
        const std::string serverKb = root + "/server/projekte.kb";
        std::vector<std::string> local = KbFiles(root + "/client");
        ASSERT_EQ(local.size(), 1u);
        std::set<std::string> there = RecordIds(serverKb, serverId), here = RecordIds(local[0], clientId);
        EXPECT_EQ(there, here);
        for (const auto& r : serverRecords) EXPECT_TRUE(here.count(r)) << r;
    }

    void exercise(Exchange exchange) {
        makePristine();
        if (HasFatalFailure()) return;
        NetRelay relay(server.port());

        // The uncut exchange through the relay shows where its turns are.
        const std::string traced = dir.file("verlauf");
        prepareCase(exchange, traced);
        relay.passThrough();
        Outcome whole = runWithDeadline(exchange, relay.port(), traced + "/client", kClientTimeoutMs);
        ASSERT_TRUE(whole.ok) << whole.error;
        ASSERT_TRUE(relay.waitIdle(kDeadlineMs));
        std::vector<NetRelay::Turn> turns = relay.turns();
        ASSERT_GE(turns.size(), 4u);

        std::set<std::string> reasons;
        int failures = 0, n = 0, succeeded = 0;
        // The fetch repeats the requests of a replication; its own part is
        // where the new replica is made and first filled.
        const bool replicate = exchange == Exchange::Replicate;
        for (const Cut& cut : CutsFor(turns, replicate, replicate)) {
            SCOPED_TRACE(cut.text());
            const std::string root = dir.file("fall" + std::to_string(n++));
            prepareCase(exchange, root);
            relay.arm(cut.direction, cut.offset, cut.loss);
            const int timeoutMs = cut.loss == NetRelay::Stall ? kStallTimeoutMs : kClientTimeoutMs;
            Outcome o = runWithDeadline(exchange, relay.port(), root + "/client", timeoutMs);
            ASSERT_TRUE(relay.waitIdle(kDeadlineMs));
            // A cut in the farewell may not come when the peers close first.
            if (!relay.cut()) {
                EXPECT_TRUE(o.ok) << o.error;
            }

            // The host ends the broken session and takes the next one.
            expectHostIdle();

            if (o.ok) {
                ++succeeded;
                // Only a cut after the last answer (in the farewell) may
                // leave a success, and then it must be one.
                expectSameRecords(root);
            } else {
                EXPECT_TRUE(NamesTheLoss(o.error)) << o.error;
                reasons.insert(o.error);
            }
            for (const auto& f : KbFiles(root + "/server"))
                EXPECT_EQ(Inconsistencies(f, serverId), std::vector<std::string>()) << f;
            for (const auto& f : KbFiles(root + "/client"))
                EXPECT_EQ(Inconsistencies(f, clientId), std::vector<std::string>()) << f;
            EXPECT_EQ(StrayFiles(root + "/server"), std::vector<std::string>());
            EXPECT_EQ(StrayFiles(root + "/client"), std::vector<std::string>());
            EXPECT_EQ(StrayFiles(tmp), std::vector<std::string>());

            // The next run, on a sound network, completes.
            offer(root + "/server");
            Outcome again = runWithDeadline(exchange, server.port(), root + "/client", kClientTimeoutMs);
            EXPECT_TRUE(again.ok) << again.error;
            expectSameRecords(root);
            // A few cuts past the first fault show its pattern; more only
            // bury it.
            if (HasFailure() && ++failures >= 5) break;
            // The client may be done before the host has closed the files.
            expectHostIdle();
            std::filesystem::remove_all(root);
        }
        std::printf("%d Schnitte, %d davon erst im Abschied (erfolgreich); Gründe:\n", n, succeeded);
        for (const auto& r : reasons) std::printf("  %s\n", r.c_str());
    }

    std::string pristine, tmp, idle;
    TempDirHere usingTmp;
    std::string offered;  // guarded by mutex
    std::set<std::string> serverRecords, clientRecords;
};

}  // namespace

TEST_F(DisconnectTest, ReplicationInBothDirections) { exercise(Exchange::Replicate); }

TEST_F(DisconnectTest, FetchingANewReplica) { exercise(Exchange::Fetch); }
