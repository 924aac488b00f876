// Convergence of replicas: three copies of one knowledge base, each with its
// own identity, change at random (documents, concurrent edits, trash and
// restore, conflicts and their resolution, folders and filing, purges,
// sealed documents) while random pairs replicate file to file or over the
// network, some of them cut short. After enough rounds every replica must
// hold the same records, heads, folders and document list, no edit may have
// vanished without a trace, and replicating again must move nothing.
//
// CI runs seeds 1 to 5 (a few seconds each, mostly waiting for the disk);
// TAVRI_CONVERGENCE_SEEDS=200 runs seeds 1 to 200,
// TAVRI_CONVERGENCE_SEED=17 only seed 17. A failure names its seed and
// prints the operations that led to it.
#include "net/host_client.h"
#include "net/server.h"
#include "replication/replicator.h"
#include "store/stmt.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/support/test_support.h"

#include "core/files.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// The callers draw with pick(16), so a change in the number of words must be made there too.
// "Apfel" has to stay, because compare() searches for it.
const char* const kWords[] = {"Apfel", "Birne", "Zug",   "Haus", "Wald", "Fluss", "Berg", "Stadt",
                              "Licht", "Stein", "Wolke", "Feld", "Tür",  "Brief", "Glas", "Weg"};
// Drawn with pick(6) in folderChange(). With so few names, the same name is often chosen again,
// which brings up the refusal of duplicates.
const char* const kFolderNames[] = {"Projekte", "Archiv", "Post", "Notizen", "Alt", "Neu"};

// A relay on 127.0.0.1 in front of a server that forwards both ways and, once
// `budget` bytes (both directions together) have passed, closes both ends:
// a connection lost at a chosen point, whoever is speaking then. A negative
// budget never cuts. Serves one connection at a time.
class CuttingRelay {
public:
    // The port is left at 0, so the system picks a free one, and getsockname reads it back for
    // port(). The thread starts last, when the listener and the port are set.
    CuttingRelay(int targetPort, int64_t budget) : target_(targetPort), budget_(budget) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "relay cannot listen";
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~CuttingRelay() {
        // Both loops of the thread poll for at most 20 ms at a time and then look at stop_. The
        // listener is closed after the join because the thread still uses it until then.
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(target_));
            // Like the program's own sockets, no Nagle: merging small
            // messages would only meet delayed acknowledgements and pause.
            int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // If the server cannot be reached, nothing is forwarded and the client just sees its
            // connection closed.
            if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) pump(client, server);
            close(server);
            close(client);
        }
    }
    // Forwards until one side closes, the budget is spent or the relay stops.
    void pump(int client, int server) {
        char buf[16384];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or an error also leads to recv, which then returns 0 or less and ends
                // the forwarding.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = p[i].fd, to = i == 0 ? server : client;
                ssize_t n = recv(from, buf, sizeof buf, 0);
                if (n <= 0) return;
                // Shortens the last piece so that the cut falls on the exact byte. With a budget
                // of 100 and 90 already passed, 16 received bytes become 10; these are still
                // forwarded, the other 6 are dropped, and both ends close.
                if (budget_ >= 0 && passed_ + n > budget_) n = static_cast<ssize_t>(budget_ - passed_);
                for (ssize_t off = 0; off < n;) {
                    // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL makes a
                    // closed receiver an error result; without it SIGPIPE would end the whole test
                    // process.
                    const ssize_t w = send(to, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
                    if (w <= 0) return;
                    off += w;
                }
                passed_ += n;
                if (budget_ >= 0 && passed_ >= budget_) return;
            }
        }
    }

    int target_;
    int64_t budget_;
    // Counts over the life of the relay, not per connection: once the budget is spent, a further
    // connection gets nothing through and is closed at its first data.
    int64_t passed_ = 0;
    int listener_ = -1;
    int port_ = 0;
    // Set by the destroying thread and read by the relay's thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One computer: its identity, its folder with one replica, and its server.
struct Replica {
    Identity id;
    std::string folder;
    std::string path;
    std::unique_ptr<KnowledgeBase> kb;
    // Declared last and so destroyed first: the server is gone before the knowledge base and the
    // paths above it.
    NetServer server;
};

// The first column of every row of a query, in the query's order.
std::vector<std::string> Column(KnowledgeBase& kb, const char* sql) {
    std::vector<std::string> out;
    Stmt s(TestDb(kb), sql);
    while (s.step()) out.push_back(s.text(0));
    return out;
}

// Every row of a query as its columns joined by '|'.
std::vector<std::string> Rows(KnowledgeBase& kb, const char* sql) {
    std::vector<std::string> out;
    Stmt s(TestDb(kb), sql);
    // The column count comes from the statement, so the same helper serves queries of different
    // width.
    const int n = sqlite3_column_count(s.stmt);
    while (s.step()) {
        std::string row;
        for (int i = 0; i < n; ++i) row += (i ? "|" : "") + s.text(i);
        out.push_back(row);
    }
    return out;
}

