// Two-way file replication: reports, partner records, copies, refusals and
// replicating with every file partner.
#include "replication/replicator.h"

#include "tests/replication/replication_support.h"
#include "tests/support/old_kb_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Replicates knowledge base files with each other and checks the report, the partner records and
// the contents on both sides. One test looks at the report's text alone. The others mostly keep
// one side open, hand the replicator the path of the other and reopen that file afterwards to
// inspect it, so its handle is released before the run. Files count as replicas of each other when
// they share a database id, which is why each new partner is created with the id of the first.
TEST(ReplicationReport, Summary) {
    auto report = [](int64_t received, int64_t sent, int64_t rejected, int64_t discarded, int64_t conflicts, bool full,
                     bool copy) {
        ReplicationReport r;
        r.name = "Projekte";
        r.ok = true;
        r.received = received;
        r.sent = sent;
        r.rejected = rejected;
        r.discarded = discarded;
        r.conflicts = conflicts;
        r.full = full;
        r.copyDetected = copy;
        return r;
    };
    // Received and sent are shown even when zero, the other counts only above zero, and one
    // conflict takes the singular. The remarks on a full comparison and on a detected copy follow
    // in that order.
    const std::pair<ReplicationReport, std::string> cases[] = {
        {report(0, 0, 0, 0, 0, false, false), "Projekte: 0 empfangen, 0 gesendet"},
        {report(12, 3, 1, 0, 2, true, false),
         "Projekte: 12 empfangen, 3 gesendet, 1 abgelehnt, 2 Konflikte (vollständiger Abgleich)"},
        {report(1, 0, 0, 4, 1, false, false),
         "Projekte: 1 empfangen, 0 gesendet, 4 verworfen (endgültig gelöscht), 1 Konflikt"},
        {report(0, 0, 0, 0, 0, true, true),
         "Projekte: 0 empfangen, 0 gesendet (vollständiger Abgleich) (Kopie erkannt, neue Replik-Id)"},
    };
    for (const auto& [r, text] : cases) EXPECT_EQ(r.summary(), text);
    // With an error the summary is the name and the error text; no counts appear.
    ReplicationReport failed;
    failed.name = "Projekte";
    failed.error = "abgebrochen";
    EXPECT_EQ(failed.summary(), "Projekte: abgebrochen");
}

// Keeps the order of the rows, so comparing titles also checks how the view sorts them.
std::vector<std::string> Titles(const std::vector<KbDocumentInfo>& rows) {
    std::vector<std::string> titles;
    for (const KbDocumentInfo& row : rows) titles.push_back(row.title);
    return titles;
}

// The versions before signing left their records unsigned, and an upgrade
// keeps them so: they replicate all the same, and show as unsigned.
TEST(UpgradedFile, ReplicatesAllItsLiveDocumentsIntoAnEmptyReplica) {
    // Each old format gets a directory of its own, so no round sees the files of another.
    for (int version : {1, 2, 3, 4}) {
        TempDir dir;
        Identity anna = TestIdentity("Anna"), bert = TestIdentity("Bert");
        OldFile old(dir.file("alt.kb"), version, anna);
        auto kb = OpenKb(dir.file("alt.kb"), anna);
        ASSERT_TRUE(kb) << version;
        // Only the file is needed: it is created with the same database id and closed at once, so
        // that the replicator can open it by path.
        NewKb(dir.file("neu.kb"), bert, "", kb->databaseUuid).reset();
        ReplicationReport r = Replicator::replicateWith(*kb, dir.file("neu.kb"), ReplicationOptions());
        ASSERT_TRUE(r.ok) << version << ": " << r.error;
        // Compared with an empty list instead of testing for emptiness, so a failure prints the
        // rejections themselves.
        EXPECT_EQ(r.rejections, std::vector<std::string>()) << version;
        kb.reset();

        auto replica = OpenKb(dir.file("neu.kb"), bert);
        ASSERT_TRUE(replica) << version;
        // The view of all documents leaves out what is in the trash, so "Alt" has to appear in the
        // trash view alone.
        EXPECT_EQ(Titles(replica->documents(KnowledgeBase::View::All)), (std::vector<std::string>{"Bericht", "Notiz"}))
            << version;
        EXPECT_EQ(Titles(replica->documents(KnowledgeBase::View::Trash)), std::vector<std::string>{"Alt"}) << version;
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        ASSERT_TRUE(replica->loadDocument(old.report, document, info, err)) << err;
        // The text of the second version shows that the latest revision arrived and is the one
        // loaded.
        EXPECT_EQ(KbdPlainText(document), "Zweite Fassung\n") << version;
        EXPECT_EQ(replica->verifyRecord("rev", old.latest).text(), "unsigniert") << version;
        // The folder is looked at from version 3 on; for versions 1 and 2 the test says nothing
        // about folders.
        if (version >= 3) {
            EXPECT_EQ(Titles(replica->documentsInFolder(old.folder)), std::vector<std::string>{"Bericht"}) << version;
        }
    }
}

