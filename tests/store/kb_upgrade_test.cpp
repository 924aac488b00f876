// Files written by older versions: built here table by table as those
// versions left them, opened, and expected at the current schema with their
// documents, marks and signatures intact; and upgrades cut off half-way,
// which must leave a file that opens and finishes the upgrade.
#include "tests/store/store_docs_support.h"

#include "core/sha256.h"
#include "core/signing_bytes.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/support/old_kb_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

// Every table and index with its columns, without SQLite's and the search
// index's own tables.
std::map<std::string, std::string> SchemaOf(sqlite3* db) {
    std::map<std::string, std::string> out;
    std::vector<std::pair<std::string, std::string>> objects;
    {
        Stmt s(db,
               "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'index')"
               " AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'search_index_%'");
        while (s.step()) objects.emplace_back(s.text(0), s.text(1));
    }
    for (const auto& [type, name] : objects) {
        std::string description;
        Stmt s(db, type == "table" ? "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"
                                   : "SELECT name, '', '', '', '' FROM pragma_index_info(?)");
        s.bindText(1, name);
        while (s.step())
            description += s.text(0) + " " + s.text(1) + " " + s.text(2) + " " + s.text(3) + " " + s.text(4) + ", ";
        out[type + " " + name] = description;
    }
    return out;
}

int UserVersion(const std::string& path) {
    RawDb raw(path);
    return static_cast<int>(QueryInt(raw.db, "PRAGMA user_version"));
}

class UpgradeTest : public ::testing::Test {
protected:
    const std::map<std::string, std::string>& CurrentSchema() {
        if (current.empty()) {
            auto fresh = CreateKb(dir.file("neu.kb"), anna);
            if (fresh) current = SchemaOf(TestDb(*fresh));
        }
        return current;
    }
    void ExpectCurrent(KnowledgeBase& kb) {
        EXPECT_EQ(QueryInt(TestDb(kb), "PRAGMA user_version"), 10000);
        EXPECT_EQ(QueryText(TestDb(kb), "SELECT value FROM metadata WHERE key = 'schema_version'"), "10000");
        EXPECT_EQ(SchemaOf(TestDb(kb)), CurrentSchema());
    }
    // The documents of a file of versions 1 to 4, and their unsigned records.
    void ExpectUnsignedDocuments(KnowledgeBase& kb, const OldFile& old) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        ASSERT_TRUE(kb.loadDocument(old.report, document, info, err)) << err;
        EXPECT_EQ(KbdPlainText(document), "Zweite Fassung\n");
        EXPECT_EQ(info.revision, old.latest);
        EXPECT_EQ(kb.tags(), (std::vector<std::vector<std::string>>{{"Jahr", "2019"}}));
        EXPECT_EQ(Titles(kb.documents(KnowledgeBase::View::All)), (std::vector<std::string>{"Bericht", "Notiz"}));
        EXPECT_EQ(Titles(kb.documents(KnowledgeBase::View::Trash)), std::vector<std::string>{"Alt"});
        EXPECT_EQ(Titles(kb.search("Fassung")), std::vector<std::string>{"Bericht"});
        EXPECT_EQ(kb.verifyRecord("rev", old.latest).state, KbSignatureInfo::Unsigned);
        // The old log became the record log, in its old order.
        EXPECT_EQ(QueryColumn(TestDb(kb), "SELECT record_uuid FROM log WHERE kind = 'rev' ORDER BY seq"),
                  (std::vector<std::string>{old.first, old.latest, old.noteRevision, old.oldRevision, old.tombstone}));
    }

    TempDir dir;
    Identity anna = TestIdentity("Anna");
    std::string path = dir.file("alt.kb");
    std::map<std::string, std::string> current;
};

