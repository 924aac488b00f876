// The frame of the I/O fault tests of the store: every write, sync and
// truncation SQLite makes while an operation runs is made to fail in turn
// (once, or from there on like a full disk, also with a cache so small that
// pages spill in the middle of the work). Each time the operation reports a
// German reason or succeeds, the same connection works on, and the file
// opens sound, with the operation fully done or not at all.
#pragma once

#include "tests/store/store_docs_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/support/sqlite_faults.h"

#include "core/files.h"
#include "core/sha256.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>

// How many failure points an operation is tried at. Operations on encrypted
// files pay a key derivation for every connection, so they get fewer.
// TAVRI_FAULT_POINTS asks for that many everywhere (0: every one).
inline constexpr size_t kPoints = 24;
inline constexpr size_t kKeyedPoints = 5;
inline constexpr size_t kEveryPoint = 0;

// The failure points to try out of 1..n: all when the budget allows, else
// the first and last two and a seeded spread between them.
inline std::vector<long> Points(long n, uint32_t seed, size_t budget) {
    if (const char* text = std::getenv("TAVRI_FAULT_POINTS"))
        budget = budget == kEveryPoint ? kEveryPoint : static_cast<size_t>(std::strtoul(text, nullptr, 10));
    std::vector<long> all;
    for (long i = 1; i <= n; ++i) all.push_back(i);
    if (budget == kEveryPoint || all.size() <= std::max<size_t>(budget, 4)) return all;
    budget = std::max<size_t>(budget, 4);
    std::vector<long> picked = {1, 2, n - 1, n};
    std::vector<long> middle(all.begin() + 2, all.end() - 2);
    std::mt19937 random(seed);
    std::shuffle(middle.begin(), middle.end(), random);
    middle.resize(budget - picked.size());
    picked.insert(picked.end(), middle.begin(), middle.end());
    std::sort(picked.begin(), picked.end());
    return picked;
}

struct Mode {
    const char* name;
    bool sticky;
    int writeError;
    bool smallCache;  // pages spill to the WAL while the operation still runs
};

inline const Mode kOneError = {"one I/O error", false, SQLITE_IOERR_WRITE, false};
inline const Mode kDiskFull = {"disk full from here on", true, SQLITE_FULL, false};
inline const Mode kSpilling = {"one I/O error, spilling cache", false, SQLITE_IOERR_WRITE, true};
inline const std::vector<Mode> kModes = {kOneError, kDiskFull, kSpilling};

// What a user can see of a knowledge base, as text: equal texts, equal
// knowledge bases for this test.
inline std::string Observe(KnowledgeBase& kb) {
    std::ostringstream out;
    out << "name " << kb.name << "\nencrypted " << kb.encrypted << " file " << KnowledgeBase::isEncryptedFile(kb.path)
        << " key " << Sha256::hex(KnowledgeBaseTestAccess::databaseKey(kb)).substr(0, 12) << "\n";
    std::vector<KbDocumentInfo> rows = kb.documents(KnowledgeBase::View::All);
    for (const KbDocumentInfo& row : kb.documents(KnowledgeBase::View::Trash)) rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](const KbDocumentInfo& a, const KbDocumentInfo& b) { return a.title < b.title; });
    for (const KbDocumentInfo& row : rows) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        out << "doc " << row.title << " deleted " << row.deleted << " conflict " << row.conflict << " ";
        // Bodies by their hash: a failure message stays readable.
        out << (kb.loadDocument(row.uuid, document, info, err) ? Sha256::hex(KbdWrite(document)).substr(0, 16)
                                                               : "unreadable: " + err)
            << "\n";
    }
    std::map<std::string, std::string> folderNames;
    for (const KbFolder& folder : kb.folders()) folderNames[folder.uuid] = folder.name;
    std::vector<std::string> folders;
    for (const KbFolder& folder : kb.folders()) {
        std::string line = "folder " + folderNames[folder.parent] + "/" + folder.name + ":";
        for (const std::string& title : Titles(kb.documentsInFolder(folder.uuid))) line += " " + title;
        folders.push_back(line);
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& line : folders) out << line << "\n";
    for (const KbPartner& partner : kb.partners())
        out << "partner " << partner.replicaUuid << " " << partner.cursorSeq << " " << partner.cursorRecord << "\n";
    out << "log " << kb.logEntries(0).size() << "\n";
    try {
        out << "blobs " << QueryInt(TestDb(kb), "SELECT count(*) FROM blobs") << "\n";
    } catch (const std::exception& e) {
        out << "blobs unreadable: " << e.what() << "\n";
    }
    return out.str();
}

