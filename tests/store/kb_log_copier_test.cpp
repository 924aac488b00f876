// The write-ahead log copied back off the writer's path: the copier's pass
// while the writer goes on committing, the writer's own copy beyond the hard
// bound when the copier falls behind, an encrypted file's copier, and the
// close that leaves the file whole and the log gone.
#include "tests/store/kb_fixture.h"

#include "core/files.h"
#include "store/kb_internal.h"
#include "store/kb_log_copier.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

long long FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Rows of the scratch table as the file alone holds them, the log left out.
long long RowsInTheFileAlone(const std::string& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    SqliteConnection c(raw);
    Stmt s(c.get(), "SELECT count(*) FROM scratch");
    return s.step() ? s.int64(0) : -1;
}

class KbLogCopierTest : public ::testing::Test {
protected:
    void SetUp() override { make(false); }

    void make(bool encrypt) {
        kb.reset();
        path = dir.file("log" + std::to_string(++made) + ".kb");
        identity = encrypt ? ProtectedIdentity("Kopie") : TestIdentity("Kopie");
        kb = CreateKb(path, identity, "Log", encrypt);
        ASSERT_TRUE(kb);
        db = KnowledgeBaseTestAccess::db(*kb);
        copier = KbLogCopier::of(db);
        ASSERT_NE(copier, nullptr);
        KnowledgeBaseTestAccess::exec(*kb, "CREATE TABLE scratch (x BLOB)");
    }

    // One transaction of its own per row: a page or two of the log each.
    void commitRows(int n) {
        for (int i = 0; i < n; ++i) KnowledgeBaseTestAccess::exec(*kb, "INSERT INTO scratch VALUES (randomblob(3000))");
    }

    TempDir dir;
    int made = 0;
    std::string path;
    Identity identity;
    std::unique_ptr<KnowledgeBase> kb;
    sqlite3* db = nullptr;
    KbLogCopier* copier = nullptr;
};

TEST_F(KbLogCopierTest, CopiesTheLogBackWhileTheWriterGoesOn) {
    std::mutex m;
    std::condition_variable cv;
    bool passStarted = false, writerWentOn = false;
    copier->beforePass = [&] {
        std::unique_lock<std::mutex> lock(m);
        passStarted = true;
        cv.notify_all();
        // Held until the writer has committed more: a writer that had to
        // wait for the pass would never get there.
        // (The time-out only ends such a test instead of hanging it.)
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return writerWentOn; });
    };
    copier->setBound(400);  // the copier starts at 100 pages
    int committed = 0;
    for (;;) {
        commitRows(1);
        ++committed;
        std::lock_guard<std::mutex> lock(m);
        if (passStarted) break;
        ASSERT_LT(committed, 400) << "the copier never started";
    }
    const int beforeThePass = committed;
    commitRows(5);
    {
        std::lock_guard<std::mutex> lock(m);
        writerWentOn = true;
    }
    cv.notify_all();
    copier->waitIdle();

    const KbLogCopier::Counts counts = copier->counts();
    EXPECT_GE(counts.passes, 1);
    EXPECT_GT(counts.copiedFrames, 0);
    EXPECT_EQ(counts.writerCopies, 0);
    // The pass copied at least what was committed when it was asked for,
    // and perhaps what came while it waited.
    const long long inTheFile = RowsInTheFileAlone(path);
    EXPECT_GE(inTheFile, beforeThePass);
    EXPECT_LE(inTheFile, beforeThePass + 5);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM scratch"), beforeThePass + 5);
}

TEST_F(KbLogCopierTest, TheWriterCopiesBackItselfWhenTheCopierFallsBehind) {
    copier->beforePass = [] { return false; };  // every pass skipped
    const int bound = 60;
    copier->setBound(bound);
    // The log file never shrinks: what making the knowledge base wrote goes.
    KnowledgeBaseTestAccess::exec(*kb, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(FileSize(path + "-wal"), 0);
    commitRows(300);

    EXPECT_GT(copier->counts().writerCopies, 0);
    EXPECT_EQ(copier->counts().copiedFrames, 0);
    // The log starts over once copied back, so it never grew far past the
    // bound: a commit here writes a few pages.
    const long long frame = 24 + QueryInt(db, "PRAGMA page_size");
    EXPECT_LE(FileSize(path + "-wal"), 32 + (bound + 8) * frame);
    EXPECT_GT(RowsInTheFileAlone(path), 300 - bound);
}

TEST_F(KbLogCopierTest, AnEncryptedFilesCopierOpensItWithItsKey) {
    make(true);
    copier->setBound(400);  // a pass at 100 pages, the writer's own copy far off
    commitRows(60);
    copier->waitIdle();
    // A pass counts only when its connection opened and copied.
    EXPECT_GE(copier->counts().passes, 1);
    EXPECT_EQ(copier->counts().writerCopies, 0);
}

TEST_F(KbLogCopierTest, TheCloseLeavesTheFileWholeAndTheLogGone) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        make(encrypt);
        copier->setBound(40);
        commitRows(120);
        kb.reset();  // with a pass perhaps under way
        EXPECT_FALSE(Utf8EntryExists(path + "-wal"));
        if (!encrypt) {
            EXPECT_EQ(RowsInTheFileAlone(path), 120);
        }
        kb = OpenKb(path, identity);
        ASSERT_TRUE(kb);
        EXPECT_EQ(QueryInt(KnowledgeBaseTestAccess::db(*kb), "SELECT count(*) FROM scratch"), 120);
    }
}

}  // namespace
