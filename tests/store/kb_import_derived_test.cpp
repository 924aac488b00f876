// The derived rows an import writes at the end of each batch (taking the
// content of a head that arrived in the batch from the reading its
// validation made) equal those of a full rebuild from the stored revisions,
// whatever the size of the batches.
#include "tests/store/store_docs_support.h"

#include "store/kb_log_copier.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

// Imports the source's whole log in batches of `batch` records.
bool PullInBatches(KnowledgeBase& target, KnowledgeBase& source, size_t batch, KbImportStats& stats, std::string& err) {
    KbPartner partner;
    partner.replicaUuid = source.replicaUuid;
    partner.path = source.path;
    const std::vector<KbLogEntry> entries = source.logEntries(0);
    auto fetch = [&source](const std::string& blobId, const std::string& path, std::string& fetchErr) {
        return source.exportBlob(blobId, path, fetchErr);
    };
    for (size_t start = 0; start < entries.size(); start += batch) {
        const size_t end = std::min(entries.size(), start + batch);
        std::vector<KbRecordData> records;
        for (size_t i = start; i < end; ++i) {
            KbRecordData record;
            if (!source.exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) return false;
            records.push_back(std::move(record));
        }
        if (!target.importRecords(partner, records, entries[end - 1], fetch, stats, err)) return false;
    }
    return true;
}

// Every derived row that does not depend on the order documents were
// written in, and what searches find.
std::vector<std::string> Derived(KnowledgeBase& kb) {
    std::vector<std::string> out;
    for (const char* sql : {
             "SELECT document_uuid, revision_uuid, title, author, changed_at, deleted, conflict FROM documents"
             " ORDER BY 1",
             "SELECT document_uuid, revision_uuid FROM heads ORDER BY 1, 2",
             "SELECT document_uuid, path FROM document_tags ORDER BY 1, 2",
             "SELECT source_document, target_database, target_document FROM links ORDER BY 1, 2, 3",
             "SELECT document_uuid, name, name_key, position, type, text_value, number_value FROM field_values"
             " ORDER BY 1, 2, 4",
             "SELECT document_uuid, title, text FROM search_index ORDER BY 1",
             "SELECT folder_uuid, parent_folder, name FROM folders ORDER BY 1",
             "SELECT folder_uuid, document_uuid FROM folder_documents ORDER BY 1, 2",
             // Each live document's search row carries its list row's rowid.
             "SELECT count(*) FROM documents d WHERE d.deleted = 0 AND NOT EXISTS (SELECT 1 FROM search_index s"
             " WHERE s.rowid = d.rowid AND s.document_uuid = d.document_uuid)",
         }) {
        for (std::string& row : TestRows(kb, sql)) out.push_back(std::string(sql).substr(0, 40) + ": " + row);
    }
    for (const char* word : {"Tavri", "zweiter", "Stand", "offen", "gelöscht", "Anna", "Bert"})
        for (const std::string& title : Titles(kb.search(word)))
            out.push_back(std::string("search ") + word + ": " + title);
    return out;
}

// A document's derived rows come and go with its list row: the writer skips
// dropping rows of a document that has none.
long long RowsWithoutAListRow(KnowledgeBase& kb) {
    return QueryInt(TestDb(kb),
                    "SELECT (SELECT count(*) FROM heads x WHERE x.document_uuid NOT IN (SELECT document_uuid FROM"
                    " documents)) + (SELECT count(*) FROM document_tags x WHERE x.document_uuid NOT IN (SELECT"
                    " document_uuid FROM documents)) + (SELECT count(*) FROM links x WHERE x.source_document NOT IN"
                    " (SELECT document_uuid FROM documents)) + (SELECT count(*) FROM field_values x WHERE"
                    " x.document_uuid NOT IN (SELECT document_uuid FROM documents)) + (SELECT count(*) FROM"
                    " search_index x WHERE x.document_uuid NOT IN (SELECT document_uuid FROM documents))");
}