inline std::string PngBytes(const std::string& seed) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + seed + std::string(3000, 'p');
}

class KbIoFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sqlite_faults::Install());
        DbKeysClear();
        anna = ProtectedIdentity("Anna");
        bert = ProtectedIdentity("Bert");
    }
    void TearDown() override {
        sqlite_faults::Disarm();
        DbKeysClear();
    }

    std::string base() const { return dir.file("base.kb"); }
    std::string work() const { return dir.file("work.kb"); }

    void restoreWork(const std::string& bytes) {
        removeWork();
        WriteFileBytes(work(), bytes);
    }
    void removeWork() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Utf8Remove(work() + suffix);
    }

    // The operation on an open knowledge base, each failure point in turn.
    // After a failure, the same call on the same connection with I/O working
    // again must succeed. `make` creates the base file (default: a new
    // knowledge base of Anna's); `budget` caps the failure points per mode.
    void runCase(const std::string& name, const std::function<void(KnowledgeBase&)>& setup,
                 const std::function<bool(KnowledgeBase&, std::string&)>& operation,
                 const std::function<std::unique_ptr<KnowledgeBase>()>& make = nullptr,
                 const std::vector<Mode>& modes = kModes, size_t budget = kPoints) {
        SCOPED_TRACE(name);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Utf8Remove(base() + suffix);
        {
            auto kb = make ? make() : CreateKb(base(), anna, "Wissen");
            ASSERT_TRUE(kb);
            setup(*kb);
        }
        const std::string pristine = ReadFileBytes(base());
        ASSERT_FALSE(Utf8FileExists(base() + "-wal")) << "a closed file is whole";

        // A run without failures: the states before and after, and how many
        // I/O calls the operation makes in each mode.
        std::string before, after;
        std::map<const Mode*, long> operations;
        for (const Mode& mode : modes) {
            restoreWork(pristine);
            auto kb = OpenKb(work(), anna);
            ASSERT_TRUE(kb);
            if (mode.smallCache) KnowledgeBaseTestAccess::exec(*kb, "PRAGMA cache_size = 2");
            before = Observe(*kb);
            std::string err;
            sqlite_faults::Count();
            ASSERT_TRUE(operation(*kb, err)) << err;
            operations[&mode] = sqlite_faults::Counted();
            ASSERT_GT(operations[&mode], 0) << "the operation writes nothing";
            after = Observe(*kb);
        }
        ASSERT_NE(before, after);

        for (const Mode& mode : modes) {
            const long n = operations[&mode];
            for (long point : Points(n, static_cast<uint32_t>(std::hash<std::string>()(name)), budget)) {
                SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(point) + " of " + std::to_string(n));
                restoreWork(pristine);
                std::string err, seen;
                bool ok = false;
                {
                    auto kb = OpenKb(work(), anna);
                    ASSERT_TRUE(kb);
                    if (mode.smallCache) KnowledgeBaseTestAccess::exec(*kb, "PRAGMA cache_size = 2");
                    sqlite_faults::Arm(point, mode.sticky, sqlite_faults::kAll, mode.writeError);
                    ok = operation(*kb, err);
                    sqlite_faults::Disarm();
                    EXPECT_GE(sqlite_faults::Fired(), 1) << "the operation took another way";
                    if (ok) {
                        EXPECT_EQ(Observe(*kb), after) << "reported done";
                    } else {
                        EXPECT_FALSE(err.empty());
                        std::string again;
                        EXPECT_TRUE(operation(*kb, again)) << "after " << err << ": " << again;
                    }
                    seen = Observe(*kb);
                }
                auto reopened = OpenKb(work(), anna);
                ASSERT_TRUE(reopened) << err;
                const std::vector<std::string> problems = KbConsistencyProblems(*reopened);
                EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems) << " after " << err;
                const std::string state = Observe(*reopened);
                EXPECT_EQ(state, seen) << "the open connection saw another file; " << err;
                EXPECT_EQ(state, after) << err;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }

    TempDir dir;
    Identity anna, bert;
};
