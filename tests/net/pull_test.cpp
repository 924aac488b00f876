// Pulls over a real connection whose answers would not fit into one message:
// the serving side refuses them, the pulling side asks for less.
#include "net/channel.h"
#include "net/net_source.h"
#include "net/server.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/net/thread_support.h"
#include "tests/support/old_kb_files.h"
#include "tests/support/test_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Before the peer answers its n-th request of the operation it watches
// (from 1): false ends the conversation there, everything before it sent.
using BeforeAnswer = std::function<bool(size_t n, Channel& channel)>;

// Serves data requests from kb with answers of at most maxPayload bytes.
class LimitedPeer {
public:
    LimitedPeer(KnowledgeBase& kb, uint64_t maxPayload, BeforeAnswer beforeAnswer = {},
                const std::string& watched = "records") {
        // Sizes are what these tests are about, not time-outs: under the
        // sanitizer build on a loaded machine one large answer took longer
        // than the usual 5 s and the pull failed with a time-out instead of
        // the size refusal it checks.
        pair_ = ConnectPair(NewIdentity("Quelle"), NewIdentity("Ziel"), 60000);
        EXPECT_TRUE(pair_.server && pair_.client);
        client_ = std::make_unique<Channel>(pair_.client.get());
        thread_ = std::thread([this, &kb, maxPayload, beforeAnswer, watched] {
            Channel ch(pair_.server.get());
            size_t watchedRequests = 0;
            for (;;) {
                nlohmann::json h;
                std::string p, e;
                if (!ch.recv(h, p, e)) break;
                if (h["op"] == "records") {
                    std::vector<KbLogEntry> asked;
                    NetDecodeLogEntries(p, asked);
                    recordRequests.push_back(asked.size());
                }
                if (h["op"] == watched && beforeAnswer && !beforeAnswer(++watchedRequests, ch)) {
                    // An orderly end: what was sent before arrives
                    // (requests that come later are read, not reset).
                    shutdown(static_cast<int>(pair_.server->fd), SHUT_WR);
                    while (ch.recv(h, p, e)) {
                    }
                    break;
                }
                if (h["op"] == "log_since") {
                    logRequests.push_back(h.value("limit", int64_t(0)));
                    // A peer of an older version answers without a count.
                    if (!counts) h.erase("count");
                }
                if (!ServeRequest(ch, &kb, h, p, e, maxPayload)) break;
            }
        });
    }
    ~LimitedPeer() {
        pair_.client->interrupt();
        thread_.join();
    }
    Channel& channel() { return *client_; }

    std::vector<size_t> recordRequests;
    std::vector<int64_t> logRequests;
    std::atomic<bool> counts{true};

private:
    ConnectedPair pair_;
    std::unique_ptr<Channel> client_;
    std::thread thread_;
};

struct Replicas {
    Replicas() : id(NewIdentity("Rizi")) {
        source = MakeKb(dir.file("quelle.kb"), "Quelle", id);
        target = MakeKb(dir.file("ziel.kb"), "Ziel", id, source->databaseUuid);
    }
    bool pull(LimitedPeer& peer, std::string& err, std::vector<std::string>* progress = nullptr,
              ReplicationOptions o = ReplicationOptions()) {
        NetSource src(&peer.channel(), source->databaseUuid, source->replicaUuid, "tavri://quelle", "Quelle");
        if (progress) o.progress = [progress](const std::string& line) { progress->push_back(line); };
        KbImportStats stats;
        bool full = false;
        return Replicator::pull(*target, src, o, stats, full, err);
    }
    bool hasAllOfSource() {
        std::set<std::string> from = RecordIds(*source), to = RecordIds(*target);
        return std::includes(to.begin(), to.end(), from.begin(), from.end());
    }
    TempDir dir;
    Identity id;
    std::unique_ptr<KnowledgeBase> source, target;
};

// Log entries as RecordIds gives them, "kind:uuid".
std::set<std::string> Ids(const std::vector<KbLogEntry>& entries) {
    std::set<std::string> out;
    for (const KbLogEntry& e : entries) out.insert(e.kind + ":" + e.recordUuid);
    return out;
}

// The number a progress line of a pass ends at ("Quelle: 300 von 1203").
size_t PassEnd(const std::string& line) {
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? 0 : std::stoul(line.substr(colon + 2));
}

