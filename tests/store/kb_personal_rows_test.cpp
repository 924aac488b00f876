// The personal rows (favourites and read marks) an open leaves in place when
// its kept proof says they are current: after every kind of change to the
// marks or to the user's identities they must be the rows a full rebuild
// from all marks makes.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Every record of the source's log after the target's cursor for it, in
// batches of a few records (so marks and their documents arrive apart).
void Pull(KnowledgeBase& target, KnowledgeBase& source) {
    KbPartner partner;
    if (!target.partner(source.replicaUuid, partner)) {
        partner.replicaUuid = source.replicaUuid;
        partner.path = source.path;
    }
    std::string err;
    std::vector<KbLogEntry> entries;
    ASSERT_TRUE(source.logEntries(partner.cursorSeq, entries, err)) << err;
    auto fetch = [&source](const std::string& blobId, const std::string& path, std::string& e) {
        return source.exportBlob(blobId, path, e);
    };
    for (size_t start = 0; start < entries.size(); start += 3) {
        const size_t end = std::min(entries.size(), start + 3);
        std::vector<KbRecordData> records;
        for (size_t i = start; i < end; ++i) {
            if (target.hasRecord(entries[i].kind, entries[i].recordUuid)) continue;
            KbRecordData record;
            ASSERT_TRUE(source.exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) << err;
            records.push_back(std::move(record));
        }
        KbImportStats stats;
        ASSERT_TRUE(target.importRecords(partner, records, entries[end - 1], fetch, stats, err)) << err;
        ASSERT_EQ(stats.rejected, 0) << (stats.rejections.empty() ? err : stats.rejections.front());
    }
}

std::vector<std::string> PersonalRows(KnowledgeBase& kb) {
    std::vector<std::string> rows =
        QueryColumn(TestDb(kb), "SELECT 'fav ' || document_uuid || ' ' || favorite FROM local_state ORDER BY 1");
    for (const std::string& row :
         QueryColumn(TestDb(kb), "SELECT 'read ' || document_uuid || ' ' || revision_uuid FROM read_marks ORDER BY 1"))
        rows.push_back(row);
    return rows;
}

class PersonalRowsTest : public ::testing::Test {
protected:
    // Opens the file as `id`, and expects the rows the open left to be those
    // of a full rebuild without the proof. Returns the open file.
    std::unique_ptr<KnowledgeBase> Check(const std::string& path, const Identity& id, const std::string& when) {
        auto kb = OpenKb(path, id);
        if (!kb) return kb;
        const std::vector<std::string> opened = PersonalRows(*kb);
        std::string err;
        std::unique_ptr<KnowledgeBase> scratch;
        kb.reset();
        std::filesystem::remove(path + ".copy");
        EXPECT_TRUE(KnowledgeBase::copyFile(path, path + ".copy", err)) << err;
        {
            scratch = OpenKb(path + ".copy", id);
            KnowledgeBaseTestAccess::exec(*scratch,
                                          "DELETE FROM local_settings WHERE key = 'personal_rows';"
                                          " DELETE FROM local_state; DELETE FROM read_marks;");
            Transaction t(TestDb(*scratch));
            KnowledgeBaseTestAccess::rebuildPersonal(*scratch);
            t.commit();
            EXPECT_EQ(opened, PersonalRows(*scratch)) << when;
        }
        scratch.reset();
        std::filesystem::remove(path + ".copy");
        rows = opened;
        return OpenKb(path, id);
    }

    TempDir dir;
    std::vector<std::string> rows;  // what the last check found
};

