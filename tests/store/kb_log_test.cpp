// The record log and partners: appending, cursors, existence tests, the
// repair that keeps every revision after its parents, and partner rows.
#include "tests/store/kb_fixture.h"

#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

// Checks how a knowledge base's log numbers, finds and reorders its records, and how it stores
// replication partners. Each test gets a fresh file from SetUp. Revision writes the rows by raw
// SQL, so a test can build whatever parent graph it needs, while the log rows are added separately
// through KnowledgeBaseTestAccess::logRecord in an order the test picks. RevisionOrder and SeqOf
// read the log table directly, so a reordering is judged by the stored seq and not by the
// functions under test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb = CreateKb(dir.file("l.kb"), TestIdentity("Anna"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use kb
        // without checking it again.
        ASSERT_TRUE(kb);
    }

    // A bare revision row (the log does not look at signatures).
    void Revision(const std::string& uuid, const std::vector<std::string>& parents, bool withBody = true) {
        Stmt s(TestDb(*kb),
               "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, deleted, body) "
               "VALUES (?, 'doc', 'a', 'r', '2024-01-01T00:00:00.000Z', 0, ?)");
        s.bindText(1, uuid);
        // A parameter left unbound is NULL in SQLite, which gives the row of a revision without
        // content.
        if (withBody) s.bindText(2, "{}");
        s.run();
        // An empty list makes a root. Nothing is logged here, so a test can log a child before its
        // parent.
        for (const std::string& p : parents) {
            Stmt e(TestDb(*kb), "INSERT INTO revision_parents (revision_uuid, parent_uuid) VALUES (?, ?)");
            e.bindText(1, uuid);
            e.bindText(2, p);
            e.run();
        }
    }

    std::vector<std::string> RevisionOrder() {
        return QueryColumn(TestDb(*kb), "SELECT record_uuid FROM log WHERE kind = 'rev' ORDER BY seq");
    }
    // The uuid is pasted into the SQL text, so it must not hold a single quote.
    long long SeqOf(const std::string& uuid) {
        return QueryInt(TestDb(*kb), "SELECT seq FROM log WHERE kind = 'rev' AND record_uuid = '" + uuid + "'");
    }

    // Declared before kb, so that kb is destroyed first and the directory outlives the knowledge
    // base whose file lies in it.
    TempDir dir;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST_F(LogTest, AppendingKeepsTheFirstPositionAndNeverReusesANumber) {
    const std::vector<KbLogEntry> start = kb->logEntries(0);
    // A new file has already logged three records, so the positions below are counted from the
    // last of them.
    ASSERT_EQ(start.size(), 3u);
    const int64_t last = start.back().seq;

    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "r1");
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "r2");
    // Logging r1 again must neither move it nor add an entry: it stays at last + 1, with r2 at
    // last + 2.
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "r1");
    EXPECT_EQ(SeqOf("r1"), last + 1);
    EXPECT_EQ(SeqOf("r2"), last + 2);

    // With r2 gone the highest number left is last + 1. Giving last + 2 out again would hide r3
    // from a reader whose cursor already stands there.
    KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE record_uuid = 'r2'");
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "r3");
    EXPECT_GT(SeqOf("r3"), last + 2);

    // Three from the start, r1 and r3. A negative cursor reads from the beginning just as 0 does.
    EXPECT_EQ(kb->logEntries(0).size(), 5u);
    EXPECT_EQ(kb->logEntries(-5).size(), 5u);
    // The cursor is exclusive: reading from the position of r3 does not return r3 itself.
    EXPECT_TRUE(kb->logEntries(SeqOf("r3")).empty());
    const std::vector<KbLogEntry> tail = kb->logEntries(last);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].recordUuid, "r1");
    EXPECT_EQ(tail[1].kind, "rev");

    // The preset values show that a miss leaves the caller's entry alone; last + 2 is the gap r2
    // left.
    KbLogEntry e{-1, "unberührt", ""};
    EXPECT_FALSE(kb->logEntryAt(last + 2, e));
    EXPECT_EQ(e.kind, "unberührt");
    ASSERT_TRUE(kb->logEntryAt(last + 1, e));
    EXPECT_EQ(e.recordUuid, "r1");
    EXPECT_EQ(e.seq, last + 1);
}