// One run for one seed. Choices are drawn from the single generator rng_, and many draws depend on
// the state of the replicas, so adding, removing or reordering a draw changes what every seed does
// from that point on.
class Convergence {
public:
    Convergence(uint64_t seed, std::vector<std::string>& trace) : rng_(seed), trace_(trace) {}

    void run();

private:
    // ---- randomness ----
    int pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    // pick(100) gives 0 to 99, so chance(30) is true for the thirty values 0 to 29.
    bool chance(int percent) { return pick(100) < percent; }
    template <class T>
    const T& any(const std::vector<T>& v) {
        // v must not be empty, since pick(0) would ask for a number between 0 and -1. The result
        // refers into v, so callers keep the list in a local variable while they use it.
        return v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
    }
    std::string words(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(kWords[pick(16)]);
        return s;
    }
    // Replicas appear in the trace as letters: 0 is A, 1 is B, 2 is C.
    void note(int r, const std::string& what) { trace_.push_back(std::string(1, char('A' + r)) + ": " + what); }

    // ---- set-up ----
    void setUp();
    void startServer(int r);

    // ---- changes on one replica ----
    void change(int r);
    KbdDocument newContent();
    void editContent(int r, KbdDocument& doc);
    std::vector<std::string> someRecipients(int r);
    void createDocument(int r);
    bool editDocument(int r, const std::string& uuid);
    void editSomething(int r);
    void editConcurrently(int r);
    void trash(int r);
    void restore(int r);
    void resolve(int r);
    void purgeDocument(int r);
    void purgeRevisions(int r);
    void folderChange(int r);
    void filing(int r);
    void mark(int r);
    void rememberHeads(int r, const std::string& uuid);
    std::string describe(int r, const std::string& uuid);
    std::vector<KbDocumentInfo> live(int r) { return replicas_[r].kb->documents(KnowledgeBase::View::All); }

    // ---- replication ----
    struct Outcome {
        // One shape for both transports, so that the callers can judge a run without knowing which
        // one it took.
        bool ok = false;
        int64_t received = 0, sent = 0, rejected = 0;
        std::string text;
    };
    // a starts the run and b is the other side. A negative cancelAfter or cutAfter means no
    // interruption of that kind; cutAfter has an effect only over the network.
    Outcome replicate(int a, int b, bool byNetwork, int cancelAfter, int64_t cutAfter, int64_t maxRecords);
    void randomReplication();

    // ---- the end ----
    void converge();
    void compare();
    void checkNoEditLost();

    std::mt19937_64 rng_;
    // Belongs to the caller, so the operations can still be printed when this object is gone.
    std::vector<std::string>& trace_;
    // Declared before replicas_ and so destroyed after them: servers and open databases are closed
    // before the directory object goes.
    TempDir dir_;
    Replica replicas_[3];
    // Every revision that was a head somewhere, by document.
    std::map<std::string, std::set<std::string>> seenHeads_;
};

void Convergence::setUp() {
    const char* names[] = {"Anna", "Bernd", "Clara"};
    std::string database;
    for (int r = 0; r < 3; ++r) {
        Replica& x = replicas_[r];
        x.id = NewIdentity(names[r]);
        x.folder = dir_.file(names[r]);
        ASSERT_TRUE(Utf8CreateDirectories(x.folder));
        x.path = x.folder + "/wissen.kb";
        x.kb = MakeKb(x.path, "Wissen", x.id, database);
        ASSERT_TRUE(x.kb);
        // The first copy is made with an empty id and the later ones with the id it received,
        // which makes all three copies of one knowledge base.
        database = x.kb->databaseUuid;
        // Some computers keep only current revisions, others everything
        // until asked to purge: both write revision purges that others get.
        x.kb->onlyCurrent = chance(50);
        note(r, std::string("onlyCurrent ") + (x.kb->onlyCurrent ? "1" : "0"));
    }
    // A loop of its own, because startServer() grants access to the identities of all three
    // replicas, and these must exist by then.
    for (int r = 0; r < 3; ++r) startServer(r);
}

void Convergence::startServer(int r) {
    NetServerOptions o;
    o.listen = "127.0.0.1";
    // Port 0 lets the system choose; replicate() asks the server for the real port.
    o.ports = {0};
    o.timeoutMs = 10000;
    o.software = "Tavri Tavri 0.0.1";
    const std::string folder = replicas_[r].folder;
    // The folder and the set of known identities are captured by value, since the server calls
    // these functions after this method has returned.
    o.folder = [folder] { return folder; };
    std::set<std::string> known;
    for (const Replica& x : replicas_) known.insert(x.id.identity);
    o.isGranted = [known](const NetPeer& p) { return known.count(p.identity) > 0; };
    std::string err;
    ASSERT_TRUE(replicas_[r].server.start(replicas_[r].id, o, err)) << err;
}

