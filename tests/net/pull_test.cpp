// Pulls over a real connection whose answers would not fit into one message:
// the serving side refuses them, the pulling side asks for less.
#include "net/channel.h"
#include "net/net_source.h"
#include "net/server.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/support/old_kb_files.h"
#include "tests/support/test_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Serves data requests from kb with answers of at most maxPayload bytes.
class LimitedPeer {
public:
    LimitedPeer(KnowledgeBase& kb, uint64_t maxPayload) {
        // Sizes are what these tests are about, not time-outs: under the
        // sanitizer build on a loaded machine one large answer took longer
        // than the usual 5 s and the pull failed with a time-out instead of
        // the size refusal it checks.
        pair_ = ConnectPair(NewIdentity("Quelle"), NewIdentity("Ziel"), 60000);
        EXPECT_TRUE(pair_.server && pair_.client);
        client_ = std::make_unique<Channel>(pair_.client.get());
        thread_ = std::thread([this, &kb, maxPayload] {
            Channel ch(pair_.server.get());
            for (;;) {
                nlohmann::json h;
                std::string p, e;
                if (!ch.recv(h, p, e)) break;
                if (h["op"] == "records") {
                    std::vector<KbLogEntry> asked;
                    NetDecodeLogEntries(p, asked);
                    recordRequests.push_back(asked.size());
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