TEST_F(LogTest, ExistenceAndRefusalTests) {
    // An unknown kind is answered with false, not an error, even for an id that the log does hold.
    EXPECT_FALSE(kb->hasRecord("xyz", kb->logEntries(0)[0].recordUuid));
    EXPECT_TRUE(kb->hasRecord("prof", kb->logEntries(0)[0].recordUuid));
    // The id alone is not enough: the second entry's id is not found under the kind of the first.
    EXPECT_FALSE(kb->hasRecord("prof", kb->logEntries(0)[1].recordUuid));

    // The rows are written past the API, so the lookups are tested without logging or signatures.
    // A removal has no id of its own here and is found by the entry it removes.
    KnowledgeBaseTestAccess::exec(
        *kb,
        "INSERT INTO folder_entries (entry_uuid, folder_uuid, document_uuid, author, replica_uuid, created_at) "
        "VALUES ('e1', 'f', 'd', 'a', 'r', 't');"
        "INSERT INTO folder_entry_removals (entry_uuid, author, replica_uuid, created_at) "
        "VALUES ('e1', 'a', 'r', 't');"
        "INSERT INTO rejected_records VALUES ('rev', 'x1', 'Signatur ungültig', 't');"
        "INSERT INTO purged_documents VALUES ('p1', 'doc', 'i', 'r', 't', x'00');");
    EXPECT_TRUE(kb->hasRecord("frem", "e1"));
    EXPECT_TRUE(kb->hasRecord("fent", "e1"));
    EXPECT_FALSE(kb->hasRecord("frem", "e2"));
    EXPECT_TRUE(kb->isRejected("rev", "x1"));
    // A refusal holds for the pair of kind and id, so the same id under another kind is not
    // refused.
    EXPECT_FALSE(kb->isRejected("fent", "x1"));
    EXPECT_TRUE(kb->isPurged("doc"));
    // isPurged asks for the document; p1 is the id of the purge record and must not match.
    EXPECT_FALSE(kb->isPurged("p1"));

    // A revision emptied by a purge still counts as stored.
    Revision("leer", {}, false);
    EXPECT_TRUE(kb->hasRecord("rev", "leer"));
}