// ---------------------------------------------------------------- changes

KbdDocument Convergence::newContent() {
    KbdDocument doc;
    // One to three words for the title; the paragraph below gets 3 to 22.
    doc.title = words(1 + pick(3));
    if (chance(30)) doc.tags.push_back({kWords[pick(16)]});
    KbdBlock p;
    KbdRun run;
    run.text = words(3 + pick(20));
    p.runs.push_back(run);
    doc.body.push_back(p);
    return doc;
}

std::vector<std::string> Convergence::someRecipients(int r) {
    std::vector<std::string> out;
    // Each known key is taken with a chance of 60 percent, so the replica's own identity may be
    // left out and the document is then locked for its author. An empty list would mean unsealed,
    // so the replica itself stands in when nobody was drawn.
    for (const KbEncryptionKey& k : replicas_[r].kb->encryptionKeys())
        if (chance(60)) out.push_back(k.identity);
    if (out.empty()) out.push_back(replicas_[r].id.identity);
    return out;
}

void Convergence::editContent(int r, KbdDocument& doc) {
    if (chance(30)) doc.title = words(1 + pick(3));
    KbdBlock p;
    KbdRun run;
    run.text = words(2 + pick(12));
    p.runs.push_back(run);
    // Either appends the new paragraph or overwrites a random block, which may be an attachment.
    // An empty body has no block to overwrite, so there the paragraph is always appended.
    if (doc.body.empty() || chance(40))
        doc.body.push_back(p);
    else
        doc.body[static_cast<size_t>(pick(static_cast<int>(doc.body.size())))] = p;
    if (chance(15)) {
        // An attachment, sometimes the same bytes as elsewhere: one blob.
        std::string bytes = chance(30) ? std::string(3000, 'x') : words(40 + pick(400));
        KbdBlock att;
        att.kind = KbdBlock::Attachment;
        std::string err;
        // The blob is stored before the document that refers to it, because addBlob fills in the
        // reference the block carries. A failed ASSERT leaves only this method; the caller goes
        // on, and run() stops after the current step.
        ASSERT_TRUE(replicas_[r].kb->addBlob(bytes, att.blob, err)) << err;
        att.filename = "anhang.txt";
        att.mime_type = "text/plain";
        att.size = static_cast<int64_t>(bytes.size());
        doc.body.push_back(att);
    }
    // Switches sealing: a sealed document becomes open, an open one gets recipients.
    if (chance(10)) doc.recipients = doc.recipients.empty() ? someRecipients(r) : std::vector<std::string>();
}

void Convergence::createDocument(int r) {
    KbdDocument doc = newContent();
    // Run on new documents too, so that a first revision can already have several paragraphs or an
    // attachment.
    editContent(r, doc);
    if (chance(25)) doc.recipients = someRecipients(r);
    std::string uuid, err;
    ASSERT_TRUE(replicas_[r].kb->createDocument(doc, uuid, err)) << err;
    note(r, "neu " + uuid + (doc.recipients.empty() ? "" : " versiegelt"));
    rememberHeads(r, uuid);
}

bool Convergence::editDocument(int r, const std::string& uuid) {
    KnowledgeBase& kb = *replicas_[r].kb;
    KbdDocument doc;
    KbDocumentInfo info;
    std::string err;
    if (!kb.loadDocument(uuid, doc, info, err)) {
        ADD_FAILURE() << "loadDocument " << uuid << ": " << err;
        return false;
    }
    // Not a failure: a document sealed for others cannot be edited here, and a deleted one is left
    // to restore(). Callers ignore the result, so such a step simply does nothing.
    if (doc.locked || info.deleted) return false;
    editContent(r, doc);
    std::string revision;
    // Saves on top of the revision just loaded, so the new revision descends from it.
    if (!kb.saveDocument(info.revision, doc, revision, err)) {
        ADD_FAILURE() << "saveDocument " << uuid << ": " << err;
        return false;
    }
    note(r, "bearbeitet " + uuid + " -> " + revision);
    rememberHeads(r, uuid);
    return true;
}

void Convergence::editSomething(int r) {
    auto docs = live(r);
    if (docs.empty()) return createDocument(r);
    editDocument(r, any(docs).uuid);
}

