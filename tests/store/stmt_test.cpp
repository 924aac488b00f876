// Statements, transactions and the connection-level helpers: errors name the
// statement, a transaction without commit leaves nothing behind, and bytes
// come back exactly as stored.
#include "store/stmt.h"
#include "tests/store/kb_fixture.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

class StmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        id = TestIdentity("Anna");
        kb = CreateKb(dir.file("t.kb"), id);
        ASSERT_TRUE(kb);
        KnowledgeBaseTestAccess::exec(*kb, "CREATE TABLE t (a TEXT, Mixed INTEGER)");
    }
    TempDir dir;
    Identity id;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST_F(StmtTest, FailedStatementsNameTheirText) {
    const std::string bad = "SELEC 1 FROM t";
    try {
        Stmt s(TestDb(*kb), bad);
        FAIL() << "prepared";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite (" + bad + "): near \"SELEC\": syntax error");
    }
    // A step failure names the statement too.
    KnowledgeBaseTestAccess::exec(*kb, "CREATE TABLE u (x TEXT NOT NULL)");
    Stmt insert(TestDb(*kb), "INSERT INTO u (x) VALUES (NULL)");
    try {
        insert.run();
        FAIL() << "inserted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite (INSERT INTO u (x) VALUES (NULL)): NOT NULL constraint failed: u.x");
    }
    try {
        KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('x'); SELEC 2;");
        FAIL() << "exec";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite: near \"SELEC\": syntax error");
    }
    // The statements before the failing one stay applied.
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM t"), 1);
}

TEST_F(StmtTest, TextWithoutStatementRunsAsNothing) {
    Stmt s(TestDb(*kb), "  -- nur ein Kommentar");
    EXPECT_FALSE(s.step());
    s.run();
}

TEST_F(StmtTest, TransactionRollsBackUnlessCommitted) {
    {
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('gone')");
    }
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM t"), 0);
    try {
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('gone too')");
        throw std::runtime_error("Abbruch");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM t"), 0);
    {
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('kept')");
        t.commit();
        EXPECT_TRUE(t.committed);
    }
    EXPECT_EQ(QueryText(TestDb(*kb), "SELECT a FROM t"), "kept");
}

// Inside a batch the caller began, a transaction is a part of it: one that
// fails is undone alone, the others wait for the batch's commit or rollback.
TEST_F(StmtTest, TransactionInsideABatchIsAPartOfIt) {
    for (const char* end : {"COMMIT", "ROLLBACK"}) {
        KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM t");
        KnowledgeBaseTestAccess::exec(*kb, "BEGIN IMMEDIATE");
        {
            Transaction t(TestDb(*kb));
            KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('eins')");
            t.commit();
        }
        {
            Transaction t(TestDb(*kb));
            KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('zurück')");
        }
        {
            Transaction t(TestDb(*kb));
            KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a) VALUES ('zwei')");
            t.commit();
        }
        EXPECT_FALSE(sqlite3_get_autocommit(TestDb(*kb))) << end;  // still the caller's batch
        KnowledgeBaseTestAccess::exec(*kb, end);
        EXPECT_EQ(QueryText(TestDb(*kb), "SELECT group_concat(a, ',') FROM t"),
                  std::string(end) == "COMMIT" ? "eins,zwei" : "")
            << end;
    }
}

TEST_F(StmtTest, TablesAndColumnsAreFoundExactly) {
    EXPECT_TRUE(KnowledgeBaseTestAccess::hasTable(*kb, "t"));
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasTable(*kb, "T"));
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasTable(*kb, "revisions_document"));  // an index, not a table
    EXPECT_TRUE(KnowledgeBaseTestAccess::hasColumn(*kb, "t", "Mixed"));
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasColumn(*kb, "t", "mixed"));
    EXPECT_FALSE(KnowledgeBaseTestAccess::hasColumn(*kb, "t", "b"));
}

TEST_F(StmtTest, TextAndBytesKeepEmbeddedNulAndNullReadsEmpty) {
    const std::string bytes("a\0b", 3);
    KnowledgeBaseTestAccess::exec(*kb, "CREATE TABLE v (t TEXT, b BLOB)");
    Stmt insert(TestDb(*kb), "INSERT INTO v (t, b) VALUES (?, ?)");
    insert.bindText(1, bytes);
    insert.bindBlob(2, bytes);
    insert.run();
    insert.reset();
    insert.bindNull(1);
    insert.bindNull(2);
    insert.run();

    Stmt read(TestDb(*kb), "SELECT t, b FROM v ORDER BY rowid");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.text(0), bytes);
    EXPECT_EQ(read.blob(1), bytes);
    ASSERT_TRUE(read.step());
    EXPECT_TRUE(read.isNull(0));
    EXPECT_EQ(read.text(0), "");
    EXPECT_EQ(read.blob(1), "");
    EXPECT_FALSE(read.step());
}

// A knowledge base's connection reuses its statements: a reused statement
// must come back as a new one would (no bindings, no read transaction), and
// a nested use of the same text must not disturb the outer one.
TEST_F(StmtTest, ReusedStatementsBehaveAsNewOnes) {
    KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO t (a, Mixed) VALUES ('x', 1), ('y', 2), ('z', 3)");
    const char* const all = "SELECT Mixed FROM t ORDER BY Mixed";
    sqlite3_stmt* first = nullptr;
    {
        Stmt s(TestDb(*kb), all);
        first = s.stmt;
        ASSERT_TRUE(s.step());  // left with rows still to read
    }
    // Handed back reset: nothing holds the file, so VACUUM can run.
    EXPECT_NO_THROW(KnowledgeBaseTestAccess::exec(*kb, "VACUUM"));

    std::vector<int64_t> outer, inner;
    {
        Stmt s(TestDb(*kb), all);
        EXPECT_EQ(s.stmt, first);
        while (s.step()) {
            outer.push_back(s.int64(0));
            Stmt nested(TestDb(*kb), all);
            EXPECT_NE(nested.stmt, s.stmt);
            while (nested.step()) inner.push_back(nested.int64(0));
        }
    }
    EXPECT_EQ(outer, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(inner.size(), 9u);

    {
        Stmt bound(TestDb(*kb), "SELECT ?");
        bound.bindText(1, "alt");
        ASSERT_TRUE(bound.step());
    }
    Stmt again(TestDb(*kb), "SELECT ?");
    ASSERT_TRUE(again.step());
    EXPECT_TRUE(again.isNull(0));
}

}  // namespace
