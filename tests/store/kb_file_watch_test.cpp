// The file under an open knowledge base: writes into a file that was removed,
// moved away or replaced are refused with the reason instead of being lost;
// a damaged file says so where its reads fail and where its writes fail;
// and the write-ahead log goes back into the file on request, without
// waiting for a reader.
#include "tests/store/store_docs_support.h"

#include "core/files.h"
#include "tests/store/kb_test_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A knowledge base with one document, a folder and a second replica's
// records to import, as the writes below need them.
struct Watched : DocsKb {
    std::string document = create(TextDocument("Notiz", "Erste Fassung"));
    std::string folder;
    std::vector<KbRecordData> replicated;
    // As SQLite names the file it opened, and so the messages do.
    std::string named = std::filesystem::canonical(path).string();

    Watched() {
        std::string err;
        EXPECT_TRUE(kb->createFolder("Ablage", "", folder, err)) << err;
        auto other = KnowledgeBase::create(dir.file("andere.kb"), "Andere", owner, err, kb->databaseUuid);
        EXPECT_TRUE(other) << err;
        std::string uuid;
        EXPECT_TRUE(other->createDocument(TextDocument("Von drüben", "x"), uuid, err)) << err;
        for (const KbLogEntry& entry : other->logEntries(0)) {
            KbRecordData record;
            EXPECT_TRUE(other->exportRecord(entry.kind, entry.recordUuid, record, err)) << err;
            replicated.push_back(std::move(record));
        }
    }
};

struct Write {
    const char* name;
    std::function<bool(Watched&, std::string&)> run;
};

const std::vector<Write>& Writes() {
    static const std::vector<Write> writes = {
        {"create a document",
         [](Watched& w, std::string& err) {
             std::string uuid;
             return w.kb->createDocument(TextDocument("Neu", "Text"), uuid, err);
         }},
        {"save a new version",
         [](Watched& w, std::string& err) {
             std::string revision;
             return w.kb->saveDocument(w.head(w.document), TextDocument("Notiz", "Zweite Fassung"), revision, err);
         }},
        {"trash", [](Watched& w, std::string& err) { return w.kb->deleteDocument(w.head(w.document), err); }},
        {"new folder",
         [](Watched& w, std::string& err) {
             std::string uuid;
             return w.kb->createFolder("Neu", "", uuid, err);
         }},
        {"file in a folder", [](Watched& w, std::string& err) { return w.kb->addToFolder(w.folder, w.document, err); }},
        {"mark read", [](Watched& w, std::string& err) { return w.kb->markRead({w.document}, true, err); }},
        {"rename", [](Watched& w, std::string& err) { return w.kb->setName("Umbenannt", err); }},
        {"a local setting", [](Watched& w, std::string& err) { return w.kb->setNetReplication(true, err); }},
        {"an image",
         [](Watched& w, std::string& err) {
             std::string id;
             return w.kb->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + "bild", id, err);
         }},
        {"import replicated records",
         [](Watched& w, std::string& err) {
             KbImportStats stats;
             return w.kb->importRecords(KbPartner(), w.replicated, KbLogEntry(), {}, stats, err);
         }},
    };
    return writes;
}

int64_t LogLength(const std::string& path) {
    std::string err;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, TestIdentity("Leser"), err);
    if (!kb) return -1;
    return static_cast<int64_t>(kb->logEntries(0).size());
}

TEST(KbFileWatch, WritesIntoAFileThatIsNoLongerAtItsPathAreRefused) {
    const std::string gone = "Datei nicht mehr da (gelöscht oder verschoben): ";
    const std::string replaced = "Datei ersetzt (eine andere liegt an ihrer Stelle): ";
    struct Fate {
        const char* name;
        // Leaves the open file at `away` when it still exists somewhere.
        std::function<void(Watched&, const std::string& away)> befall;
        const std::string& reason;
        bool movedBack;  // the file comes back to its path afterwards
    } fates[] = {
        {"removed", [](Watched& w, const std::string&) { ASSERT_TRUE(Utf8Remove(w.path)); }, gone, false},
        {"moved away", [](Watched& w, const std::string& away) { ASSERT_TRUE(Utf8Rename(w.path, away)); }, gone, true},
        {"replaced by a copy of itself",
         [](Watched& w, const std::string& away) {
             ASSERT_TRUE(Utf8Rename(w.path, away));
             WriteFileBytes(w.path, ReadFileBytes(away));
         },
         replaced, false},
        {"another file renamed over it",
         [](Watched& w, const std::string& away) {
             ASSERT_EQ(::link(w.path.c_str(), away.c_str()), 0);
             WriteFileBytes(w.path + ".neu", "eine andere Datei");
             ASSERT_TRUE(Utf8Rename(w.path + ".neu", w.path));
         },
         replaced, false},
    };
    for (const Fate& fate : fates) {
        for (const Write& write : Writes()) {
            SCOPED_TRACE(std::string(fate.name) + ": " + write.name);
            Watched w;
            const std::string away = w.dir.file("woanders.kb");
            // The file alone holds what was logged, wherever it goes.
            std::string err;
            bool complete = false;
            ASSERT_TRUE(w.kb->checkpointLog(complete, err) && complete) << err;
            const int64_t logged = static_cast<int64_t>(w.kb->logEntries(0).size());
            fate.befall(w, away);
            if (HasFatalFailure()) return;

            EXPECT_FALSE(write.run(w, err)) << "reported done";
            EXPECT_EQ(err, fate.reason + w.named);
            if (fate.movedBack) {
                ASSERT_TRUE(Utf8Rename(away, w.path));
                err.clear();
                EXPECT_TRUE(write.run(w, err)) << "the file is back: " << err;
                continue;
            }
            // Nothing of the refused write reached the file that was open.
            w.kb.reset();
            if (Utf8FileExists(away)) {
                EXPECT_EQ(LogLength(away), logged);
            }
        }
    }
}