// The same document changed on two computers before they meet again.
void Convergence::editConcurrently(int r) {
    // Always one of the other two replicas: for r = 2 the sum is 3 or 4, which gives 0 or 1.
    const int s = (r + 1 + pick(2)) % 3;
    std::vector<std::string> common;
    std::set<std::string> there;
    // Only documents that both replicas already hold can be changed on both sides.
    for (const auto& d : live(s)) there.insert(d.uuid);
    for (const auto& d : live(r))
        if (there.count(d.uuid)) common.push_back(d.uuid);
    if (common.empty()) return editSomething(r);
    const std::string uuid = any(common);
    note(r, "gleichzeitig mit " + std::string(1, char('A' + s)) + ": " + uuid);
    // No replication runs between this edit and the change on the other replica, so neither side
    // knows of the other's revision.
    editDocument(r, uuid);
    if (chance(20)) {
        KbDocumentInfo info;
        KbdDocument doc;
        std::string err;
        // In one case of five the other side deletes instead of editing. If loading or deleting
        // fails there, the method falls through to the ordinary edit below.
        if (replicas_[s].kb->loadDocument(uuid, doc, info, err) &&
            replicas_[s].kb->deleteDocument(info.revision, err)) {
            note(s, "gleichzeitig gelöscht " + uuid);
            rememberHeads(s, uuid);
            return;
        }
    }
    editDocument(s, uuid);
}

void Convergence::trash(int r) {
    auto docs = live(r);
    if (docs.empty()) return;
    const KbDocumentInfo& d = any(docs);
    std::string err;
    // The deletion counts as a head like any edit, so it is remembered and must not vanish either.
    ASSERT_TRUE(replicas_[r].kb->deleteDocument(d.revision, err)) << err;
    note(r, "Papierkorb " + d.uuid);
    rememberHeads(r, d.uuid);
}

void Convergence::restore(int r) {
    auto docs = replicas_[r].kb->documents(KnowledgeBase::View::Trash);
    if (docs.empty()) return;
    const KbDocumentInfo& d = any(docs);
    std::string err;
    if (replicas_[r].kb->restoreDocument(d.uuid, err)) {
        note(r, "wiederhergestellt " + d.uuid);
    } else {
        // Sealed for others; or a revision purge written where the document
        // was edited meanwhile emptied the content this deletion was made from.
        note(r, "nicht wiederhergestellt " + d.uuid + ": " + err);
        // These two refusals are the only ones accepted. For another one, the revision graph is
        // printed with the message.
        EXPECT_TRUE(err == "kein Inhalt zum Wiederherstellen" ||
                    err == "verschlüsselt: nur ein Empfänger kann es wiederherstellen")
            << err << "\n"
            << describe(r, d.uuid);
    }
    rememberHeads(r, d.uuid);
}

void Convergence::resolve(int r) {
    KnowledgeBase& kb = *replicas_[r].kb;
    auto docs = kb.documents(KnowledgeBase::View::Conflicts);
    if (docs.empty()) return;
    const std::string uuid = any(docs).uuid;
    std::vector<KbConflictVersion> versions;
    std::string err;
    ASSERT_TRUE(kb.conflictVersions(uuid, versions, err)) << err;
    ASSERT_GE(versions.size(), 2u) << uuid;
    const KbConflictVersion& kept = any(versions);
    // A version that cannot be read here cannot be kept as the new content, so the conflict stays
    // for another replica or a later step.
    if (kept.document.locked) return;
    std::vector<std::string> seen;
    // Names all versions that were looked at, not just the kept one, so the call knows which
    // revisions the decision covers.
    for (const auto& v : versions) seen.push_back(v.info.revision);
    KbdDocument content = kept.document;
    if (!kept.info.deleted && chance(50)) editContent(r, content);
    // Keeping a deleted version passes no content, which resolves the conflict as a deletion.
    // Otherwise the kept content is saved, in about half the cases with a further edit.
    ASSERT_TRUE(kb.resolveConflict(uuid, kept.info.deleted ? nullptr : &content, seen, err)) << err;
    note(r, "Konflikt gelöst " + uuid + " mit " + kept.info.revision);
    rememberHeads(r, uuid);
}

void Convergence::purgeDocument(int r) {
    auto docs = replicas_[r].kb->documents(KnowledgeBase::View::Trash);
    if (docs.empty()) return;
    const std::string uuid = any(docs).uuid;
    int purged = 0;
    std::string err;
    // Heads are not remembered here: checkNoEditLost() skips purged documents, as their revisions
    // are meant to go.
    ASSERT_TRUE(replicas_[r].kb->purgeDocuments({uuid}, purged, err)) << err;
    note(r, "endgültig gelöscht " + uuid);
}

void Convergence::purgeRevisions(int r) {
    int documents = 0, revisions = 0;
    std::string err;
    // Having nothing to purge is fine; only a failed call counts as an error.
    ASSERT_TRUE(replicas_[r].kb->purgeOldRevisions(documents, revisions, err)) << err;
    note(r, "alte Fassungen gelöscht: " + std::to_string(revisions));
}

