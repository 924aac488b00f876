// The bulk-write run: one transaction, its batches ending with the search
// index written out, the indexes it defers made again as they stood; a
// finished run is durable and closed, an abandoned one keeps nothing, and
// both leave the connection as they found it (a WAL file again).
#include "store/kb_bulk_write.h"

#include "core/files.h"
#include "store/kb_log_copier.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct BulkCase {
    const char* name;
    int written;
    bool finish;
    size_t kept;  // documents there after the run
};

TEST(KbBulkWriteTest, KeepsWhatItCommitted) {
    const BulkCase cases[] = {
        {"finished", 3, true, 3},
        {"abandoned after a full batch", 3, false, 0},
        {"abandoned in the first batch", 1, false, 0},
    };
    for (const BulkCase& c : cases) {
        DocsKb f;
        const int64_t cache = QueryInt(TestDb(*f.kb), "PRAGMA cache_size");
        {
            KbBulkWrite bulk(*f.kb);
            EXPECT_EQ(QueryInt(TestDb(*f.kb), "PRAGMA synchronous"), 0) << c.name;
            // The journal of a batch in a file of its own, not in memory.
            EXPECT_EQ(TestRows(*f.kb, "PRAGMA journal_mode"), std::vector<std::string>{"truncate|"}) << c.name;
            bulk.beginBatches(2);
            for (int i = 0; i < c.written; ++i) {
                f.create(TextDocument("Nummer " + std::to_string(i)));
                bulk.written();
            }
            if (c.finish) bulk.finish();
        }
        EXPECT_TRUE(f.kb->outsideTransaction()) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*f.kb), "PRAGMA synchronous"), 2) << c.name << ": FULL again";
        EXPECT_EQ(TestRows(*f.kb, "PRAGMA journal_mode"), std::vector<std::string>{"wal|"}) << c.name;
        EXPECT_FALSE(Utf8EntryExists(f.path + "-journal")) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*f.kb), "PRAGMA cache_size"), cache) << c.name;
        EXPECT_EQ(KbCheckpointBound(TestDb(*f.kb)), KbLogCopier::kDefaultBound) << c.name;
        EXPECT_EQ(f.kb->documents(KnowledgeBase::View::All).size(), c.kept) << c.name;
    }
}

// Each batch leaves the search index as a commit of its own would: what
// the index holds is written out as one segment per batch (the writes here
// take no savepoint of their own, as an import's documents take none).
TEST(KbBulkWriteTest, BatchEndsWithTheSearchIndexWrittenOut) {
    DocsKb f;
    {
        KbBulkWrite bulk(*f.kb);
        bulk.beginBatches(2);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(
                sqlite3_exec(TestDb(*f.kb),
                             ("INSERT INTO search_index (document_uuid, title, text) VALUES ('d', 'Titel', 'Wort" +
                              std::to_string(i) + "')")
                                 .c_str(),
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
            bulk.written();
        }
        bulk.finish();
    }
    // Two full batches and the rest, written out at the run's commit.
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(DISTINCT segid) FROM search_index_idx"), 3);
}

}  // namespace

namespace {

// A folder made by the run is one createFolder would make: the same checks
// in the same order with the same messages (its siblings known to the run,
// not asked of the table), the same record, and at the end the rows the
// whole derivation gives.
TEST(KbBulkWriteTest, FoldersAsCreateFolderMakesThem) {
    struct Step {
        std::string name;
        int parent;  // index of an earlier step's folder, -1: top level, -2: a folder that does not exist
    };
    const Step steps[] = {
        {"Projekte", -1},
        {"  Archiv \t\r\n", -1},
        {"2024", 0},
        {"projekte", -1},
        {"PROJEKTE", 1},
        {" \t ", -1},
        {"a/b", 0},
        {std::string(201, 'x'), -1},
        {std::string(200, 'x'), -1},
        {"Neu", -2},
        {"Ärger", 2},
        {"ärger", 2},
        {"2024", 0},
        {"Archiv", 1},
    };
    DocsKb one, bulk;
    std::vector<std::string> oneIds, bulkIds;
    std::vector<std::string> oneResults, bulkResults;
    auto parentOf = [](const std::vector<std::string>& ids, int parent) {
        return parent == -1 ? std::string() : parent == -2 ? "0d7e6b1a-5f36-4c51-9a4b-3c3f000000ff" : ids[parent];
    };
    for (const Step& step : steps) {
        std::string uuid, err;
        const bool ok = one.kb->createFolder(step.name, parentOf(oneIds, step.parent), uuid, err);
        oneIds.push_back(ok ? uuid : "-");
        oneResults.push_back(ok ? "angelegt" : err);
    }
    {
        KbBulkWrite run(*bulk.kb);
        run.beginBatches(1000);
        for (const Step& step : steps) {
            try {
                bulkIds.push_back(run.createFolder(step.name, parentOf(bulkIds, step.parent)));
                bulkResults.push_back("angelegt");
            } catch (const std::exception& e) {
                bulkIds.push_back("-");
                bulkResults.push_back(e.what());
            }
        }
        run.finish();
    }
    EXPECT_EQ(bulkResults, oneResults);
    // The same tree, by names (the uuids are new in each).
    auto shape = [](KnowledgeBase& kb) {
        std::map<std::string, std::string> names;
        for (const KbFolder& f : kb.folders()) names[f.uuid] = f.name;
        std::multiset<std::string> out;
        for (const KbFolder& f : kb.folders()) out.insert((f.parent.empty() ? "" : names[f.parent]) + "/" + f.name);
        return out;
    };
    EXPECT_EQ(shape(*bulk.kb), shape(*one.kb));
    EXPECT_EQ(QueryInt(TestDb(*bulk.kb), "SELECT count(*) FROM folder_revisions"),
              QueryInt(TestDb(*one.kb), "SELECT count(*) FROM folder_revisions"));
    EXPECT_EQ(QueryInt(TestDb(*bulk.kb), "SELECT count(*) FROM log WHERE kind = 'frev'"),
              QueryInt(TestDb(*bulk.kb), "SELECT count(*) FROM folder_revisions"));
}

}  // namespace