// The index in the log of the record that names the n-th blob (from 1).
size_t IndexOfBlob(KnowledgeBase& kb, const std::vector<KbLogEntry>& log, size_t n) {
    size_t seen = 0;
    for (size_t index = 0; index < log.size(); ++index) {
        KbRecordData record;
        std::string err;
        EXPECT_TRUE(kb.exportRecord(log[index].kind, log[index].recordUuid, record, err)) << err;
        if (record.fields["body"].find("sha256:") != std::string::npos && ++seen == n) return index;
    }
    ADD_FAILURE() << "no blob " << n;
    return log.size();
}

// Passes of 100 records, two requests for records each: a pull of the 600
// documents below takes several passes, their records asked for early.
ReplicationOptions SmallPasses() {
    ReplicationOptions options;
    options.maxRecords = 100;
    return options;
}

}  // namespace

TEST(Pull, LargeBodiesAreAskedForInSmallerGroups) {
    Replicas r;
    // 40 bodies of 100 kB: a request for all of them would need 4 MB.
    AddDocuments(*r.source, 40, "Gross ", 100000);
    LimitedPeer peer(*r.source, 350000);
    std::string err;
    ASSERT_TRUE(r.pull(peer, err)) << err;
    EXPECT_TRUE(r.hasAllOfSource());
    // The first batch of 50 was refused and split down to groups that fit.
    ASSERT_FALSE(peer.recordRequests.empty());
    EXPECT_EQ(peer.recordRequests[0], 50u);
    EXPECT_LE(*std::min_element(peer.recordRequests.begin(), peer.recordRequests.end()), 3u);

    // A single record larger than any answer cannot travel: the pull fails
    // with the reason instead of breaking the connection.
    AddDocuments(*r.source, 1, "Riesig ", 400000);
    EXPECT_FALSE(r.pull(peer, err));
    EXPECT_EQ(err, "Antwort zu groß für eine Nachricht");
    EXPECT_FALSE(peer.channel().broken);
}

TEST(Pull, LongLogIsReadInPages) {
    // With a peer that counts its log and one that does not (an older
    // version): the whole log arrives, in pages that fit into one answer,
    // and the progress lines count the same entries.
    for (bool counts : {true, false}) {
        Replicas r;
        AddDocuments(*r.source, 300, "Dok ");
        const size_t entries = r.source->logEntries(0).size();
        ASSERT_GT(entries, 600u);
        // Room for about a hundred entries per answer.
        LimitedPeer peer(*r.source, 6000);
        peer.counts = counts;
        std::string err;
        std::vector<std::string> progress;
        ASSERT_TRUE(r.pull(peer, err, &progress)) << err;
        EXPECT_TRUE(r.hasAllOfSource());
        ASSERT_EQ(progress.size(), 2u) << counts;
        EXPECT_EQ(progress.back(), "Quelle: " + std::to_string(entries) + " von " + std::to_string(entries));
        // Never the whole log at once: every request names its page size.
        ASSERT_GE(peer.logRequests.size(), 3u);
        EXPECT_EQ(std::count(peer.logRequests.begin(), peer.logRequests.end(), 0), 0) << counts;
        EXPECT_LE(*std::max_element(peer.logRequests.begin(), peer.logRequests.end()), 2048) << counts;
    }
}

TEST(Pull, RecordsAskedForEarlyArriveWhateverTheReplicaHas) {
    // The source asks for the records that follow the ones a pull asks for
    // before the pull does; the replica decides what the pull asks for.
    enum Start { Empty, EveryThirdRecord, SmallPasses, WithBlobs };
    for (Start start : {Empty, EveryThirdRecord, SmallPasses, WithBlobs}) {
        Replicas r;
        // With blobs, their sizes and bytes are asked for between the
        // requests for records.
        AddDocuments(*r.source, 160, "Dok ", 0, start == WithBlobs ? 3000 : 0);
        const std::vector<KbLogEntry> log = r.source->logEntries(0);
        size_t wanted = log.size();
        if (start == EveryThirdRecord) {
            // Records of the replica's own, scattered over the source's log:
            // the pull asks for the others only, never for a whole run of it.
            std::vector<KbRecordData> some;
            for (size_t i = 0; i < log.size(); ++i) {
                if (i % 3 != 0 && log[i].kind != "prof") continue;
                KbRecordData record;
                std::string err;
                ASSERT_TRUE(r.source->exportRecord(log[i].kind, log[i].recordUuid, record, err)) << err;
                some.push_back(std::move(record));
            }
            KbPartner other;
            other.replicaUuid = "teilweise";
            KbImportStats stats;
            std::string err;
            ASSERT_TRUE(r.target->importRecords(other, some, log.back(), {}, stats, err, true)) << err;
            wanted -= some.size();
        }
        ReplicationOptions options;
        // Passes that end inside a group of records asked for: the next pass
        // asks for the rest of that group.
        if (start == SmallPasses) options.maxBytes = 5000;
        LimitedPeer peer(*r.source, kNetMaxPayload);
        std::string err;
        ASSERT_TRUE(r.pull(peer, err, nullptr, options)) << start << ": " << err;
        EXPECT_TRUE(r.hasAllOfSource()) << start;
        // Where the pull takes the whole log, no group is asked for twice or
        // for nothing.
        size_t asked = 0;
        for (size_t n : peer.recordRequests) asked += n;
        if (start != SmallPasses) {
            EXPECT_EQ(asked, wanted) << start;
        }
        // Nothing of the pull is left on the connection.
        nlohmann::json reply;
        std::string payload;
        ASSERT_TRUE(peer.channel().request({{"op", "log_at"}, {"seq", log[1].seq}}, "", reply, payload, err)) << err;
        EXPECT_EQ(reply.value("uuid", ""), log[1].recordUuid) << start;
    }
}

