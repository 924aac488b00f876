// I/O errors under the store's writes of whole files: creating and copying
// knowledge bases, and the writes of opening; and what replacing a file by
// a re-keyed copy keeps. Each failure point leaves the old file or the new
// one, never a file that does not open.
#include "store/stmt.h"
#include "tests/store/kb_faults_fixture.h"
#include "tests/store/kb_test_access.h"

#include <sys/stat.h>

namespace {

// Encrypting, decrypting and re-keying replace the file by a copy: the copy
// keeps the file's permission bits, and while another connection has the file
// open nothing is replaced (its writes would go to the old file and be lost).
TEST_F(KbIoFaults, ReplacingTheFileKeepsItsModeAndNeedsTheOnlyConnection) {
    auto kb = CreateKb(base(), anna, "Wissen");
    ASSERT_TRUE(kb);
    ASSERT_EQ(::chmod(base().c_str(), 0600), 0);
    std::string err;
    ASSERT_TRUE(kb->setEncrypted(true, err)) << err;
    struct stat st;
    ASSERT_EQ(::stat(base().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(kb->setEncrypted(false, err)) << err;
    ASSERT_EQ(::stat(base().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto other = OpenKb(base(), anna);
    ASSERT_TRUE(other);
    sqlite3_busy_timeout(TestDb(*kb), 50);
    err.clear();
    EXPECT_FALSE(kb->setEncrypted(true, err));
    EXPECT_NE(err.find("Nicht verschlüsselt: "), std::string::npos) << err;
    EXPECT_FALSE(KnowledgeBase::isEncryptedFile(base()));
    EXPECT_FALSE(Utf8FileExists(base() + ".neu"));
    std::string uuid;
    EXPECT_TRUE(other->createDocument(TextDocument("Von der anderen", "Text"), uuid, err)) << err;
    EXPECT_TRUE(kb->createDocument(TextDocument("Von dieser", "Text"), uuid, err)) << err;
    other.reset();
    kb.reset();
    auto reopened = OpenKb(base(), anna);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->documents(KnowledgeBase::View::All).size(), 2u);
    EXPECT_TRUE(KbConsistencyProblems(*reopened).empty());
}

// Operations that make a file: each failure point leaves either a whole,
// sound knowledge base or nothing at the target, and the same call succeeds
// once I/O works again.
TEST_F(KbIoFaults, MadeFilesAreWholeOrAbsent) {
    const std::string source = dir.file("quelle.kb");
    {
        auto kb = CreateKb(source, anna, "Quelle");
        ASSERT_TRUE(kb);
        std::string err, uuid;
        ASSERT_TRUE(kb->createDocument(TextDocument("Inhalt", "Etwas Text"), uuid, err)) << err;
    }
    const std::string target = dir.file("ziel.kb");
    struct FileCase {
        const char* name;
        std::function<bool(std::string&)> make;
        std::string expectedName;
        size_t budget;
    };
    // Every point of a plain file's making is much alike: fewer suffice.
    constexpr size_t kMadePoints = 12;
    const FileCase cases[] = {
        {"create", [&](std::string& err) { return KnowledgeBase::create(target, "Neu", anna, err) != nullptr; }, "Neu",
         kMadePoints},
        {"create encrypted",
         [&](std::string& err) { return KnowledgeBase::create(target, "Neu", anna, err, "", true) != nullptr; }, "Neu",
         kKeyedPoints},
        {"copy as a further replica", [&](std::string& err) { return KnowledgeBase::copyFile(source, target, err); },
         "Quelle", kMadePoints},
        {"copy as a new knowledge base",
         [&](std::string& err) {
             return KnowledgeBase::copyAsNew(source, target, "Kopie", bert, err, KnowledgeBase::Encryption::Keep);
         },
         "Kopie", kMadePoints},
        {"copy as a new encrypted knowledge base",
         [&](std::string& err) {
             return KnowledgeBase::copyAsNew(source, target, "Kopie", anna, err, KnowledgeBase::Encryption::Encrypted);
         },
         "Kopie", kKeyedPoints},
    };
    auto removeTarget = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Utf8Remove(target + suffix);
    };
    auto noTarget = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".neu"})
            if (Utf8FileExists(target + suffix)) return false;
        return true;
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        removeTarget();
        sqlite_faults::Count();
        ASSERT_TRUE(c.make(err)) << err;
        const long n = sqlite_faults::Counted();
        for (const Mode& mode : {kOneError, kDiskFull}) {
            for (long point : Points(n, 7, c.budget)) {
                SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(point) + " of " + std::to_string(n));
                removeTarget();
                sqlite_faults::Arm(point, mode.sticky, sqlite_faults::kAll, mode.writeError);
                err.clear();
                const bool ok = c.make(err);
                sqlite_faults::Disarm();
                if (!ok) {
                    EXPECT_FALSE(err.empty());
                    EXPECT_TRUE(noTarget()) << "a failed " << c.name << " left a file: " << err;
                    removeTarget();
                    ASSERT_TRUE(c.make(err)) << err;
                }
                auto made = KnowledgeBase::open(target, anna, err);
                ASSERT_TRUE(made) << err;
                EXPECT_EQ(made->name, c.expectedName);
                const std::vector<std::string> problems = KbConsistencyProblems(*made);
                EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Opening writes too when the local rows are behind (the personal marks, the
// search index, the log order): a failure there refuses the file or not, and
// leaves it as it was.
TEST_F(KbIoFaults, OpeningLeavesTheFileAsItWas) {
    {
        auto kb = CreateKb(base(), anna, "Wissen", true);
        ASSERT_TRUE(kb);
        std::string err, uuid;
        ASSERT_TRUE(kb->createDocument(TextDocument("Inhalt", "Etwas Text"), uuid, err)) << err;
        ASSERT_TRUE(kb->setFavorite(uuid, true, err)) << err;
        KnowledgeBaseTestAccess::exec(*kb,
                                      "DELETE FROM local_state; DELETE FROM read_marks;"
                                      " DELETE FROM local_settings WHERE key = 'search_index';");
    }
    const std::string pristine = ReadFileBytes(base());
    std::string before;
    long n = 0;
    {
        restoreWork(pristine);
        sqlite_faults::Count();
        auto kb = OpenKb(work(), anna);
        n = sqlite_faults::Counted();
        ASSERT_TRUE(kb);
        before = Observe(*kb);
    }
    ASSERT_GT(n, 0);
    for (const Mode& mode : {kOneError, kDiskFull}) {
        for (long point : Points(n, 11, kKeyedPoints)) {
            SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(point) + " of " + std::to_string(n));
            restoreWork(pristine);
            std::string err;
            sqlite_faults::Arm(point, mode.sticky, sqlite_faults::kAll, mode.writeError);
            {
                auto kb = KnowledgeBase::open(work(), anna, err);
                sqlite_faults::Disarm();
                if (!kb) {
                    EXPECT_FALSE(err.empty());
                }
            }
            auto kb = OpenKb(work(), anna);
            ASSERT_TRUE(kb) << err;
            const std::vector<std::string> problems = KbConsistencyProblems(*kb);
            EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
            EXPECT_EQ(Observe(*kb), before);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
