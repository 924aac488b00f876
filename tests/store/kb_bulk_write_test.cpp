// The bulk-write run: one transaction, its batches ending with the search
// index written out; a finished run is durable and closed, an abandoned one
// keeps nothing, and both leave the connection as they found it (a WAL file
// again).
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