TEST(KbImportDerivedTest, RowsOfEachBatchEqualThoseOfAFullRebuild) {
    TempDir dir;
    const Identity anna = TestIdentity("Anna"), bert = TestIdentity("Bert");
    auto a = CreateKb(dir.file("a.kb"), anna, "Wissen");
    std::string err;
    auto b = KnowledgeBase::create(dir.file("b.kb"), "Kopie", bert, err, a->databaseUuid);
    ASSERT_TRUE(b) << err;
    auto create = [&](KnowledgeBase& kb, const KbdDocument& document) {
        std::string uuid;
        EXPECT_TRUE(kb.createDocument(document, uuid, err)) << err;
        return uuid;
    };
    auto save = [&](KnowledgeBase& kb, const std::string& document, const KbdDocument& content) {
        std::string revision;
        EXPECT_TRUE(kb.saveDocument(kb.heads(document).front(), content, revision, err)) << err;
    };

    // Several revisions of one document (old ones purged as saved), tags
    // given twice, a link, text and number fields; a deleted document; a
    // finally deleted one; and a document in conflict.
    KbdDocument first = TextDocument("Erster", "erster Stand");
    first.tags = {{"Projekt", "Tavri"}, {"Projekt", "Tavri"}, {"Ablage"}};
    const std::string one = create(*a, first);
    KbdDocument second = TextDocument("Erster", "zweiter Stand");
    second.tags = first.tags;
    SetText(second, "Status", "offen");
    second.fields.push_back(KbdField{"Menge", "number", {nlohmann::json(3.5), nlohmann::json(2)}, nlohmann::json()});
    AddLink(second, a->databaseUuid, one);
    save(*a, one, second);
    const std::string gone = create(*a, TextDocument("Weg", "wird gelöscht"));
    ASSERT_TRUE(a->deleteDocument(a->heads(gone).front(), err)) << err;
    const std::string purged = create(*a, TextDocument("Endgültig", "weg"));
    ASSERT_TRUE(a->deleteDocument(a->heads(purged).front(), err)) << err;
    int count = 0;
    ASSERT_TRUE(a->purgeDocuments({purged}, count, err)) << err;
    const std::string shared = create(*a, TextDocument("Geteilt", "Anfang"));
    KbImportStats ignored;
    ASSERT_TRUE(PullInBatches(*b, *a, 500, ignored, err)) << err;
    // Anna's head is the newer one but comes before Bert's in her log: the
    // last revision of a document in a batch need not be the one it shows.
    save(*b, shared, TextDocument("Geteilt", "von Bert"));
    WaitForTheNextMillisecond();
    save(*a, shared, TextDocument("Geteilt", "von Anna"));
    ASSERT_TRUE(PullInBatches(*a, *b, 500, ignored, err)) << err;
    ASSERT_EQ(a->heads(shared).size(), 2u);
    for (int i = 0; i < 5; ++i) create(*a, TextDocument("Notiz " + std::to_string(i), "Tavri"));

    // Filings and their removals, which a batch without a folder's revision
    // brings up to date pair by pair: a document filed on both sides, whose
    // removal on one side meets the other side's filing; one filed and taken
    // out again; one filed in a folder that is deleted afterwards, and again
    // in a folder the other side made.
    std::string top, inner, doomed, late;
    ASSERT_TRUE(a->createFolder("Oben", "", top, err)) << err;
    ASSERT_TRUE(a->createFolder("Innen", top, inner, err)) << err;
    ASSERT_TRUE(a->createFolder("Weg", "", doomed, err)) << err;
    const std::string both = create(*a, TextDocument("Beidseits", "abgelegt"));
    const std::string outAgain = create(*a, TextDocument("Wieder raus", "abgelegt"));
    ASSERT_TRUE(PullInBatches(*b, *a, 500, ignored, err)) << err;
    ASSERT_TRUE(b->addToFolder(inner, both, err)) << err;
    ASSERT_TRUE(b->createFolder("Spät", "", late, err)) << err;
    ASSERT_TRUE(a->addToFolder(inner, both, err)) << err;
    ASSERT_TRUE(a->addToFolder(doomed, one, err)) << err;
    ASSERT_TRUE(a->deleteFolder(doomed, err)) << err;
    ASSERT_TRUE(a->addToFolder(top, outAgain, err)) << err;
    ASSERT_TRUE(a->removeFromFolder(inner, both, err)) << err;
    ASSERT_TRUE(PullInBatches(*a, *b, 500, ignored, err)) << err;
    // The log ends in filings alone.
    ASSERT_TRUE(a->removeFromFolder(top, outAgain, err)) << err;
    ASSERT_TRUE(a->addToFolder(late, one, err)) << err;
    ASSERT_EQ(a->foldersOf(both), std::vector<std::string>{inner});
    ASSERT_TRUE(a->foldersOf(outAgain).empty());

    const std::vector<std::string> source = Derived(*a);
    EXPECT_EQ(RowsWithoutAListRow(*a), 0);
    EXPECT_EQ(RowsWithoutAListRow(*b), 0);
    for (size_t batch : {size_t(1), size_t(2), size_t(3), size_t(500)}) {
        auto target = KnowledgeBase::create(dir.file("t" + std::to_string(batch) + ".kb"), "Ziel", TestIdentity("Carl"),
                                            err, a->databaseUuid);
        ASSERT_TRUE(target) << err;
        KbImportStats stats;
        ASSERT_TRUE(PullInBatches(*target, *a, batch, stats, err)) << err;
        EXPECT_EQ(stats.rejected, 0) << batch;
        const std::vector<std::string> imported = Derived(*target);
        EXPECT_EQ(imported, source) << batch;
        EXPECT_EQ(RowsWithoutAListRow(*target), 0) << batch;
        ASSERT_TRUE(target->rebuildIndexes(err)) << err;
        EXPECT_EQ(Derived(*target), imported) << batch;
    }
}