TEST_F(UpgradeTest, Version1GainsTagsFoldersAndCountsEverythingAsRead) {
    OldFile old(path, 1, anna);
    auto kb = OpenKb(path, anna);
    ASSERT_TRUE(kb);
    ExpectCurrent(*kb);
    ExpectUnsignedDocuments(*kb, old);
    EXPECT_TRUE(kb->folders().empty());
    for (const KbDocumentInfo& row : kb->documents(KnowledgeBase::View::All)) EXPECT_FALSE(row.unread) << row.title;
    // The read marks are the user's own signed records now.
    const std::vector<std::string> marks = QueryColumn(TestDb(*kb), "SELECT record_uuid FROM personal_marks");
    EXPECT_EQ(marks.size(), 3u);
    for (const std::string& mark : marks) EXPECT_EQ(kb->verifyRecord("mark", mark).state, KbSignatureInfo::Valid);
}

TEST_F(UpgradeTest, Version3KeepsItsFoldersAndTheirOldLog) {
    OldFile old(path, 3, anna);
    auto kb = OpenKb(path, anna);
    ASSERT_TRUE(kb);
    ExpectCurrent(*kb);
    ExpectUnsignedDocuments(*kb, old);
    ASSERT_EQ(kb->folders().size(), 1u);
    EXPECT_EQ(kb->folders().front().name, "Ablage");
    EXPECT_EQ(Titles(kb->documentsInFolder(old.folder)), std::vector<std::string>{"Bericht"});
    EXPECT_EQ(QueryColumn(TestDb(*kb),
                          "SELECT kind || ' ' || record_uuid FROM log"
                          " WHERE kind IN ('frev', 'fent') ORDER BY seq"),
              (std::vector<std::string>{"frev " + old.folderRevision, "fent " + old.entry}));
    for (const KbDocumentInfo& row : kb->documents(KnowledgeBase::View::All)) EXPECT_FALSE(row.unread) << row.title;
}

TEST_F(UpgradeTest, Version4KeepsItsOwnReadMarksAndFavourites) {
    OldFile old(path, 4, anna);
    auto kb = OpenKb(path, anna);
    ASSERT_TRUE(kb);
    ExpectCurrent(*kb);
    ExpectUnsignedDocuments(*kb, old);
    std::map<std::string, KbDocumentInfo> rows;
    for (const KbDocumentInfo& row : kb->documents(KnowledgeBase::View::All)) rows[row.title] = row;
    EXPECT_TRUE(rows["Bericht"].unread);  // read up to its first revision only
    EXPECT_TRUE(rows["Notiz"].unread);
    EXPECT_EQ(Titles(kb->documents(KnowledgeBase::View::Favorites)), std::vector<std::string>{"Notiz"});

    // They are records now: the local state is rebuilt from them at every open.
    kb.reset();
    kb = OpenKb(path, anna);
    ASSERT_TRUE(kb);
    EXPECT_EQ(Titles(kb->documents(KnowledgeBase::View::Favorites)), std::vector<std::string>{"Notiz"});
}

TEST_F(UpgradeTest, Versions9And10KeepSignaturesAndForgetTheRefusalsOfTheirTime) {
    for (int version : {9, 10}) {
        const std::string file = dir.file("v" + std::to_string(version) + ".kb");
        OldFile old(file, version, anna);
        auto kb = OpenKb(file, anna);
        ASSERT_TRUE(kb) << version;
        ExpectCurrent(*kb);
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        ASSERT_TRUE(kb->loadDocument(old.report, document, info, err)) << err;
        EXPECT_EQ(KbdPlainText(document), "mit Unterschrift\n");
        EXPECT_EQ(kb->verifyRecord("rev", old.latest).state, KbSignatureInfo::Valid) << version;
        EXPECT_EQ(Titles(kb->documents(KnowledgeBase::View::Favorites)), std::vector<std::string>{"Signiert"});
        EXPECT_EQ(Titles(kb->search("Unterschrift")), std::vector<std::string>{"Signiert"});
        KbPartner partner;
        ASSERT_TRUE(kb->partner("partner", partner));
        if (version == 9) {
            EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT reason FROM rejected_records"),
                      std::vector<std::string>{"Signatur ungültig"});
            EXPECT_EQ(partner.cursorSeq, 0);
            EXPECT_EQ(partner.cursorRecord, "");
        } else {
            // Version 10 is only renumbered.
            EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM rejected_records"), 3);
            EXPECT_EQ(partner.cursorSeq, 12);
        }
    }
}