// The lookup of many entries at once answers as hasRecord or isRejected does
// for each, whatever a peer named: an unknown kind, ids that are no UUIDs,
// quotes and bytes that are not UTF-8 (refused records keep such ids).
TEST_F(LogTest, ManyEntriesAreLookedUpAsEachAlone) {
    const std::string prof = kb->logEntries(0)[0].recordUuid;
    const std::string odd = "a\"b\\c\xff";
    Stmt refuse(TestDb(*kb), "INSERT INTO rejected_records VALUES (?, ?, 'ungültige UUID', 't')");
    for (const auto& [kind, uuid] : std::vector<std::pair<std::string, std::string>>{
             {"rev", "x1"}, {"xyz", "y1"}, {"rev", odd}, {"mark", "[1]"}, {"rev", ""}}) {
        // One prepared statement serves all the rows, and SQLite rejects new bindings on a
        // statement that was stepped and not reset.
        refuse.reset();
        refuse.bindText(1, kind);
        refuse.bindText(2, uuid);
        refuse.run();
    }
    Revision("r1", {});
    // Near misses sit beside the hits: "1" next to the refused "[1]", and a prefix of the odd id
    // next to the whole. They would match if ids were cut or quoted wrongly on the way. r1 comes
    // twice, so duplicates must each get their answer.
    const std::vector<KbLogEntry> entries = {
        {0, "prof", prof},  {0, "rev", prof}, {0, "rev", "r1"}, {0, "mark", "r1"}, {0, "rev", "x1"},
        {0, "fent", "x1"},  {0, "xyz", "y1"}, {0, "xyz", "r1"}, {0, "rev", odd},   {0, "rev", "a\"b"},
        {0, "mark", "[1]"}, {0, "mark", "1"}, {0, "rev", ""},   {0, "rev", "r2"},  {0, "rev", "r1"},
    };
    const std::vector<bool> known = kb->knownRecords(entries);
    ASSERT_EQ(known.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(known[i], kb->hasRecord(entries[i].kind, entries[i].recordUuid) ||
                                kb->isRejected(entries[i].kind, entries[i].recordUuid))
            << i;
    // Three hits are stored (prof and r1 twice) and five are refused. The fixed count keeps the
    // loop above from passing with false on both sides throughout.
    EXPECT_EQ(std::count(known.begin(), known.end(), true), 8);
    EXPECT_TRUE(kb->knownRecords({}).empty());
}

TEST_F(LogTest, RepairPutsEveryRevisionAfterItsParents) {
    Revision("a", {});
    Revision("b", {"a"});
    Revision("c", {"b"});
    // The log now runs c, b, a, the reverse of what the parents demand.
    for (const char* uuid : {"c", "b", "a"}) KnowledgeBaseTestAccess::logRecord(*kb, "rev", uuid);
    const long long seqOfA = SeqOf("a");

    KnowledgeBaseTestAccess::repairLogOrder(*kb);
    EXPECT_EQ(RevisionOrder(), (std::vector<std::string>{"a", "b", "c"}));
    // a has no parent to wait for and keeps its number; b and c move behind it.
    EXPECT_EQ(SeqOf("a"), seqOfA);
    const long long last = SeqOf("c");
    // A second repair finds the order right and must not hand out new numbers.
    KnowledgeBaseTestAccess::repairLogOrder(*kb);
    EXPECT_EQ(SeqOf("c"), last);

    // A file whose log is out of order is repaired when it is opened.
    KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE record_uuid = 'a'");
    // Logged anew, a gets a number above those of b and c, so both children stand before their
    // parent again.
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "a");
    kb.reset();
    kb = OpenKb(dir.file("l.kb"), TestIdentity("Bert"));
    EXPECT_EQ(RevisionOrder(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(LogTest, RelogMovesDescendantsParentsFirstInTheirOldOrder) {
    // y was logged before x although its uuid sorts after x's; z joins both.
    Revision("p", {});
    Revision("y", {"p"});
    Revision("x", {"p"});
    Revision("z", {"x", "y"});
    Revision("q", {});
    // The old order is z, p, y, q, x, with z ahead of both its parents.
    for (const char* uuid : {"z", "p", "y", "q", "x"}) KnowledgeBaseTestAccess::logRecord(*kb, "rev", uuid);

    Transaction t(TestDb(*kb));
    // p and its descendants go to the end, and q, which is unrelated, is left in front. Among the
    // moved, y precedes x as before, and z has to wait for both: q, p, y, x, z.
    KnowledgeBaseTestAccess::relogRevisions(*kb, {"p"});
    t.commit();
    EXPECT_EQ(RevisionOrder(), (std::vector<std::string>{"q", "p", "y", "x", "z"}));
}

TEST_F(LogTest, RelogOfAPurgedRevisionMovesOnlyItsDescendants) {
    Revision("purged", {}, false);
    Revision("child", {"purged"});
    Revision("other", {});
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "child");
    KnowledgeBaseTestAccess::logRecord(*kb, "rev", "other");
    Transaction t(TestDb(*kb));
    // The purged revision has no log entry and gets none; only its child moves, from before other
    // to behind it.
    KnowledgeBaseTestAccess::relogRevisions(*kb, {"purged"});
    t.commit();
    EXPECT_EQ(RevisionOrder(), (std::vector<std::string>{"other", "child"}));
}

TEST_F(LogTest, PartnersKeepTheirCursorAndSortByName) {
    KbPartner p;
    p.replicaUuid = "r-gamma";
    p.path = "/g.kb";
    p.name = "gamma";
    KnowledgeBaseTestAccess::writePartner(*kb, p);
    // The cursor is set behind the back of p, whose own cursor fields stay as they were. Saving p
    // must therefore update name and result without writing those fields over the stored 12.
    KnowledgeBaseTestAccess::exec(*kb, "UPDATE replication_partners SET cursor_seq = 12, cursor_record = 'rev:x'");
    p.name = "Gamma neu";
    p.lastRun = "2024-01-01T00:00:00.000Z";
    p.lastResult = "3 empfangen";
    std::string err;
    ASSERT_TRUE(kb->savePartner(p, err)) << err;
    KbPartner read;
    ASSERT_TRUE(kb->partner("r-gamma", read));
    EXPECT_EQ(read.name, "Gamma neu");
    EXPECT_EQ(read.cursorSeq, 12);
    EXPECT_EQ(read.cursorRecord, "rev:x");
    EXPECT_EQ(read.lastResult, "3 empfangen");
    EXPECT_EQ(read.lastError, "");

    for (const auto& row :
         std::vector<std::pair<std::string, std::string>>{{"alpha", "/z.kb"}, {"Beta", "/b.kb"}, {"alpha", "/a.kb"}}) {
        KbPartner q;
        q.replicaUuid = "r" + row.second;
        q.name = row.first;
        q.path = row.second;
        KnowledgeBaseTestAccess::writePartner(*kb, q);
    }
    ASSERT_TRUE(kb->partner("r/b.kb", read));
    EXPECT_EQ(read.cursorSeq, 0);
    // A partner without a run so far has no cursor record at all: the column is NULL, not an empty
    // text.
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT cursor_record IS NULL FROM replication_partners WHERE path = '/b.kb'"), 1);
    std::vector<std::string> paths;
    for (const KbPartner& q : kb->partners()) paths.push_back(q.path);
    // Names are sorted without regard to case (by bytes, Beta would come before alpha), and the
    // two alphas by path.
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.kb", "/z.kb", "/b.kb", "/g.kb"}));
    // Replica ids, unlike the names in the sorting, are compared with case.
    EXPECT_FALSE(kb->partner("R-GAMMA", read));
}

}  // namespace