TEST(Pull, RefusedAnswersCarryTheirCode) {
    Replicas r;
    AddDocuments(*r.source, 2, "Dok ", 1000);
    LimitedPeer peer(*r.source, 100);
    nlohmann::json reply;
    std::string payload, err;
    EXPECT_FALSE(peer.channel().request({{"op", "log_since"}, {"after", 0}}, "", reply, payload, err));
    EXPECT_EQ(reply, nlohmann::json(
                         {{"op", "error"}, {"message", "Antwort zu groß für eine Nachricht"}, {"code", "too_large"}}));
    std::vector<KbLogEntry> log = r.source->logEntries(0);
    EXPECT_FALSE(peer.channel().request({{"op", "records"}}, NetEncodeLogEntries(log), reply, payload, err));
    EXPECT_EQ(reply["code"], "too_large");
    EXPECT_TRUE(peer.channel().request({{"op", "log_at"}, {"seq", log[0].seq}}, "", reply, payload, err)) << err;
}

TEST(Pull, AnUnreadableLogFailsThePullAsForFiles) {
    Replicas r;
    AddDocuments(*r.source, 2, "Dok ");
    KnowledgeBaseTestAccess::exec(*r.source, "ALTER TABLE log RENAME TO log_beschaedigt");
    LimitedPeer peer(*r.source, 1 << 20);
    std::string err;
    EXPECT_FALSE(r.pull(peer, err));
    EXPECT_NE(err.find("log"), std::string::npos) << err;
    EXPECT_FALSE(peer.channel().broken);
}

// The unsigned records of a file upgraded from a version before signing
// travel over the network like any others.
TEST(Pull, AnUpgradedFileFillsAnEmptyReplicaOverTheNetwork) {
    for (int version : {1, 2, 3, 4}) {
        TempDir dir;
        Identity anna = NewIdentity("Anna");
        OldFile old(dir.file("alt.kb"), version, anna);
        std::string err;
        auto source = KnowledgeBase::open(dir.file("alt.kb"), anna, err);
        ASSERT_TRUE(source) << err;
        auto target = MakeKb(dir.file("neu.kb"), "Neu", NewIdentity("Bert"), source->databaseUuid);
        LimitedPeer peer(*source, kNetMaxPayload);
        NetSource src(&peer.channel(), source->databaseUuid, source->replicaUuid, "tavri://alt", "Alt");
        KbImportStats stats;
        bool full = false;
        ASSERT_TRUE(Replicator::pull(*target, src, ReplicationOptions(), stats, full, err)) << version << ": " << err;
        EXPECT_EQ(stats.rejections, std::vector<std::string>()) << version;
        std::vector<std::string> live;
        for (const KbDocumentInfo& row : target->documents(KnowledgeBase::View::All)) live.push_back(row.title);
        EXPECT_EQ(live, (std::vector<std::string>{"Bericht", "Notiz"})) << version;
        EXPECT_EQ(target->verifyRecord("rev", old.latest).text(), "unsigniert") << version;
    }
}

