// The column upgrade and the conversion of the old logs of files written by
// older versions: repeatable, keeping the first log position of a record.
#include "store/stmt.h"
#include "tests/store/kb_fixture.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a file in the current form and runs the upgrade on it by hand, once as it
// is and once after tables and columns have been set back to the old form.
class SchemaUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb = CreateKb(dir.file("s.kb"), TestIdentity("Anna"));
        ASSERT_TRUE(kb);
    }
    // The table upgrade runs inside a transaction of the caller, so its steps take effect together
    // at the commit.
    void Upgrade() {
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::upgradeTables(*kb);
        t.commit();
    }
    // Leaves out the kinds that a new file already logs for its owner, key and name, so a test
    // sees only the records it put in.
    std::vector<std::string> Log() {
        return QueryColumn(TestDb(*kb),
                           "SELECT kind || ' ' || record_uuid FROM log WHERE kind NOT IN "
                           "('prof', 'ekey', 'kbnm') ORDER BY seq");
    }
    TempDir dir;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST_F(SchemaUpgradeTest, RunningTwiceAddsNothingTwice) {
    // The joined names catch a column added twice as well as a changed order.
    const std::string columns = QueryText(TestDb(*kb), "SELECT group_concat(name) FROM pragma_table_info('revisions')");
    const long long logRows = QueryInt(TestDb(*kb), "SELECT count(*) FROM log");
    Upgrade();
    Upgrade();
    EXPECT_EQ(QueryText(TestDb(*kb), "SELECT group_concat(name) FROM pragma_table_info('revisions')"), columns);
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM log"), logRows);
}

TEST_F(SchemaUpgradeTest, OldLogsBecomeTheRecordLog) {
    // A file as an older version left it: the old logs beside the records,
    // the signature columns not yet there.
    KnowledgeBaseTestAccess::exec(*kb, R"(
        CREATE TABLE changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, revision_uuid TEXT NOT NULL UNIQUE);
        CREATE TABLE folder_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, record_uuid TEXT NOT NULL UNIQUE);
        ALTER TABLE folder_entry_removals DROP COLUMN signature;
        INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, body) VALUES
          ('r1', 'd', 'a', 'x', '2020-01-02T00:00:00.000Z', '{}'),
          ('r2', 'd', 'a', 'x', '2020-01-03T00:00:00.000Z', '{}'),
          ('r3', 'd', 'a', 'x', '2020-01-01T00:00:00.000Z', '{}');
        INSERT INTO changes (revision_uuid) VALUES ('r2'), ('r1');
        INSERT INTO folder_revisions (revision_uuid, folder_uuid, name, author, replica_uuid, created_at) VALUES
          ('fr1', 'f', 'A', 'a', 'x', '2020-01-01T00:00:00.000Z'),
          ('fr2', 'f', 'B', 'a', 'x', '2020-01-02T00:00:00.000Z');
        INSERT INTO folder_entries (entry_uuid, folder_uuid, document_uuid, author, replica_uuid, created_at) VALUES
          ('e1', 'f', 'd', 'a', 'x', '2020-01-01T00:00:00.000Z'),
          ('e2', 'f', 'd', 'a', 'x', '2020-01-02T00:00:00.000Z');
        INSERT INTO folder_entry_removals (entry_uuid, author, replica_uuid, created_at) VALUES
          ('e1', 'a', 'x', '2020-01-03T00:00:00.000Z');
        INSERT INTO folder_changes (record_uuid) VALUES ('removed:e1'), ('fr2'), ('e2');
    )");
    Upgrade();
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasTable(*kb, "changes"));
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasTable(*kb, "folder_changes"));
    // The column was dropped above, so it can only be there because the upgrade added it again.
    EXPECT_TRUE(KnowledgeBaseTestAccess::hasColumn(*kb, "folder_entry_removals", "signature"));
    // Records named in an old log come first, in the order of that log, and those it lacks follow.
    // So r3 stands behind r2 and r1 although it is the oldest, and fr1 and e1 close the list. The
    // "removed:" prefix of the old folder log turns e1 into a "frem" entry, separate from its
    // "fent" one.
    EXPECT_EQ(Log(), (std::vector<std::string>{"rev r2", "rev r1", "rev r3", "frem e1", "frev fr2", "fent e2",
                                               "frev fr1", "fent e1"}));
    Upgrade();
    // Three revisions, two folder revisions, two entries and one removal make eight. The old logs
    // are gone after the first run, so the second must not log any of them again.
    EXPECT_EQ(Log().size(), 8u);
}

}  // namespace
