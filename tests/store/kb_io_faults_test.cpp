// I/O errors under the store's writing operations: every write, sync and
// truncation SQLite makes while an operation runs is made to fail in turn
// (once, or from there on like a full disk, also with a cache so small that
// pages spill in the middle of the work). Each time the operation reports a
// German reason or succeeds, the same connection works on, and the file
// opens sound, with the operation fully done or not at all.
#include "tests/store/store_docs_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/support/sqlite_faults.h"

#include "core/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

namespace {

// How many failure points each operation is tried at; TAVRI_FAULT_POINTS
// asks for more (0: every one).
size_t PointBudget()
{
    const char* text = std::getenv("TAVRI_FAULT_POINTS");
    return text ? static_cast<size_t>(std::strtoul(text, nullptr, 10)) : 24;
}

// The failure points to try out of 1..n: all when the budget allows, else
// the first and last few and a seeded spread between them.
std::vector<long> Points(long n, uint32_t seed, bool every)
{
    const size_t budget = every ? 0 : PointBudget();
    std::vector<long> all;
    for (long i = 1; i <= n; ++i)
        all.push_back(i);
    if (budget == 0 || all.size() <= budget)
        return all;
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

const Mode kOneError = {"one I/O error", false, SQLITE_IOERR_WRITE, false};
const Mode kDiskFull = {"disk full from here on", true, SQLITE_FULL, false};
const Mode kSpilling = {"one I/O error, spilling cache", false, SQLITE_IOERR_WRITE, true};
const std::vector<Mode> kModes = {kOneError, kDiskFull, kSpilling};

// What a user can see of a knowledge base, as text: equal texts, equal
// knowledge bases for this test.
std::string Observe(KnowledgeBase& kb)
{
    std::ostringstream out;
    out << "name " << kb.name << "\nencrypted " << kb.encrypted << "\n";
    std::vector<KbDocumentInfo> rows = kb.documents(KnowledgeBase::View::All);
    for (const KbDocumentInfo& row : kb.documents(KnowledgeBase::View::Trash))
        rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](const KbDocumentInfo& a, const KbDocumentInfo& b) { return a.title < b.title; });
    for (const KbDocumentInfo& row : rows) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        out << "doc " << row.title << " deleted " << row.deleted << " conflict " << row.conflict << " ";
        out << (kb.loadDocument(row.uuid, document, info, err) ? KbdWrite(document) : "unreadable: " + err) << "\n";
    }
    std::map<std::string, std::string> folderNames;
    for (const KbFolder& folder : kb.folders())
        folderNames[folder.uuid] = folder.name;
    std::vector<std::string> folders;
    for (const KbFolder& folder : kb.folders()) {
        std::string line = "folder " + folderNames[folder.parent] + "/" + folder.name + ":";
        for (const std::string& title : Titles(kb.documentsInFolder(folder.uuid)))
            line += " " + title;
        folders.push_back(line);
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& line : folders)
        out << line << "\n";
    for (const KbPartner& partner : kb.partners())
        out << "partner " << partner.replicaUuid << " " << partner.cursorSeq << " " << partner.cursorRecord << "\n";
    out << "log " << kb.logEntries(0).size() << "\n";
    out << "blobs " << QueryInt(kb.db, "SELECT count(*) FROM blobs") << "\n";
    return out.str();
}

std::string PngBytes(const std::string& seed)
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + seed + std::string(3000, 'p');
}

class KbIoFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sqlite_faults::Install());
        DbKeysClear();
        anna = ProtectedIdentity("Anna");
        bert = ProtectedIdentity("Bert");
    }
    void TearDown() override
    {
        sqlite_faults::Disarm();
        DbKeysClear();
    }

    std::string base() const { return dir.file("base.kb"); }
    std::string work() const { return dir.file("work.kb"); }

    void restoreWork(const std::string& bytes)
    {
        removeWork();
        WriteFileBytes(work(), bytes);
    }
    void removeWork()
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            Utf8Remove(work() + suffix);
    }

    // The operation on an open knowledge base, each failure point in turn.
    // After a failure, the same call on the same connection with I/O working
    // again must succeed. `make` creates the base file (default: a new
    // knowledge base of Anna's); `every` tries every point whatever the budget.
    void runCase(const std::string& name, const std::function<void(KnowledgeBase&)>& setup,
                 const std::function<bool(KnowledgeBase&, std::string&)>& operation,
                 const std::function<std::unique_ptr<KnowledgeBase>()>& make = nullptr,
                 const std::vector<Mode>& modes = kModes, bool every = false)
    {
        SCOPED_TRACE(name);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            Utf8Remove(base() + suffix);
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
            if (mode.smallCache)
                kb->exec("PRAGMA cache_size = 2");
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
            for (long point : Points(n, static_cast<uint32_t>(std::hash<std::string>()(name)), every)) {
                SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(point) + " of " + std::to_string(n));
                restoreWork(pristine);
                std::string err, seen;
                bool ok = false;
                {
                    auto kb = OpenKb(work(), anna);
                    ASSERT_TRUE(kb);
                    if (mode.smallCache)
                        kb->exec("PRAGMA cache_size = 2");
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
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }

    TempDir dir;
    Identity anna, bert;
};

TEST_F(KbIoFaults, DocumentWritesAreWholeOrAbsent)
{
    struct Doc {
        std::string uuid, revision, imageId;
    };
    auto shared = std::make_shared<Doc>();
    auto withDocument = [shared](KnowledgeBase& kb) {
        std::string err;
        ASSERT_TRUE(kb.addBlob(PngBytes("eins"), shared->imageId, err)) << err;
        KbdDocument document = TextDocument("Bericht", "Erste Fassung");
        AddImage(document, shared->imageId);
        ASSERT_TRUE(kb.createDocument(document, shared->uuid, err)) << err;
        KbdDocument second = TextDocument("Bericht", "Zweite Fassung");
        AddImage(second, shared->imageId);
        std::vector<KbDocumentInfo> rows = kb.queryDocuments("WHERE d.document_uuid = ?", {shared->uuid});
        ASSERT_TRUE(kb.saveDocument(rows.at(0).revision, second, shared->revision, err)) << err;
    };
    auto head = [shared](KnowledgeBase& kb) {
        return kb.queryDocuments("WHERE d.document_uuid = ?", {shared->uuid}).at(0).revision;
    };

    runCase("create a document with an image", withDocument, [shared](KnowledgeBase& kb, std::string& err) {
        std::string id, uuid;
        if (!kb.addBlob(PngBytes("zwei"), id, err))
            return false;
        KbdDocument document = TextDocument("Notiz", "Neu");
        AddImage(document, id);
        return kb.createDocument(document, uuid, err);
    });
    runCase("save a new version", withDocument, [shared, head](KnowledgeBase& kb, std::string& err) {
        KbdDocument document = TextDocument("Bericht", "Dritte Fassung");
        AddImage(document, shared->imageId);
        std::string revision;
        return kb.saveDocument(head(kb), document, revision, err);
    });
    runCase("purge a trashed document", [&](KnowledgeBase& kb) {
        withDocument(kb);
        std::string err;
        ASSERT_TRUE(kb.deleteDocument(head(kb), err)) << err;
    }, [shared](KnowledgeBase& kb, std::string& err) {
        int purged = 0;
        return kb.purgeDocuments({shared->uuid}, purged, err);
    });
    runCase("trash", withDocument, [head](KnowledgeBase& kb, std::string& err) {
        return kb.deleteDocument(head(kb), err);
    });
    runCase("name, folder and filing", withDocument, [shared](KnowledgeBase& kb, std::string& err) {
        std::string folder;
        for (const KbFolder& f : kb.folders())
            if (f.name == "Ablage")
                folder = f.uuid;
        if (folder.empty() && !kb.createFolder("Ablage", "", folder, err))
            return false;
        return kb.addToFolder(folder, shared->uuid, err) && kb.setName("Archiv", err);
    });
}