// Two replicas of one database under different identities. The second is created without a name,
// so a name found there later must have come by replication.
class FileReplication : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, because the second replica takes over its database id.
        a = NewKb(dir.file("a.kb"), alice, "Projekte");
        b = NewKb(dir.file("b.kb"), bob, "", a->databaseUuid);
    }
    ReplicationReport Replicate(KnowledgeBase& kb, const std::string& other) {
        return Replicator::replicateWith(kb, other, ReplicationOptions());
    }
    // Looks for the exact path text as stored. A missing partner is recorded as a failure and an
    // empty record returned, since ASSERT cannot be used in a function that returns a value.
    KbPartner PartnerAt(KnowledgeBase& kb, const std::string& path) {
        for (const KbPartner& p : kb.partners())
            if (p.path == path) return p;
        ADD_FAILURE() << "kein Partner " << path;
        return {};
    }

    // Comes before the two databases so that it outlives them: they are closed before the
    // directory object is destroyed.
    TempDir dir;
    Identity alice = TestIdentity("Alice"), bob = TestIdentity("Bob");
    std::unique_ptr<KnowledgeBase> a, b;
};

TEST_F(FileReplication, BothDirectionsAndPartnerRecordsOnBothSides) {
    AddDocument(*a, "von A");
    AddDocument(*b, "von B");
    b.reset();
    ReplicationReport r = Replicate(*a, dir.file("b.kb"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.partner, dir.file("b.kb"));
    EXPECT_EQ(r.name, "b");  // a new replica is nameless until the name record arrives
    // The exact number is left open, as more than the documents travels, for instance the record
    // with the name.
    EXPECT_GT(r.received, 0);
    EXPECT_GT(r.sent, 0);
    EXPECT_TRUE(r.full);
    b = OpenKb(dir.file("b.kb"), bob);
    // The real proof of a two-way run: afterwards both files list the same records.
    EXPECT_EQ(LoggedRecords(*a), LoggedRecords(*b));

    KbPartner inA = PartnerAt(*a, dir.file("b.kb"));
    EXPECT_EQ(inA.replicaUuid, b->replicaUuid);
    EXPECT_EQ(inA.lastResult, r.summary());
    EXPECT_EQ(inA.lastError, "");
    // The length of a UTC time with milliseconds, such as 2024-01-01T00:00:00.000Z: ten for the
    // date, twelve for the time, plus T and Z.
    EXPECT_EQ(inA.lastRun.size(), 24u);
    EXPECT_EQ(b->name, "Projekte");
    KbPartner inB = PartnerAt(*b, dir.file("a.kb"));
    EXPECT_EQ(inB.replicaUuid, a->replicaUuid);
    EXPECT_EQ(inB.name, "Projekte");
    // The same time on both sides shows that one run wrote both partner records.
    EXPECT_EQ(inB.lastRun, inA.lastRun);
    b.reset();

    ReplicationReport again = Replicate(*a, dir.file("b.kb"));
    // Nothing is left to exchange, and without the remark on a full comparison this run was not a
    // full one. The report now uses the name the partner has learned.
    EXPECT_EQ(again.summary(), "Projekte: 0 empfangen, 0 gesendet");
}

TEST_F(FileReplication, ConcurrentEditsAreCountedAsConflicts) {
    std::string doc = AddDocument(*a, "gemeinsam");
    b.reset();
    // Both sides need the document before they edit it, otherwise there would be no common version
    // to diverge from.
    ASSERT_TRUE(Replicate(*a, dir.file("b.kb")).ok);
    b = OpenKb(dir.file("b.kb"), bob);
    // Each side changes the same version without knowing of the other's change; that makes the
    // conflict the next run counts.
    EditDocument(*a, doc, "Fassung A");
    EditDocument(*b, doc, "Fassung B");
    b.reset();
    ReplicationReport r = Replicate(*a, dir.file("b.kb"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.conflicts, 1);
    // The counts are taken from the report itself, so only the wording and the singular "1
    // Konflikt" are checked here.
    EXPECT_EQ(r.summary(), "Projekte: " + std::to_string(r.received) + " empfangen, " + std::to_string(r.sent) +
                               " gesendet, 1 Konflikt");
}

TEST_F(FileReplication, AByteCopyGetsANewReplicaUuid) {
    AddDocument(*a, "Dokument");
    // Closed before the file is copied, so the copy is not taken while this handle has it open.
    // Both files then carry the same replica id.
    a.reset();
    fs::copy_file(dir.file("a.kb"), dir.file("kopie.kb"));
    a = OpenKb(dir.file("a.kb"), alice);
    std::string before = a->replicaUuid;
    ReplicationReport r = Replicate(*a, dir.file("kopie.kb"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.copyDetected);
    // The side that runs the replication takes the new id; the other file keeps the old one, as
    // the last check shows.
    EXPECT_NE(a->replicaUuid, before);
    EXPECT_EQ(r.summary(),
              "Projekte: 0 empfangen, 0 gesendet (vollständiger Abgleich) (Kopie erkannt, neue Replik-Id)");
    auto copy = OpenKb(dir.file("kopie.kb"), alice);
    EXPECT_EQ(copy->replicaUuid, before);
}

TEST_F(FileReplication, RefusalsLeaveTheOtherFileAlone) {
    b.reset();
    // A first successful run gives this side exactly one partner record, on which the checks at
    // the end rely.
    ASSERT_TRUE(Replicate(*a, dir.file("b.kb")).ok);
    // The directory must exist, or the path "sub/../a.kb" would not lead to the file.
    fs::create_directory(dir.file("sub"));
    fs::create_symlink(dir.file("a.kb"), dir.file("link.kb"));
    auto foreign = NewKb(dir.file("fremd.kb"), alice, "Fremd");
    std::string foreignUuid = foreign->databaseUuid;
    foreign.reset();
    // The working directory belongs to the whole process. It is changed so that the relative path
    // "a.kb" works, and put back after the loop; the loop uses EXPECT alone, so a failed check
    // cannot skip that.
    std::string cwd = fs::current_path();
    fs::current_path(dir.path());
    // The first three paths reach the open file by a relative name, a detour and a symbolic link,
    // so comparing path texts would not be enough to recognise it.
    const std::pair<std::string, std::string> cases[] = {
        {"a.kb", "Das ist dieselbe Datei"},
        {dir.file("sub/../a.kb"), "Das ist dieselbe Datei"},
        {dir.file("link.kb"), "Das ist dieselbe Datei"},
        {dir.file("fehlt.kb"), "Datei nicht gefunden: " + dir.file("fehlt.kb")},
        {dir.file("fremd.kb"), "Andere Datenbank (Datenbank-Id " + foreignUuid + "), keine Replik von dieser"},
    };
    for (const auto& [path, text] : cases) {
        ReplicationReport r = Replicate(*a, path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.error, text);
        EXPECT_EQ(r.summary(), r.name + ": " + text);
    }
    fs::current_path(cwd);
    // A refused file is not written to: the foreign database has no partner record of this one.
    EXPECT_TRUE(OpenKb(dir.file("fremd.kb"), alice)->partners().empty());

    // A partner file replaced by another database: its record shows why.
    fs::rename(dir.file("fremd.kb"), dir.file("b.kb"));
    ReplicationReport r = Replicate(*a, dir.file("b.kb"));
    EXPECT_FALSE(r.ok);
    KbPartner p = PartnerAt(*a, dir.file("b.kb"));
    EXPECT_EQ(p.lastError, r.error);
    // The first run had left a result here; the failed run replaces it with its error, so the two
    // never stand side by side.
    EXPECT_EQ(p.lastResult, "");
    // Still the one record from the first run: none of the five refused paths has added another.
    EXPECT_EQ(a->partners().size(), 1u) << "no partner record for a refused file";
}

TEST_F(FileReplication, ALockedIdentityReplicatesNothing) {
    b.reset();
    a.reset();
    Identity locked = alice;
    // Without the private key the identity can open the file but not sign.
    locked.private_key.clear();
    auto readOnly = OpenKb(dir.file("a.kb"), locked);
    // The other file is a proper replica, so the locked identity is the only reason left for the
    // refusal.
    ReplicationReport r = Replicate(*readOnly, dir.file("b.kb"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Nur lesbar: ohne entsperrte ID keine Replikation");
}

TEST_F(FileReplication, AllFilePartnersButNotNetworkPartners) {
    auto c = NewKb(dir.file("c.kb"), bob, "", a->databaseUuid);
    b.reset();
    c.reset();
    // These two runs also create the partner records from which replicateAll later takes its
    // files.
    ASSERT_TRUE(Replicate(*a, dir.file("b.kb")).ok);
    ASSERT_TRUE(Replicate(*a, dir.file("c.kb")).ok);
    KbPartner net;
    net.replicaUuid = "5f5e5d5c-5b5a-4958-9756-555453525150";
    net.path = "tavri://rechner";
    net.name = "Rechner";
    std::string err;
    ASSERT_TRUE(a->savePartner(net, err)) << err;
    // Added after both runs, so each file partner has something to be sent.
    AddDocument(*a, "neu");

    std::vector<ReplicationReport> reports = Replicator::replicateAll(*a, ReplicationOptions());
    // The network partner gets no report at all, not even a failed one.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_GT(r.sent, 0);
    }

    fs::remove(dir.file("c.kb"));
    reports = Replicator::replicateAll(*a, ReplicationOptions());
    // The partner record outlives its file, so the missing partner is still tried and reported,
    // and it does not keep the other one from being replicated.
    ASSERT_EQ(reports.size(), 2u);
    // Without this flag the loop would pass silently if no report had failed.
    bool sawMissing = false;
    for (const auto& r : reports)
        if (!r.ok) {
            sawMissing = true;
            // The database cannot be opened to ask for its name, so the report falls back on the
            // file name without its extension.
            EXPECT_EQ(r.summary(), "c: Datei nicht gefunden: " + dir.file("c.kb"));
        }
    EXPECT_TRUE(sawMissing);
}

}  // namespace