TEST_F(UpgradeTest, ALockedIdentityLeavesTheOldFileAsItWas) {
    OldFile old(path, 3, anna);
    const std::string before = ReadFileBytes(path);
    std::string err;
    EXPECT_FALSE(KnowledgeBase::open(path, Locked(anna), err));
    EXPECT_EQ(err, "Die Datenbank muss auf Schema 10000 umgestellt werden; dazu die ID entsperren: " + path);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// An upgrade cut off by a failure keeps what its finished steps did and
// nothing of the failed one; the next open goes on from there.
TEST_F(UpgradeTest, AFailedStepLeavesAFileThatOpensAndFinishesLater) {
    struct Case {
        int version;
        const char* obstacle;  // makes one step of the cascade fail
        const char* removal;
        int versionAfterFailure;
        std::vector<std::string> tablesAfterFailure;
        std::vector<std::string> absentAfterFailure;
    };
    const std::vector<Case> cases = {
        // The first step (tags) is done, the second (folders) fails as a whole.
        {1,
         "CREATE VIEW folders AS SELECT 1",
         "DROP VIEW folders",
         2,
         {"document_tags"},
         {"document_categories", "folder_revisions", "folder_changes"}},
        // The last step fails after it created tables and columns: none stays.
        {4,
         "CREATE TABLE log (x)",
         "DROP TABLE log",
         4,
         {"changes", "read_marks"},
         {"local_settings", "kb_names", "encryption_keys", "identity_profiles"}},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("abbruch" + std::to_string(c.version) + ".kb");
        OldFile old(file, c.version, anna);
        RawDb(file).exec(c.obstacle);
        std::string err;
        EXPECT_FALSE(KnowledgeBase::open(file, anna, err)) << c.version;
        EXPECT_EQ(UserVersion(file), c.versionAfterFailure) << err;
        {
            RawDb raw(file);
            for (const std::string& table : c.tablesAfterFailure)
                EXPECT_EQ(QueryInt(raw.db, "SELECT count(*) FROM sqlite_master WHERE name = '" + table + "'"), 1)
                    << table;
            for (const std::string& table : c.absentAfterFailure)
                EXPECT_EQ(QueryInt(raw.db, "SELECT count(*) FROM sqlite_master WHERE name = '" + table + "'"), 0)
                    << table;
            EXPECT_EQ(QueryInt(raw.db, "SELECT count(*) FROM pragma_table_info('revisions') WHERE name = 'author_id'"),
                      0);
            raw.exec(c.removal);
        }
        auto kb = OpenKb(file, anna);
        ASSERT_TRUE(kb) << c.version;
        ExpectCurrent(*kb);
        ExpectUnsignedDocuments(*kb, old);
    }
}

// Killed at any moment of the cascade, the file opens afterwards and ends
// upgraded: SQLite's commit is atomic and every step is one transaction.
TEST_F(UpgradeTest, AnUpgradeKilledAtAnyMomentFinishesAtTheNextOpen) {
    // Opens the file in a child process, killed after `delay` unless negative.
    auto upgradeInChild = [&](const std::string& file, std::chrono::microseconds delay) {
        const pid_t child = fork();
        if (child == 0) {
            std::string err;
            auto kb = KnowledgeBase::open(file, anna, err);
            _exit(kb ? 0 : 1);
        }
        if (child < 0) return false;
        if (delay.count() >= 0) {
            std::this_thread::sleep_for(delay);
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return true;
    };
    // How long a whole upgrade takes here, so the kills fall inside it.
    OldFile timed(dir.file("zeit.kb"), 1, anna);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(upgradeInChild(dir.file("zeit.kb"), std::chrono::microseconds(-1)));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(UserVersion(dir.file("zeit.kb")), 10000);

    for (int eighth = 0; eighth < 8; ++eighth) {
        const std::string file = dir.file("kill" + std::to_string(eighth) + ".kb");
        OldFile old(file, 1, anna);
        ASSERT_TRUE(upgradeInChild(file, whole * eighth / 8));
        auto kb = OpenKb(file, anna);
        ASSERT_TRUE(kb) << eighth;
        ExpectCurrent(*kb);
        ExpectUnsignedDocuments(*kb, old);
    }
}

}  // namespace