TEST(Pull, APeerThatStallsMidPullLeavesTheWriteLockFree) {
    // The pull's passes share a write transaction while what they need is at
    // hand; waiting for the peer, another connection of the file can write,
    // and sees every pass imported before. What it writes meanwhile, a record
    // of the very pass the pull waits for, is not stored twice. The peer
    // stalls while sending records, or a blob that the pass needs.
    struct Case {
        const char* watched;
        size_t stallAt;  // the request whose answer waits
    };
    for (const Case c : {Case{"records", 8}, Case{"blob", 3}}) {
        const std::string name = std::string(c.watched) + " " + std::to_string(c.stallAt);
        Replicas r;
        // Mid-pull: the fourth pass waits for its second group of records,
        // or a later pass for the third of the blobs it lacks.
        AddDocuments(*r.source, 300, "Dok ");
        AddDocuments(*r.source, 5, "Bild ", 0, 2000);
        AddDocuments(*r.source, 295, "Dok ");
        // A replica that holds no document yet is its first pull's alone
        // (no one could want it before it is filled): this one holds one.
        AddDocuments(*r.target, 1, "Hier ");
        const std::vector<KbLogEntry> log = r.source->logEntries(0);
        const size_t own = RecordIds(*r.target).size();
        const size_t passes = std::string(c.watched) == "blob" ? IndexOfBlob(*r.source, log, c.stallAt) / 100 : 3;
        ASSERT_GE(passes, 3u) << name;
        std::mutex mutex;
        std::condition_variable changed;
        bool stalled = false, released = false;
        LimitedPeer peer(
            *r.source, kNetMaxPayload,
            [&](size_t n, Channel&) {
                if (n != c.stallAt) return true;
                std::unique_lock<std::mutex> lock(mutex);
                stalled = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
                return true;
            },
            c.watched);
        std::atomic<pid_t> puller{0};
        std::string err;
        std::vector<std::string> progress;
        bool pulled = false;
        std::thread pulling([&] {
            puller = CurrentThreadId();
            pulled = r.pull(peer, err, &progress, SmallPasses());
        });
        // However the checks below end, the peer goes on and the pull ends.
        auto release = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
                changed.notify_all();
            }
            if (pulling.joinable()) pulling.join();
        };
        struct Releasing {
            std::function<void()> release;
            ~Releasing() { release(); }
        } releasing{release};
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stalled; });
        }
        // The pull is past its third pass (or later) and waits for the peer.
        ASSERT_TRUE(WaitUntilBlocked(puller)) << name;
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(r.dir.file("ziel.kb").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(other, 0);
        EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
            << name << ": " << sqlite3_errmsg(other);
        sqlite3_stmt* count = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM log", -1, &count, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(count, 0), static_cast<int64_t>(own + passes * 100)) << name;
        sqlite3_finalize(count);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        {
            auto writer = KnowledgeBase::open(r.dir.file("ziel.kb"), r.id, err);
            ASSERT_TRUE(writer) << err;
            KbRecordData record;
            const KbLogEntry& underWay = log[passes * 100 + 75];
            ASSERT_TRUE(r.source->exportRecord(underWay.kind, underWay.recordUuid, record, err)) << err;
            KbPartner meanwhile;
            meanwhile.replicaUuid = "nebenher";
            KbImportStats stats;
            ASSERT_TRUE(writer->importRecords(meanwhile, {record}, underWay, {}, stats, err, true)) << err;
        }
        release();
        ASSERT_TRUE(pulled) << name << ": " << err;
        EXPECT_TRUE(r.hasAllOfSource()) << name;
        EXPECT_EQ(r.target->logEntries(0).size(), own + log.size()) << name;
        EXPECT_GE(progress.size(), 6u) << name;
    }
}

