// The bulk-write run: batches commit at their size, a finished run is
// durable and closed, an abandoned one keeps only its committed batches and
// leaves the connection as it found it.
#include "store/kb_bulk_write.h"

#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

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
        {"abandoned after a full batch", 3, false, 2},
        {"abandoned in the first batch", 1, false, 0},
    };
    for (const BulkCase& c : cases) {
        DocsKb f;
        {
            KbBulkWrite bulk(*f.kb);
            EXPECT_EQ(QueryInt(TestDb(*f.kb), "PRAGMA synchronous"), 0) << c.name;
            bulk.beginBatches(2);
            for (int i = 0; i < c.written; ++i) {
                f.create(TextDocument("Nummer " + std::to_string(i)));
                bulk.written();
            }
            if (c.finish) bulk.finish();
        }
        EXPECT_TRUE(f.kb->outsideTransaction()) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*f.kb), "PRAGMA synchronous"), 2) << c.name << ": FULL again";
        EXPECT_EQ(f.kb->documents(KnowledgeBase::View::All).size(), c.kept) << c.name;
    }
}

}  // namespace