namespace {

// Every statement that ran while a run lasts, with the tables and indexes
// it would step through whole if planned now (by EXPLAIN QUERY PLAN: a scan
// of a table that is still empty takes no step, but is one all the same).
class ScanWatch {
public:
    explicit ScanWatch(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &ScanWatch::seen, this); }
    ~ScanWatch() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    ScanWatch(const ScanWatch&) = delete;
    ScanWatch& operator=(const ScanWatch&) = delete;

    std::set<std::string> scans() {
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        std::set<std::string> out;
        for (const std::string& sql : statements_) {
            sqlite3_stmt* plan = nullptr;
            if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) != SQLITE_OK) {
                out.insert("unplanned: " + sql);
                continue;
            }
            while (sqlite3_step(plan) == SQLITE_ROW) {
                const std::string step = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
                if (step.rfind("SCAN ", 0) == 0 && step != "SCAN CONSTANT ROW") out.insert(sql + ": " + step);
            }
            sqlite3_finalize(plan);
        }
        return out;
    }

private:
    static int seen(unsigned, void* context, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql) static_cast<ScanWatch*>(context)->statements_.insert(sql);
        return 0;
    }
    sqlite3* db_;
    std::set<std::string> statements_;
};

// The schema as the file lists it, in its order.
std::vector<std::string> Schema(KnowledgeBase& kb) {
    return TestRows(kb, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
}

struct DeferCase {
    const char* name;
    bool heldDocument;  // a document with tags and a field before the run
    bool sealed;        // one of the run's documents sealed for its owner
    bool finish;
    size_t deferred;  // indexes gone while the run lasts
};

// A run that defers the indexes leaves the file as one that keeps them:
// the schema the same, row for row in the same order, every index holding
// its table's rows. No statement of the run is planned as a scan that is
// not one with the indexes there (a sealed document and its image are
// stored by importDocument, folders without prepared records by
// insertFolderRevision). Tables with rows keep their indexes; an abandoned
// run leaves the file as it was.
TEST(KbBulkWriteTest, DeferredIndexesLeaveTheFileAsKeptOnes) {
    const DeferCase cases[] = {
        {"new documents in new folders", false, false, true, 9},
        {"a sealed document among them", false, true, true, 9},
        {"a file that holds a document", true, false, true, 4},
        {"abandoned", false, false, false, 9},
    };
    for (const DeferCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> scansKept;
        for (const bool defer : {false, true}) {
            DocsKb f;
            const std::string image = f.blob("Bild");  // as an import stores its blobs first
            if (c.heldDocument) {
                KbdDocument held = TextDocument("Alt", "schon da");
                held.tags = {{"Projekte", "Alt"}};
                SetText(held, "Status", "fertig");
                f.create(held);
            }
            const std::vector<std::string> before = Schema(*f.kb);
            const size_t documentsBefore = f.kb->documents(KnowledgeBase::View::All).size();
            {
                KbBulkWrite bulk(*f.kb);
                bulk.beginBatches(2);
                if (defer) bulk.deferIndexes();
                EXPECT_EQ(before.size() - Schema(*f.kb).size(), defer ? c.deferred : 0u);
                ScanWatch watch(TestDb(*f.kb));
                const std::string top = bulk.createFolder("Projekte", "");
                const std::string below = bulk.createFolder("2024", top);
                std::vector<KnowledgeBase::ImportedDocument> documents;
                for (int i = 0; i < 6; ++i) {
                    char uuid[40];
                    snprintf(uuid, sizeof uuid, "%08x-2222-4222-8222-222222222222", i + 1);
                    KbdDocument document = TextDocument("Nummer " + std::to_string(i), "Text");
                    document.tags = {{"Projekte", std::to_string(i % 2)}};
                    SetText(document, "Status", i % 2 ? "offen" : "fertig");
                    if (i > 0) AddLink(document, f.kb->databaseUuid, documents.back().uuid);
                    if (c.sealed && i == 3) {
                        AddImage(document, image);
                        document.recipients = {f.owner.identity};
                    }
                    std::vector<std::string> folders = {i % 3 ? below : top};
                    if (i == 4) folders.push_back(top);
                    documents.push_back({uuid, document, "2024-03-01T10:00:00.000Z", folders});
                }
                size_t failed = 0;
                std::string err;
                ASSERT_TRUE(f.kb->importDocuments(
                    documents, [&](size_t) { bulk.written(); }, failed, err))
                    << err;
                // Planned while the indexes are still gone.
                const std::set<std::string> scans = watch.scans();
                if (defer)
                    EXPECT_EQ(scans, scansKept);
                else
                    scansKept = scans;
                if (c.finish) bulk.finish();
            }
            EXPECT_EQ(Schema(*f.kb), before);
            EXPECT_EQ(TestRows(*f.kb, "PRAGMA integrity_check"), std::vector<std::string>{"ok|"});
            EXPECT_EQ(f.kb->documents(KnowledgeBase::View::All).size(), documentsBefore + (c.finish ? 6 : 0));
        }
    }
}

}  // namespace