// Overwrites whole pages with bytes no page begins with, as a failing disk
// or a stray write leaves them.
void Overwrite(const std::string& path, const std::vector<int64_t>& pages) {
    int64_t pageSize = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        pageSize = QueryInt(db, "PRAGMA page_size");
        sqlite3_close_v2(db);
    }
    std::string bytes = ReadFileBytes(path);
    for (int64_t page : pages) {
        ASSERT_LE(page * pageSize, static_cast<int64_t>(bytes.size()));
        for (int64_t i = (page - 1) * pageSize; i < page * pageSize; ++i) bytes[static_cast<size_t>(i)] = '\xa5';
    }
    WriteFileBytes(path, bytes);
}

std::vector<int64_t> RootPages(const std::string& path, const std::vector<std::string>& tables) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<int64_t> pages;
    for (const std::string& table : tables)
        pages.push_back(QueryInt(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
    sqlite3_close_v2(db);
    return pages;
}

TEST(KbFileWatch, ADamagedFileSaysSoWhereItsReadsAndWritesFail) {
    struct Made {
        std::unique_ptr<KnowledgeBase> kb;
        std::string folder, document;
    };
    using WriteInto = std::function<bool(Made&, std::string&)>;
    const WriteInto newDocument = [](Made& m, std::string& err) {
        std::string uuid;
        return m.kb->createDocument(TextDocument("Neu", "Text"), uuid, err);
    };
    struct Damage {
        const char* name;
        std::vector<std::string> tables;  // their root pages overwritten
        WriteInto write;                  // a write that meets the damage; none for a sound file
    } damages[] = {
        {"nothing", {}, {}},
        {"the document rows", {"documents"}, newDocument},
        {"the document rows, their heads and tags", {"documents", "heads", "document_tags"}, newDocument},
        {"the filings",
         {"folder_documents"},
         [](Made& m, std::string& err) { return m.kb->removeFromFolder(m.folder, m.document, err); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const std::string path = dir.file("Beispiel.kb");
        const Identity owner = TestIdentity("Anna");
        Made made;
        {
            auto kb = CreateKb(path, owner, "Beispiel");
            std::string err;
            ASSERT_TRUE(kb->createFolder("Ablage", "", made.folder, err)) << err;
            for (int i = 0; i < 8; ++i) {
                KbdDocument document = TextDocument("Notiz " + std::to_string(i), std::string(300, 'a' + i));
                document.tags = {{"Thema"}};
                ASSERT_TRUE(kb->createDocument(document, made.document, err)) << err;
                ASSERT_TRUE(kb->addToFolder(made.folder, made.document, err)) << err;
            }
        }
        Overwrite(path, RootPages(path, damage.tables));
        if (HasFatalFailure()) return;
        const std::string named = std::filesystem::canonical(path).string();

        std::string err;
        made.kb = KnowledgeBase::open(path, owner, err);
        ASSERT_TRUE(made.kb) << "only the lists' tables are damaged: " << err;
        KnowledgeBase& kb = *made.kb;
        // What the window reads to fill its panes.
        (void)kb.documents(KnowledgeBase::View::All);
        (void)kb.documents(KnowledgeBase::View::Trash);
        (void)kb.folderFilings();
        (void)kb.linkedDocuments();
        (void)kb.responseParents();
        (void)kb.tags();
        if (!damage.write) {
            EXPECT_EQ(kb.documents(KnowledgeBase::View::All).size(), 8u);
            EXPECT_EQ(kb.damage(), "");
            continue;
        }
        EXPECT_THAT(kb.damage(), StartsWith("Datei beschädigt: " + named + " ("));
        EXPECT_FALSE(damage.write(made, err));
        EXPECT_THAT(err, StartsWith("Datei beschädigt: " + named + " ("));
        EXPECT_THAT(err, Not(HasSubstr("SQLite (")));
    }
}

// What a file manager copies while the window runs: the file alone.
size_t DocumentsInACopyOfTheFileAlone(const std::string& path, const std::string& copy) {
    for (const char* suffix : {"", "-wal", "-shm"}) Utf8Remove(copy + suffix);
    WriteFileBytes(copy, ReadFileBytes(path));
    // Without what the log holds the copy may be no knowledge base at all.
    std::string err;
    auto kb = KnowledgeBase::open(copy, TestIdentity("Leser"), err);
    return kb ? kb->documents(KnowledgeBase::View::All).size() : 0;
}

TEST(KbFileWatch, TheLogGoesBackIntoTheFileWithoutWaitingForAReader) {
    DocsKb f;
    for (int i = 0; i < 8; ++i) f.create(TextDocument("Notiz " + std::to_string(i), "Text"));
    const std::string copy = f.dir.file("kopie.kb");
    ASSERT_LT(DocumentsInACopyOfTheFileAlone(f.path, copy), 8u) << "the log holds the notes until written back";

    // A reader of an older state keeps what it may still read in the log.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(f.path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM documents", nullptr, nullptr, nullptr), SQLITE_OK);
    f.create(TextDocument("Notiz 8", "Text"));
    bool complete = true;
    std::string err;
    ASSERT_TRUE(f.kb->checkpointLog(complete, err)) << err;
    EXPECT_FALSE(complete);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(reader);

    ASSERT_TRUE(f.kb->checkpointLog(complete, err)) << err;
    EXPECT_TRUE(complete);
    EXPECT_EQ(DocumentsInACopyOfTheFileAlone(f.path, copy), 9u);
}

}  // namespace