// An import lets the write-ahead log grow further between checkpoints; the
// connection's own bound holds again afterwards, after a failed batch too.
TEST(KbImportDerivedTest, TheConnectionsCheckpointBoundHoldsAgainAfterEachImport) {
    TempDir dir;
    const Identity anna = TestIdentity("Anna");
    auto a = CreateKb(dir.file("a.kb"), anna, "Wissen");
    std::string err, document, revision;
    ASSERT_TRUE(a->createDocument(TextDocument("Eins", "Text"), document, err)) << err;
    ASSERT_TRUE(a->saveDocument(a->heads(document).front(), TextDocument("Eins", "mehr"), revision, err)) << err;
    auto target = KnowledgeBase::create(dir.file("t.kb"), "Ziel", anna, err, a->databaseUuid);
    ASSERT_TRUE(target) << err;
    const int bound = KbCheckpointBound(TestDb(*target));

    // The second revision without the first: its parent is missing.
    KbRecordData orphan;
    ASSERT_TRUE(a->exportRecord("rev", revision, orphan, err)) << err;
    KbImportStats stats;
    EXPECT_FALSE(target->importRecords(KbPartner(), {orphan}, KbLogEntry(), nullptr, stats, err));
    EXPECT_EQ(KbCheckpointBound(TestDb(*target)), bound);
    ASSERT_TRUE(PullInBatches(*target, *a, 2, stats, err)) << err;
    EXPECT_EQ(KbCheckpointBound(TestDb(*target)), bound);
}

// A statement still on its row when a batch commits keeps the connection
// reading, and the checkpoint that commit asks for copies nothing back: the
// write-ahead log of a long replication then grows without bound.
TEST(KbImportDerivedTest, EachBatchCommitsWithNothingLeftReading) {
    TempDir dir;
    const Identity anna = TestIdentity("Anna");
    auto a = CreateKb(dir.file("a.kb"), anna, "Wissen");
    std::string err, document, revision;
    ASSERT_TRUE(a->createDocument(TextDocument("Eins", "Text"), document, err)) << err;
    ASSERT_TRUE(a->saveDocument(a->heads(document).front(), TextDocument("Eins", "mehr"), revision, err)) << err;
    ASSERT_TRUE(a->createDocument(TextDocument("Zwei", "Text"), document, err)) << err;
    auto target = KnowledgeBase::create(dir.file("t.kb"), "Ziel", anna, err, a->databaseUuid);
    ASSERT_TRUE(target) << err;

    // In place of the automatic checkpoint: one at every commit, its outcome kept.
    std::vector<int> outcomes;
    sqlite3_wal_hook(
        TestDb(*target),
        [](void* kept, sqlite3* db, const char* name, int) {
            static_cast<std::vector<int>*>(kept)->push_back(
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
            return SQLITE_OK;
        },
        &outcomes);
    KbImportStats stats;
    ASSERT_TRUE(PullInBatches(*target, *a, 2, stats, err)) << err;
    sqlite3_wal_hook(TestDb(*target), nullptr, nullptr);
    ASSERT_FALSE(outcomes.empty());
    for (int outcome : outcomes) EXPECT_EQ(outcome, SQLITE_OK);
}

}  // namespace