void Convergence::folderChange(int r) {
    KnowledgeBase& kb = *replicas_[r].kb;
    auto folders = kb.folders();
    std::string err, uuid;
    // Refusals that a user can meet are fine; anything else is a fault.
    auto refusedAsExpected = [&err] {
        // err is captured by reference, so the check sees the text of whichever call failed last.
        return err.find("gibt es hier schon") != std::string::npos ||
               err == "Ein Ordner kann nicht in sich selbst oder einen seiner Unterordner";
    };
    // Values 0 and 1 create, 2 renames, 3 moves and 4 deletes, so two in five changes add a
    // folder. Without folders there is nothing else to do than create.
    const int what = folders.empty() ? 0 : pick(5);
    const std::string name = kFolderNames[pick(6)];
    if (what <= 1) {
        // An empty parent means the top level. The test for an empty list comes first and keeps
        // any() from being called on it.
        const std::string parent = folders.empty() || chance(40) ? "" : any(folders).uuid;
        if (kb.createFolder(name, parent, uuid, err))
            note(r, "Ordner neu " + uuid + " " + name + " in " + parent);
        else
            EXPECT_TRUE(refusedAsExpected()) << err;
        return;
    }
    const KbFolder f = any(folders);
    bool ok = false;
    if (what == 2) {
        ok = kb.renameFolder(f.uuid, name, err);
        if (ok) note(r, "Ordner umbenannt " + f.uuid + " " + name);
    } else if (what == 3) {
        // The target may be the folder itself or one below it. That is intended, since the refusal
        // of such moves is one of the two expected errors.
        const std::string parent = chance(30) ? "" : any(folders).uuid;
        ok = kb.moveFolder(f.uuid, parent, err);
        if (ok) note(r, "Ordner verschoben " + f.uuid + " nach " + parent);
    } else {
        ok = kb.deleteFolder(f.uuid, err);
        if (ok) note(r, "Ordner gelöscht " + f.uuid);
    }
    if (!ok) {
        EXPECT_TRUE(refusedAsExpected()) << err;
    }
}

void Convergence::filing(int r) {
    KnowledgeBase& kb = *replicas_[r].kb;
    auto folders = kb.folders();
    auto docs = live(r);
    if (folders.empty() || docs.empty()) return;
    const std::string folder = any(folders).uuid, doc = any(docs).uuid;
    std::string err;
    if (chance(65)) {
        ASSERT_TRUE(kb.addToFolder(folder, doc, err)) << err;
        note(r, "abgelegt " + doc + " in " + folder);
    } else {
        // The pair is drawn at random, so the document is often not in that folder at all;
        // removing it must succeed then too.
        ASSERT_TRUE(kb.removeFromFolder(folder, doc, err)) << err;
        note(r, "herausgenommen " + doc + " aus " + folder);
    }
}

// Writes no note, so these steps are missing from the printed operations although they use random
// draws like the others.
void Convergence::mark(int r) {
    auto docs = live(r);
    if (docs.empty()) return;
    const std::string doc = any(docs).uuid;
    std::string err;
    if (chance(50))
        ASSERT_TRUE(replicas_[r].kb->setFavorite(doc, chance(70), err)) << err;
    else
        ASSERT_TRUE(replicas_[r].kb->markRead({doc}, chance(70), err)) << err;
}

void Convergence::change(int r) {
    // The limits are cumulative: 0 to 15 creates (16 percent), 16 to 35 edits (20 percent), and 98
    // and 99 fall through to renaming the knowledge base. A changed share shifts all limits after
    // it.
    const int roll = pick(100);
    if (roll < 16) return createDocument(r);
    if (roll < 36) return editSomething(r);
    if (roll < 48) return editConcurrently(r);
    if (roll < 55) return trash(r);
    if (roll < 60) return restore(r);
    if (roll < 68) return resolve(r);
    if (roll < 72) return purgeDocument(r);
    if (roll < 75) return purgeRevisions(r);
    if (roll < 86) return folderChange(r);
    if (roll < 95) return filing(r);
    if (roll < 98) return mark(r);
    std::string err;
    const std::string name = "Wissen " + words(1);
    ASSERT_TRUE(replicas_[r].kb->setName(name, err)) << err;
    note(r, "Name " + name);
}

// The revision graph of one document on one replica, for failure messages.
std::string Convergence::describe(int r, const std::string& uuid) {
    KnowledgeBase& kb = *replicas_[r].kb;
    std::string out = "heads:";
    for (const auto& h : kb.heads(uuid)) out += " " + h;
    // One line per revision, oldest first. "body 0" marks a revision without content, and the
    // parents follow the arrow as a comma-separated list.
    Stmt s(TestDb(kb),
           "SELECT r.revision_uuid, r.created_at, r.deleted, r.body IS NOT NULL, r.author, "
           "(SELECT group_concat(parent_uuid) FROM revision_parents p WHERE p.revision_uuid = r.revision_uuid) "
           "FROM revisions r WHERE r.document_uuid = ? ORDER BY r.created_at");
    s.bindText(1, uuid);
    while (s.step())
        out += "\n  " + s.text(0) + " " + s.text(1) + " deleted " + s.text(2) + " body " + s.text(3) + " " + s.text(4) +
               " <- " + s.text(5);
    return out;
}