TEST(Pull, AConnectionLostAfterSharedPassesLeavesExactlyTheCompletePasses) {
    // Lost after a whole answer or in the middle of one, at the end of a
    // pass or inside one, in records or in a blob the pass needs: the
    // replica holds the records of every pass that was imported before, with
    // the cursor after its last, and none of the pass under way; the next
    // pull brings the rest.
    struct Case {
        const char* watched;
        size_t lostAt;  // the request whose answer is lost
        bool midAnswer;
    };
    for (const Case c : {Case{"records", 1, false}, Case{"records", 5, false}, Case{"records", 8, false},
                         Case{"records", 8, true}, Case{"records", 11, true}, Case{"blob", 1, true},
                         Case{"blob", 2, false}, Case{"blob", 3, true}, Case{"blob", 4, false}}) {
        const bool blobs = std::string(c.watched) == "blob";
        const std::string name = std::string(c.watched) + " " + std::to_string(c.lostAt) + (c.midAnswer ? " mid" : "");
        Replicas r;
        // With blobs (two entries of the log each document): the first in
        // the first pass, the others in the fourth, in the first and in the
        // last group of records of that pass.
        if (blobs) AddDocuments(*r.source, 1, "Bild ", 0, 2000);
        AddDocuments(*r.source, blobs ? 150 : 600, "Dok ");
        if (blobs) {
            AddDocuments(*r.source, 2, "Foto ", 0, 2000);
            AddDocuments(*r.source, 44, "Dok ");
            AddDocuments(*r.source, 1, "Anhang ", 0, 2000);
            AddDocuments(*r.source, 100, "Dok ");
        }
        const std::vector<KbLogEntry> log = r.source->logEntries(0);
        const std::set<std::string> own = RecordIds(*r.target);
        std::vector<std::string> progress;
        std::string err;
        {
            LimitedPeer peer(
                *r.source, kNetMaxPayload,
                [&c](size_t n, Channel& channel) {
                    if (n != c.lostAt) return true;
                    // The start of an answer's length, and no more.
                    std::string ignored;
                    if (c.midAnswer) channel.connection->sendAll("\0\0", 2, ignored);
                    return false;
                },
                c.watched);
            EXPECT_FALSE(r.pull(peer, err, &progress, SmallPasses())) << name;
        }
        // Two groups of 50 make a pass; each pass has its progress line.
        size_t passes = (c.lostAt - 1) / 2;
        // Or the passes before the one whose record needs the lost blob.
        if (blobs) passes = IndexOfBlob(*r.source, log, c.lostAt) / 100;
        ASSERT_EQ(progress.size(), passes) << name;
        const size_t imported = passes == 0 ? 0 : PassEnd(progress.back());
        std::set<std::string> expected = own;
        const std::set<std::string> passed = Ids({log.begin(), log.begin() + static_cast<std::ptrdiff_t>(imported)});
        expected.insert(passed.begin(), passed.end());
        EXPECT_EQ(expected.size(), own.size() + passes * 100) << name;
        EXPECT_EQ(RecordIds(*r.target), expected) << name;
        KbPartner partner;
        if (imported > 0) {
            ASSERT_TRUE(r.target->partner(r.source->replicaUuid, partner)) << name;
            EXPECT_EQ(partner.cursorSeq, log[imported - 1].seq) << name;
        }
        LimitedPeer again(*r.source, kNetMaxPayload);
        ASSERT_TRUE(r.pull(again, err)) << name << ": " << err;
        EXPECT_TRUE(r.hasAllOfSource()) << name;
    }
}

TEST(Pull, ABlobThePeerCannotGiveFailsItsPassAndKeepsThoseBefore) {
    // The blob is asked for before the pull needs it; the peer's refusal is
    // the pull's answer when it does, and the conversation stays in step.
    Replicas r;
    AddDocuments(*r.source, 150, "Dok ");
    AddDocuments(*r.source, 1, "Bild ", 0, 2000);
    AddDocuments(*r.source, 100, "Dok ");
    const std::vector<KbLogEntry> log = r.source->logEntries(0);
    const size_t image = IndexOfBlob(*r.source, log, 1);
    const size_t kept = image / 100 * 100;  // the passes before the image's
    ASSERT_GE(kept, 200u);
    KbRecordData record;
    std::string err;
    ASSERT_TRUE(r.source->exportRecord(log[image].kind, log[image].recordUuid, record, err)) << err;
    const std::string blob = "sha256:" + record.fields["body"].substr(record.fields["body"].find("sha256:") + 7, 64);
    KnowledgeBaseTestAccess::exec(*r.source, "PRAGMA foreign_keys = OFF; DELETE FROM blobs; PRAGMA foreign_keys = ON");
    const std::set<std::string> own = RecordIds(*r.target);
    LimitedPeer peer(*r.source, kNetMaxPayload);
    EXPECT_FALSE(r.pull(peer, err, nullptr, SmallPasses()));
    EXPECT_EQ(err, "BLOB nicht geholt: " + blob + " (BLOB nicht gefunden: " + blob + ")");
    std::set<std::string> expected = own;
    const std::set<std::string> passed = Ids({log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kept)});
    expected.insert(passed.begin(), passed.end());
    EXPECT_EQ(RecordIds(*r.target), expected);
    nlohmann::json reply;
    std::string payload;
    ASSERT_TRUE(peer.channel().request({{"op", "log_at"}, {"seq", log[1].seq}}, "", reply, payload, err)) << err;
    EXPECT_EQ(reply.value("uuid", ""), log[1].recordUuid);
}