TEST_F(PersonalRowsTest, EveryOpenGivesTheRowsOfAFullRebuild) {
    Identity anna = TestIdentity("Anna"), bert = TestIdentity("Bert"), annaNew = TestIdentity("Anna neu");
    const std::string pathA = dir.file("a.kb"), pathB = dir.file("b.kb"), pathC = dir.file("c.kb");
    std::string err, d1, d2, d3;
    auto a = CreateKb(pathA, anna);
    ASSERT_TRUE(a->createDocument(TextDocument("Eins", "a"), d1, err)) << err;
    ASSERT_TRUE(a->createDocument(TextDocument("Zwei", "b"), d2, err)) << err;
    ASSERT_TRUE(a->createDocument(TextDocument("Drei", "c"), d3, err)) << err;
    // Anna's second computer and Bert's.
    auto b = KnowledgeBase::create(pathB, "B", anna, err, a->databaseUuid);
    ASSERT_TRUE(b) << err;
    auto c = KnowledgeBase::create(pathC, "C", bert, err, a->databaseUuid);
    ASSERT_TRUE(c) << err;
    Pull(*b, *a);
    Pull(*c, *a);

    // Own marks written here.
    ASSERT_TRUE(a->setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a->markRead({d2}, false, err)) << err;
    a.reset();
    a = Check(pathA, anna, "own marks");
    EXPECT_EQ(rows.size(), 3u);

    // Marks of another user, imported: they never count here.
    ASSERT_TRUE(c->setFavorite(d2, true, err)) << err;
    ASSERT_TRUE(c->markRead({d1, d3}, false, err)) << err;
    Pull(*a, *c);
    a.reset();
    a = Check(pathA, anna, "marks of another user");

    // Anna's newer marks from her other computer, and a document saved there.
    Pull(*b, *a);
    ASSERT_TRUE(b->setFavorite(d1, false, err)) << err;
    ASSERT_TRUE(b->markRead({d2}, true, err)) << err;
    KbdDocument changed = TextDocument("Drei", "geändert");
    std::string revision;
    ASSERT_TRUE(b->saveDocument(b->heads(d3).front(), changed, revision, err)) << err;
    Pull(*a, *b);
    a.reset();
    a = Check(pathA, anna, "own marks of another replica");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "fav " + d1 + " 0"), rows.end());

    // An own mark from a clock far ahead: a mark written here afterwards is
    // dated after it, so the newer mark still wins and the rows follow it.
    {
        Transaction t(TestDb(*a));
        KnowledgeBaseTestAccess::insertMark(*a, d2, "favorite", "1");
        KnowledgeBaseTestAccess::exec(
            *a, ("UPDATE personal_marks SET created_at = '2999-01-01T00:00:00.000Z' WHERE value = '1'"
                 " AND kind = 'favorite' AND document_uuid = '" +
                 d2 + "'")
                    .c_str());
        KnowledgeBaseTestAccess::insertMark(*a, d2, "favorite", "0");
        t.commit();
    }
    a.reset();
    a = Check(pathA, anna, "a mark after one from a clock far ahead");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "fav " + d2 + " 0"), rows.end());

    // A purge here, and the same purge imported on the other computer.
    ASSERT_TRUE(a->deleteDocument(a->heads(d2).front(), err)) << err;
    int purged = 0;
    ASSERT_TRUE(a->purgeDocuments({d2}, purged, err)) << err;
    a.reset();
    a = Check(pathA, anna, "purge");
    Pull(*b, *a);
    b.reset();
    b = Check(pathB, anna, "imported purge");

    // A succession: Anna's old marks count for her new identity, here and,
    // once the succession arrives, on the other computer.
    IdentitySuccession succession;
    ASSERT_TRUE(Identity::succession(anna, annaNew, succession, err)) << err;
    KnowledgeBase::SwitchReport report;
    ASSERT_TRUE(a->switchIdentity(annaNew, succession, report, err)) << err;
    ASSERT_TRUE(a->markRead({d3}, true, err)) << err;
    a.reset();
    a = Check(pathA, annaNew, "succession");
    EXPECT_FALSE(rows.empty());
    Pull(*b, *a);
    b.reset();
    b = Check(pathB, annaNew, "imported succession");
    EXPECT_FALSE(rows.empty());

    // Other identities opening the same file in turn.
    a.reset();
    a = Check(pathA, bert, "another user");
    a.reset();
    a = Check(pathA, Identity(), "no identity");
    EXPECT_TRUE(rows.empty());
    a.reset();
    a = Check(pathA, annaNew, "the user again");
    EXPECT_FALSE(rows.empty());
}

// The proof names its last mark by rowid and record: a mark removed without
// a rebuild whose rowid the next mark takes again proves nothing, and the
// saves after it must not move the proof on.
TEST_F(PersonalRowsTest, ARemovedMarkWhoseRowidComesBackIsNoProof) {
    Identity anna = TestIdentity("Anna");
    const std::string path = dir.file("a.kb");
    std::string err, d1, d2, d3;
    auto a = CreateKb(path, anna);
    ASSERT_TRUE(a->createDocument(TextDocument("Eins", "a"), d1, err)) << err;
    ASSERT_TRUE(a->createDocument(TextDocument("Zwei", "b"), d2, err)) << err;
    KnowledgeBaseTestAccess::exec(*a,
                                  "DELETE FROM personal_marks WHERE rowid = (SELECT max(rowid) FROM personal_marks)");
    ASSERT_TRUE(a->setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a->createDocument(TextDocument("Drei", "c"), d3, err)) << err;
    a.reset();
    a = Check(path, anna, "a removed mark's rowid taken again");
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "read " + d2 + " " + a->heads(d2).front()), rows.end());
}

}  // namespace