void Convergence::rememberHeads(int r, const std::string& uuid) {
    for (const std::string& h : replicas_[r].kb->heads(uuid)) seenHeads_[uuid].insert(h);
}

// ---------------------------------------------------------------- replication

Convergence::Outcome Convergence::replicate(int a, int b, bool byNetwork, int cancelAfter, int64_t cutAfter,
                                            int64_t maxRecords) {
    Outcome out;
    int steps = 0;
    // Progress messages serve as the clock: with cancelAfter 2 the run is cancelled once two have
    // come, with 0 from the start, with -1 not at all.
    auto cancelled = [&steps, cancelAfter] { return cancelAfter >= 0 && steps >= cancelAfter; };
    auto progress = [&steps](const std::string&) { ++steps; };
    if (!byNetwork) {
        ReplicationOptions o;
        o.maxRecords = maxRecords;
        o.cancelled = cancelled;
        o.progress = progress;
        // The other side is named by its path although its knowledge base is also open in this
        // process, so the file has two users during the run.
        ReplicationReport rep = Replicator::replicateWith(*replicas_[a].kb, replicas_[b].path, o);
        out.ok = rep.ok;
        out.received = rep.received;
        out.sent = rep.sent;
        out.rejected = rep.rejected;
        out.text = rep.summary();
        for (const auto& line : rep.rejections) out.text += "\n  " + line;
        return out;
    }
    // Over the network, through a relay that can cut the connection after a
    // number of bytes: the host may be in the middle of its own pull then.
    CuttingRelay relay(replicas_[b].server.port(), cutAfter);
    NetClientOptions o;
    o.maxRecords = maxRecords;
    o.cancelled = cancelled;
    o.progress = progress;
    // The client knows only the relay's port, so all its traffic counts against the budget.
    o.ports = {relay.port()};
    o.timeoutMs = 10000;
    o.software = "Tavri Tavri 0.0.1";
    NetHostReport rep = NetReplicator::replicateHost(replicas_[a].id, replicas_[a].folder, "127.0.0.1", o);
    // Each folder holds one knowledge base, so exactly one report is expected. Without this check,
    // a host that offered nothing would pass as a success.
    out.ok = rep.ok && rep.reports.size() == 1;
    for (const auto& x : rep.reports) {
        out.received += x.received;
        out.sent += x.sent;
        out.rejected += x.rejected;
        for (const auto& line : x.rejections) out.text += "\n  " + line;
    }
    // The rejections were collected first, so the summary is put in front of them.
    out.text = rep.summary() + out.text;
    return out;
}

void Convergence::randomReplication() {
    const int a = pick(3), b = (a + 1 + pick(2)) % 3;
    const bool byNetwork = chance(50);
    const int cancelAfter = chance(20) ? pick(4) : -1;
    // Cuts after 1 to 120000 bytes, so some fall into the first messages and others into the
    // middle of the records.
    const int64_t cutAfter = byNetwork && chance(20) ? 1 + pick(120000) : -1;
    const int64_t maxRecords = chance(50) ? 1 + pick(40) : 500;
    Outcome o = replicate(a, b, byNetwork, cancelAfter, cutAfter, maxRecords);
    std::ostringstream what;
    what << "repliziert mit " << char('A' + b) << (byNetwork ? " übers Netz" : " als Datei") << " maxRecords "
         << maxRecords << (cancelAfter >= 0 ? " Abbruch nach " + std::to_string(cancelAfter) : "")
         << (cutAfter >= 0 ? " Trennung nach " + std::to_string(cutAfter) + " Bytes" : "") << ": " << o.text;
    note(a, what.str());
    // An interrupted run may fail; a whole one must not, and nothing that
    // correct replicas write may be refused by another.
    if (cancelAfter < 0 && cutAfter < 0) {
        // With an interruption the run may still have succeeded, so its result is not checked
        // either way.
        EXPECT_TRUE(o.ok) << o.text;
    }
    // Holds for interrupted runs too: a lost connection may leave records unsent but must not make
    // one look invalid.
    EXPECT_EQ(o.rejected, 0) << o.text;
}

// ---------------------------------------------------------------- the end

void Convergence::converge() {
    // A round in a ring brings every record to everyone; merges made while
    // importing can add records, so rounds go on until one moves nothing.
    const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    // A record held only by C passes A-B unseen, reaches B in the second step and A in the third;
    // one held only by A reaches B, then C.
    for (int round = 0; round < 6; ++round) {
        bool moved = false;
        for (const auto& p : pairs) {
            const bool byNetwork = chance(50);
            Outcome o = replicate(p[0], p[1], byNetwork, -1, -1, 500);
            note(p[0],
                 std::string("Schlussrunde mit ") + char('A' + p[1]) + (byNetwork ? " übers Netz: " : ": ") + o.text);
            EXPECT_TRUE(o.ok) << o.text;
            EXPECT_EQ(o.rejected, 0) << o.text;
            // Either direction counts, so a round is quiet only if none of its three runs received
            // or sent a record.
            if (o.received || o.sent) moved = true;
        }
        if (!moved) {
            // One quiet round: every pair, both ways, both transports.
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    if (a != b) {
                        // An odd sum selects the network: A-B and B-C run over it in both
                        // directions, A-C as files.
                        Outcome o = replicate(a, b, (a + b) % 2 == 1, -1, -1, 500);
                        EXPECT_TRUE(o.ok && o.received == 0 && o.sent == 0)
                            << char('A' + a) << " mit " << char('A' + b) << ": " << o.text;
                    }
            return;
        }
    }
    ADD_FAILURE() << "still moving records after six rounds";
}