// SQLite rolls a transaction back by itself when the write of the full-text
// index meets an I/O error; the index must not carry what it read after that
// into the next transaction on the connection.
TEST_F(KbIoFaults, AFailedWriteOfTheSearchIndexLeavesNoStaleIndexBehind)
{
    runCase(
        "create a document while pages spill", [](KnowledgeBase&) {},
        [](KnowledgeBase& kb, std::string& err) {
            std::string uuid;
            return kb.createDocument(TextDocument("Notiz", "Ein Satz für die Suche"), uuid, err);
        },
        nullptr, {kSpilling}, true);
}

TEST_F(KbIoFaults, SealedDocumentsKeepTheirImagesReadable)
{
    auto uuid = std::make_shared<std::string>();
    Identity reader = bert;
    auto sealed = [&, uuid](KnowledgeBase& kb) {
        std::string err, imageId;
        {
            auto theirs = KnowledgeBase::open(base(), reader, err);
            ASSERT_TRUE(theirs) << err;
            ASSERT_TRUE(theirs->announceIdentity(err)) << err;
        }
        ASSERT_TRUE(kb.addBlob(PngBytes("geheim"), imageId, err)) << err;
        KbdDocument document = TextDocument("Geheim", "Nur für zwei");
        AddImage(document, imageId);
        document.recipients = {anna.identity, reader.identity};
        ASSERT_TRUE(kb.createDocument(document, *uuid, err)) << err;
    };
    runCase("save a sealed document with a new image", sealed, [uuid](KnowledgeBase& kb, std::string& err) {
        KbdDocument document;
        KbDocumentInfo info;
        if (!kb.loadDocument(*uuid, document, info, err))
            return false;
        std::string imageId, revision;
        if (!kb.addBlob(PngBytes("noch geheimer"), imageId, err))
            return false;
        document.body.at(0).runs.at(0).text = "Geändert";
        AddImage(document, imageId, "zwei.png");
        return kb.saveDocument(info.revision, document, revision, err);
    });
}

TEST_F(KbIoFaults, AnImportedBatchIsWholeOrAbsent)
{
    auto source = CreateKb(dir.file("source.kb"), bert, "Quelle");
    ASSERT_TRUE(source);
    std::string err, imageId, folder;
    ASSERT_TRUE(source->addBlob(PngBytes("quelle"), imageId, err)) << err;
    for (int i = 0; i < 6; ++i) {
        KbdDocument document = TextDocument("Q" + std::to_string(i), std::string(800, static_cast<char>('a' + i)));
        if (i % 2 == 0)
            AddImage(document, imageId, "bild" + std::to_string(i) + ".png");
        std::string uuid;
        ASSERT_TRUE(source->createDocument(document, uuid, err)) << err;
    }
    ASSERT_TRUE(source->createFolder("Eingang", "", folder, err)) << err;
    std::vector<KbRecordData> records;
    KbLogEntry last;
    for (const KbLogEntry& entry : source->logEntries(0)) {
        KbRecordData record;
        ASSERT_TRUE(source->exportRecord(entry.kind, entry.recordUuid, record, err)) << err;
        records.push_back(record);
        last = entry;
    }
    KbPartner partner;
    partner.replicaUuid = source->replicaUuid;
    partner.path = source->path;
    partner.name = "Quelle";
    KnowledgeBase& from = *source;

    runCase(
        "import a batch with blobs", [](KnowledgeBase&) {},
        [&](KnowledgeBase& kb, std::string& e) {
            KbImportStats stats;
            auto fetch = [&from](const std::string& id, const std::string& path, std::string& fetchErr) {
                return from.exportBlob(id, path, fetchErr);
            };
            return kb.importRecords(partner, records, last, fetch, stats, e) && stats.rejected == 0;
        },
        [&] {
            std::string e;
            auto kb = KnowledgeBase::create(base(), "Replik", anna, e, from.databaseUuid);
            EXPECT_TRUE(kb) << e;
            return kb;
        });
}

}  // namespace