void Convergence::compare() {
    // Each aspect turns one side of the state into a list of strings, so a single loop can compare
    // them all and name the differing entries.
    struct Aspect {
        const char* what;
        std::function<std::vector<std::string>(KnowledgeBase&)> read;
    };
    auto list = [](KnowledgeBase::View view) {
        // The view is captured by value because the returned function is called after list() has
        // ended.
        return [view](KnowledgeBase& kb) {
            std::vector<std::string> out;
            for (const auto& d : kb.documents(view))
                out.push_back(d.uuid + "|" + d.revision + "|" + d.title + "|" + (d.deleted ? "T" : "-") +
                              (d.conflict ? "K" : "-") + (d.encrypted ? "V" : "-"));
            return out;
        };
    };
    const Aspect aspects[] = {
        {"records",
         [](KnowledgeBase& kb) {
             auto ids = RecordIds(kb);
             return std::vector<std::string>(ids.begin(), ids.end());
         }},
        {"heads",
         [](KnowledgeBase& kb) { return Rows(kb, "SELECT document_uuid, revision_uuid FROM heads ORDER BY 1, 2"); }},
        {"documents table",
         [](KnowledgeBase& kb) {
             return Rows(kb, "SELECT document_uuid, revision_uuid, title, deleted, conflict FROM documents ORDER BY 1");
         }},
        {"all documents", list(KnowledgeBase::View::All)},
        {"trash", list(KnowledgeBase::View::Trash)},
        {"conflicts", list(KnowledgeBase::View::Conflicts)},
        {"folders",
         [](KnowledgeBase& kb) {
             std::vector<std::string> out;
             for (const auto& f : kb.folders()) out.push_back(f.uuid + "|" + f.parent + "|" + f.name);
             return out;
         }},
        {"filing",
         [](KnowledgeBase& kb) {
             return Rows(kb, "SELECT folder_uuid, document_uuid FROM folder_documents ORDER BY 1, 2");
         }},
        {"purged documents",
         [](KnowledgeBase& kb) { return Column(kb, "SELECT document_uuid FROM purged_documents ORDER BY 1"); }},
        {"name", [](KnowledgeBase& kb) { return std::vector<std::string>{kb.latestName()}; }},
        {"search",
         [](KnowledgeBase& kb) {
             std::vector<std::string> out;
             for (const auto& d : kb.search("Apfel")) out.push_back(d.uuid);
             return out;
         }},
    };
    for (const Aspect& a : aspects) {
        // Comparing B and C with A is enough: if both equal A, they equal each other. Order counts
        // as well, not just the entries.
        const auto first = a.read(*replicas_[0].kb);
        for (int r = 1; r < 3; ++r) {
            const auto other = a.read(*replicas_[r].kb);
            if (other == first) continue;
            std::vector<std::string> onlyA, onlyHere;
            std::set_difference(first.begin(), first.end(), other.begin(), other.end(), std::back_inserter(onlyA));
            std::set_difference(other.begin(), other.end(), first.begin(), first.end(), std::back_inserter(onlyHere));
            std::string diff;
            for (const auto& x : onlyA) diff += "\n  only A: " + x;
            for (const auto& x : onlyHere) diff += "\n  only " + std::string(1, char('A' + r)) + ": " + x;
            ADD_FAILURE() << a.what << " differ between A and " << char('A' + r) << diff;
        }
    }
    // The revision graphs of documents whose heads differ.
    std::set<std::string> docs;
    // Collected from all three replicas, so a document that is missing entirely on one of them is
    // examined too.
    for (Replica& x : replicas_)
        for (const auto& d : Column(*x.kb, "SELECT DISTINCT document_uuid FROM revisions")) docs.insert(d);
    for (const std::string& d : docs) {
        auto h = replicas_[0].kb->heads(d);
        if (h == replicas_[1].kb->heads(d) && h == replicas_[2].kb->heads(d)) continue;
        std::string graphs;
        for (int r = 0; r < 3; ++r) graphs += std::string("\n") + char('A' + r) + " " + describe(r, d);
        ADD_FAILURE() << "document " << d << graphs;
    }
    // Sealed documents open exactly for their recipients.
    for (int r = 0; r < 3; ++r) {
        KnowledgeBase& kb = *replicas_[r].kb;
        for (const std::string& uuid : Column(kb, "SELECT document_uuid FROM documents ORDER BY 1")) {
            KbdDocument doc;
            KbDocumentInfo info;
            std::string err;
            ASSERT_TRUE(kb.loadDocument(uuid, doc, info, err)) << err;
            // Deleted documents are left out: the expectation below is about content that can be
            // opened.
            if (info.deleted) continue;
            const bool recipient =
                std::count(doc.recipients.begin(), doc.recipients.end(), replicas_[r].id.identity) > 0;
            // An unsealed document is open everywhere; a sealed one for Anna and Clara must be
            // locked on Bernd's replica and open on the other two.
            EXPECT_EQ(doc.locked, info.encrypted && !recipient) << char('A' + r) << " " << uuid;
        }
    }
}

// A revision that once was a head is still a head, or lies below one (the
// union of the parent edges of all replicas: a revision that arrived already
// purged keeps no edges of its own), or its document was deleted for good.
void Convergence::checkNoEditLost() {
    // Maps each revision to its parents, merged over the replicas.
    std::map<std::string, std::set<std::string>> parents;
    for (Replica& x : replicas_)
        for (const auto& row : Rows(*x.kb, "SELECT revision_uuid, parent_uuid FROM revision_parents")) {
            // Splits at the first bar that Rows() put between the two columns; this relies on
            // revision ids containing none.
            const size_t bar = row.find('|');
            parents[row.substr(0, bar)].insert(row.substr(bar + 1));
        }
    // One replica can speak for all, because compare() has already checked that heads and purged
    // documents agree.
    KnowledgeBase& kb = *replicas_[0].kb;
    for (const auto& [doc, seen] : seenHeads_) {
        if (kb.isPurged(doc)) continue;
        std::set<std::string> reach;
        std::vector<std::string> todo = kb.heads(doc);
        EXPECT_FALSE(todo.empty()) << "document without heads: " << doc;
        while (!todo.empty()) {
            std::string r = todo.back();
            todo.pop_back();
            // Merges share ancestors, so a revision can be queued several times; only its first
            // visit goes on to its parents.
            if (!reach.insert(r).second) continue;
            // Two concurrent edits e1 and e2 joined by a merge m are both found from the head m.
            // An edit that no head descends from would stay out of reach and be reported.
            for (const auto& p : parents[r]) todo.push_back(p);
        }
        for (const std::string& h : seen)
            EXPECT_TRUE(reach.count(h)) << "revision " << h << " of " << doc << " vanished";
    }
}

void Convergence::run() {
    setUp();
    // A failed ASSERT leaves only the method it stands in, so each phase is followed by a check of
    // its own; later phases would otherwise work on a broken state.
    if (testing::Test::HasFailure()) return;
    // 60 to 99 changes, each on a random replica and followed by a replication in about one case
    // of three, so the copies drift apart in between.
    const int changes = 60 + pick(40);
    for (int i = 0; i < changes && !testing::Test::HasFailure(); ++i) {
        change(pick(3));
        if (chance(35)) randomReplication();
    }
    if (testing::Test::HasFailure()) return;
    converge();
    if (testing::Test::HasFailure()) return;
    compare();
    checkNoEditLost();
}

std::vector<uint64_t> Seeds() {
    // The single seed wins if both variables are set. A count of 0 gives an empty list, and the
    // test then runs no seed.
    if (const char* one = std::getenv("TAVRI_CONVERGENCE_SEED")) return {std::strtoull(one, nullptr, 10)};
    uint64_t n = 5;
    if (const char* many = std::getenv("TAVRI_CONVERGENCE_SEEDS")) n = std::strtoull(many, nullptr, 10);
    std::vector<uint64_t> out;
    for (uint64_t s = 1; s <= n; ++s) out.push_back(s);
    return out;
}

}  // namespace

TEST(Convergence, RandomChangesAndReplicationsEndInTheSameState) {
    std::vector<uint64_t> failed;
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (again: TAVRI_CONVERGENCE_SEED=" + std::to_string(seed) + ")");
        // Remembers earlier failures, so that only one which arose during this seed is put down to
        // it.
        const bool before = testing::Test::HasFailure();
        std::vector<std::string> trace;
        {
            // The inner block ends the servers and closes the databases before the result is read,
            // while the trace lives on outside it.
            Convergence c(seed, trace);
            c.run();
        }
        if (testing::Test::HasFailure() && !before) {
            failed.push_back(seed);
            std::cerr << "Convergence failed for seed " << seed << "; operations:\n";
            for (const auto& line : trace) std::cerr << "  " << line << "\n";
        }
        // Stops at the first failing seed: the failure flag stays set for the whole test, so run()
        // would give up right after the set-up of any further seed.
        if (!failed.empty()) break;
    }
    if (!failed.empty()) std::cerr << "failing seed: " << failed.front() << "\n";
}
