// The file source and the pull: cursors, batches, passes, the byte budget,
// cancelling and sources that misbehave.
#include "replication/replicator.h"

#include "tests/replication/replication_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/support/test_support.h"
#include "store/kb_import_checks.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// A file source that records what the pull asks of it and can be made to
// misbehave.
class SpySource : public FileSource {
public:
    explicit SpySource(KnowledgeBase& kb) : FileSource(kb) {}
    bool exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                       std::string& err) override {
        requests.push_back(entries.size());
        if (!FileSource::exportRecords(entries, records, err)) return false;
        if (dropOne && !records.empty()) records.pop_back();
        if (exported) exported(records);
        return true;
    }
    bool logEntryAt(int64_t seq, KbLogEntry& entry) override {
        if (!FileSource::logEntryAt(seq, entry)) return false;
        if (rebuiltLog) entry.recordUuid = "00000000-0000-4000-8000-000000000000";
        return true;
    }
    bool logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& err) override {
        ++wholeLogReads;
        return FileSource::logEntries(after, entries, err);
    }
    bool logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) override {
        if (pageCap > 0) limit = std::min(limit, pageCap);
        pages.push_back(limit);
        return FileSource::logPage(after, limit, entries, err);
    }
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& err) override {
        if (!blobsGone) return FileSource::exportBlob(blobId, path, err);
        err = "Quelle beschäftigt";
        return false;
    }
    std::function<void(const std::vector<KbRecordData>&)> exported;  // after each request
    std::vector<size_t> requests;
    std::vector<int64_t> pages;
    int wholeLogReads = 0;
    int64_t pageCap = 0;  // pages of at most this many entries, whatever was asked
    bool dropOne = false;
    bool rebuiltLog = false;
    bool blobsGone = false;  // no blob can be fetched now
    // As if on another computer: a pass's blobs come with the pass, before
    // its import.
    bool remote = false;
    bool local() override { return !remote; }
};

bool HoldsAll(KnowledgeBase& kb, KnowledgeBase& of) {
    std::set<std::string> have = LoggedRecords(kb), wanted = LoggedRecords(of);
    return std::includes(have.begin(), have.end(), wanted.begin(), wanted.end());
}

struct Pulled {
    bool ok = false;
    bool full = false;
    std::string err;
    KbImportStats stats;
    std::vector<std::string> progress;
};

Pulled Pull(KnowledgeBase& kb, ReplicationSource& source, int64_t maxRecords = 500, int64_t maxBytes = 67108864,
            std::function<bool()> cancelled = {}) {
    Pulled p;
    ReplicationOptions options;
    options.maxRecords = maxRecords;
    options.maxBytes = maxBytes;
    options.cancelled = std::move(cancelled);
    options.progress = [&p](const std::string& text) { p.progress.push_back(text); };
    p.full = true;  // must be overwritten
    p.ok = Replicator::pull(kb, source, options, p.stats, p.full, p.err);
    return p;
}

class PullTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = NewKb(dir.file("quelle.kb"), id, "Quelle");
        // another identity, so that no record of the target is one of the source's
        target = NewKb(dir.file("ziel.kb"), other, "", source->databaseUuid);
    }
    void AddDocuments(int n) {
        for (int i = 0; i < n; ++i) AddDocument(*source, "Dokument " + std::to_string(i), std::string(100, 'x'));
    }
    int64_t LastSeq(KnowledgeBase& kb) { return kb.logEntries(0).back().seq; }

    TempDir dir;
    Identity id = TestIdentity();
    Identity other = TestIdentity("Andere");
    std::unique_ptr<KnowledgeBase> source, target;
};

TEST(FileSource, NamesAndPathStems) {
    const std::pair<std::string, std::string> stems[] = {
        {"/data/Projekte.kb", "Projekte"}, {"a.b.kb", "a.b"}, {"/x/.kb", ".kb"}, {"Kunden", "Kunden"}, {"", ""},
    };
    for (const auto& [path, stem] : stems) EXPECT_EQ(KbPathStem(path), stem) << path;

    TempDir dir;
    Identity id = TestIdentity();
    auto named = NewKb(dir.file("Kunden.kb"), id, "Kundenakte");
    auto unnamed = NewKb(dir.file("Kunden2.kb"), id, "", named->databaseUuid);
    EXPECT_EQ(FileSource(*named).name(), "Kundenakte");
    EXPECT_EQ(FileSource(*unnamed).name(), "Kunden2");
    EXPECT_EQ(FileSource(*named).address(), dir.file("Kunden.kb"));
    EXPECT_EQ(FileSource(*named).replicaUuid(), named->replicaUuid);
}

// "Quelle.kb" with `documents` documents of `bytes` letters of text each.
std::unique_ptr<KnowledgeBase> SourceOfDocuments(TempDir& dir, const Identity& id, int documents, size_t bytes) {
    auto kb = NewKb(dir.file("Quelle.kb"), id, "Quelle");
    for (int i = 0; i < documents; ++i) AddDocument(*kb, "Dokument " + std::to_string(i), std::string(bytes, 'x'));
    return kb;
}

// The file source reads on after each request while the pull imports; what
// it answers must still be the record of exactly each entry asked for, in
// whatever order entries are asked for again or passed over.
TEST(FileSource, ReadsAheadWithoutChangingAnAnswer) {
    TempDir dir;
    Identity id = TestIdentity();
    auto kb = SourceOfDocuments(dir, id, 150, 100);
    const std::vector<KbLogEntry> entries = kb->logEntries(0);
    ASSERT_GE(entries.size(), 300u);
    std::vector<KbRecordData> expected(entries.size());
    std::string err;
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(kb->exportRecord(entries[i].kind, entries[i].recordUuid, expected[i], err)) << err;

    // In order; past a gap; again from before what was handed out; a kind that
    // does not exist among them; to the end.
    const std::vector<std::vector<size_t>> requests = {
        {0, 1, 2}, {3, 4, 50, 51}, {52, 53, 54, 120, 121}, {60, 61, 62}, {122, 150, 151, 152}, {153, 154}, {155, 300},
        {301},     {0, 302},
    };
    for (int threads : {0, 4}) {
        KbImportChecks::setThreads(threads);
        FileSource source(*kb);
        for (const std::vector<size_t>& request : requests) {
            std::vector<KbLogEntry> asked;
            for (size_t i : request) asked.push_back(entries[std::min(i, entries.size() - 1)]);
            std::vector<KbRecordData> records;
            ASSERT_TRUE(source.exportRecords(asked, records, err)) << err;
            ASSERT_EQ(records.size(), asked.size());
            for (size_t k = 0; k < asked.size(); ++k) {
                const KbRecordData& want = expected[std::min(request[k], entries.size() - 1)];
                EXPECT_EQ(records[k].kind, want.kind) << threads << " " << request[k];
                EXPECT_EQ(records[k].uuid, want.uuid) << threads << " " << request[k];
                EXPECT_EQ(records[k].fields, want.fields) << threads << " " << request[k];
                EXPECT_EQ(records[k].parents, want.parents) << threads << " " << request[k];
            }
            // Time for the source to read ahead before the next request.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<KbRecordData> records;
        EXPECT_FALSE(source.exportRecords({entries[5], {entries[6].seq, "xyz", entries[6].recordUuid}}, records, err));
        EXPECT_EQ(err, "unbekannte Art xyz");
    }
    KbImportChecks::setThreads(-1);
}

// The bodies a request takes of what was read ahead leave the bound on what
// may wait there: were they still counted, reading ahead would stop for good
// once that many bytes had passed, and the pull read every later record itself.
TEST(FileSource, WhatARequestTakesLeavesTheBoundOfWhatIsReadAhead) {
    TempDir dir;
    Identity id = TestIdentity();
    auto kb = SourceOfDocuments(dir, id, 20, 1000);
    const std::vector<KbLogEntry> entries = kb->logEntries(0);
    std::string err;
    size_t restBytes = 0;
    for (size_t i = 1; i < entries.size(); ++i) {
        KbRecordData record;
        ASSERT_TRUE(kb->exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) << err;
        restBytes += record.fields["body"].size();
    }
    ASSERT_GT(restBytes, 20000u);

    KbImportChecks::setThreads(4);
    {
        FileSource source(*kb);
        std::vector<KbRecordData> records;
        ASSERT_TRUE(source.exportRecords({entries[0]}, records, err)) << err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (source.aheadBytes() < restBytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(source.aheadBytes(), restBytes);
        ASSERT_TRUE(source.exportRecords(std::vector<KbLogEntry>(entries.begin() + 1, entries.end()), records, err))
            << err;
        EXPECT_EQ(records.size(), entries.size() - 1);
        EXPECT_EQ(source.aheadBytes(), 0u);
    }
    KbImportChecks::setThreads(-1);
}

TEST_F(PullTest, SourceAnswersLikeItsKnowledgeBase) {
    AddDocuments(2);
    FileSource fs(*source);
    std::vector<KbLogEntry> entries;
    std::string err = "unberührt";
    EXPECT_TRUE(fs.logEntries(LastSeq(*source), entries, err));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(err, "unberührt");
    KbLogEntry entry;
    for (int64_t seq : {int64_t(0), int64_t(-1), LastSeq(*source) + 1}) EXPECT_FALSE(fs.logEntryAt(seq, entry)) << seq;
    EXPECT_LT(fs.blobSize("sha256:" + std::string(64, '0')), 0);

    ASSERT_TRUE(fs.logEntries(0, entries, err));
    std::vector<KbLogEntry> asked = {entries[0], {0, "xyz", entries[1].recordUuid}, entries[1]};
    std::vector<KbRecordData> records;
    EXPECT_FALSE(fs.exportRecords(asked, records, err));
    EXPECT_EQ(err, "unbekannte Art xyz");
    EXPECT_EQ(records.size(), 1u);

    // A blob comes as a scratch copy for the puller alone: the clear bytes
    // even of an encrypted knowledge base.
    const std::string picture = dir.file("bild.png");
    WriteFileBytes(picture, "PNG-Bytes");
    std::string blobId;
    ASSERT_TRUE(source->addBlobFromFile(picture, blobId, err)) << err;
    const std::string copy = dir.file("kopie");
    ASSERT_TRUE(fs.exportBlob(blobId, copy, err)) << err;
    EXPECT_EQ(ReadFileBytes(copy), "PNG-Bytes");
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PullTest, FirstPullTakesEverythingAndTheSecondFindsNothing) {
    AddDocuments(3);
    SpySource spy(*source);
    Pulled first = Pull(*target, spy);
    ASSERT_TRUE(first.ok) << first.err;
    EXPECT_TRUE(first.full);
    EXPECT_TRUE(HoldsAll(*target, *source));
    EXPECT_EQ(first.stats.received, static_cast<int64_t>(source->logEntries(0).size()));
    KbPartner partner;
    ASSERT_TRUE(target->partner(source->replicaUuid, partner));
    EXPECT_EQ(partner.path, dir.file("quelle.kb"));
    EXPECT_EQ(partner.name, "Quelle");
    EXPECT_EQ(partner.cursorSeq, LastSeq(*source));
    ASSERT_EQ(first.progress.size(), 1u);
    auto n = std::to_string(source->logEntries(0).size());
    EXPECT_EQ(first.progress[0], "Quelle: " + n + " von " + n);

    spy.requests.clear();
    Pulled second = Pull(*target, spy);
    EXPECT_TRUE(second.ok);
    EXPECT_FALSE(second.full);
    EXPECT_TRUE(second.progress.empty());
    EXPECT_TRUE(spy.requests.empty());
    EXPECT_EQ(second.stats.received, 0);
}

TEST_F(PullTest, PassesAndBatchesStayWithinTheirBounds) {
    AddDocuments(130);
    size_t total = source->logEntries(0).size();
    SpySource spy(*source);
    Pulled p = Pull(*target, spy, 60);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_TRUE(HoldsAll(*target, *source));
    // 60 per pass, asked for as 50 + 10
    std::vector<size_t> expected;
    std::vector<std::string> progress;
    for (size_t done = 0; done < total;) {
        size_t pass = std::min<size_t>(60, total - done);
        for (size_t asked = 0; asked < pass; asked += 50) expected.push_back(std::min<size_t>(50, pass - asked));
        done += pass;
        progress.push_back("Quelle: " + std::to_string(done) + " von " + std::to_string(total));
    }
    EXPECT_EQ(spy.requests, expected);
    EXPECT_EQ(p.progress, progress);
    // The passes before the last commit without a sync; the connection is
    // left as it was, every later commit synced.
    EXPECT_EQ(TestRows(*target, "PRAGMA synchronous"), std::vector<std::string>{"2|"});
}

TEST_F(PullTest, TheLogIsReadInPagesWithTheCursorsAndProgressOfTheWholeList) {
    AddDocuments(130);
    const std::vector<KbLogEntry> log = source->logEntries(0);
    std::unique_ptr<KnowledgeBase> whole = NewKb(dir.file("ganz.kb"), other, "", source->databaseUuid);
    // One pull whose pages are always short, one that gets pages of the full size.
    SpySource paged(*source), plain(*source);
    paged.pageCap = 7;
    // A cursor that lands inside a page: the first pull stops after a pass.
    int passes = 0;
    auto stopAfterTwo = [&passes] { return passes++ == 2; };
    Pulled firstPaged = Pull(*target, paged, 60, 67108864, stopAfterTwo);
    passes = 0;
    Pulled firstPlain = Pull(*whole, plain, 60, 67108864, stopAfterTwo);
    EXPECT_EQ(firstPaged.progress, firstPlain.progress);
    Pulled paged2 = Pull(*target, paged, 60);
    Pulled plain2 = Pull(*whole, plain, 60);
    ASSERT_TRUE(paged2.ok && plain2.ok) << paged2.err << plain2.err;
    EXPECT_EQ(paged2.progress, plain2.progress);
    EXPECT_EQ(paged2.stats.received + firstPaged.stats.received, static_cast<int64_t>(log.size()));
    EXPECT_EQ(paged.requests, plain.requests);
    EXPECT_TRUE(HoldsAll(*target, *source));
    KbPartner a, b;
    ASSERT_TRUE(target->partner(source->replicaUuid, a));
    ASSERT_TRUE(whole->partner(source->replicaUuid, b));
    EXPECT_EQ(a.cursorSeq, log.back().seq);
    EXPECT_EQ(a.cursorSeq, b.cursorSeq);
    EXPECT_EQ(a.cursorRecord, b.cursorRecord);
    // Never the whole log, and pages as asked for.
    EXPECT_EQ(paged.wholeLogReads + plain.wholeLogReads, 0);
    EXPECT_GE(paged.pages.size(), log.size() / 7);
    EXPECT_LE(*std::max_element(plain.pages.begin(), plain.pages.end()), 2048);
}

TEST_F(PullTest, EntriesAlreadyHereAreNeverAskedFor) {
    AddDocuments(5);
    ASSERT_TRUE(Pull(*target, *std::make_unique<FileSource>(*source)).ok);
    // The same records under another replica: the whole log is compared.
    std::string copyPath = dir.file("kopie.kb");
    source.reset();  // a closed file holds everything; an open one keeps the newest pages in its WAL
    std::filesystem::copy_file(dir.file("quelle.kb"), copyPath);
    auto copy = OpenKb(copyPath, id);
    ASSERT_TRUE(copy);
    std::string err;
    ASSERT_TRUE(copy->renewReplicaUuid(err)) << err;
    SpySource spy(*copy);
    Pulled p = Pull(*target, spy);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_TRUE(p.full);
    EXPECT_TRUE(spy.requests.empty());
    EXPECT_EQ(p.stats.received, 0);
    EXPECT_EQ(p.progress.size(), 1u);
    KbPartner partner;
    ASSERT_TRUE(target->partner(copy->replicaUuid, partner));
    EXPECT_EQ(partner.cursorSeq, LastSeq(*copy));
}

// What the pull found missing here may be stored by another connection
// before the pass begins its write transaction: the pass must find it
// there, though the later passes, scanned inside the run's transaction,
// need not look again.
TEST_F(PullTest, ARecordStoredMeanwhileByAnotherConnectionIsSkipped) {
    AddDocuments(25);
    auto second = OpenKb(dir.file("ziel.kb"), other);
    ASSERT_TRUE(second);
    SpySource spy(*source);
    std::string storedUuid;
    spy.exported = [&](const std::vector<KbRecordData>& records) {
        if (!storedUuid.empty() || records.empty()) return;
        storedUuid = records.front().uuid;
        KbImportStats stats;
        std::string err;
        EXPECT_TRUE(second->importRecords(KbPartner(), {records.front()}, KbLogEntry(), nullptr, stats, err)) << err;
        EXPECT_EQ(stats.received, 1);
    };
    Pulled p = Pull(*target, spy, 10);
    ASSERT_TRUE(p.ok) << p.err;
    ASSERT_FALSE(storedUuid.empty());
    EXPECT_GT(spy.requests.size(), 2u);
    EXPECT_EQ(p.stats.received, static_cast<int64_t>(source->logEntries(0).size()) - 1);
    EXPECT_EQ(p.stats.rejected, 0);
    EXPECT_TRUE(HoldsAll(*target, *source));
}

TEST_F(PullTest, CursorIsTrustedOnlyWhenTheSourceStillHoldsThatRecord) {
    AddDocuments(2);
    SpySource spy(*source);
    ASSERT_TRUE(Pull(*target, spy).ok);
    AddDocuments(1);
    spy.rebuiltLog = true;
    Pulled p = Pull(*target, spy);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_TRUE(p.full);
    EXPECT_TRUE(HoldsAll(*target, *source));
}

TEST_F(PullTest, TheByteBudgetEndsPassesButNeverStarvesThem) {
    AddDocuments(6);
    size_t total = source->logEntries(0).size();
    SpySource spy(*source);
    // Every body is larger than the budget: each pass takes exactly one.
    Pulled p = Pull(*target, spy, 500, 1);
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_TRUE(HoldsAll(*target, *source));
    EXPECT_GE(p.progress.size(), 6u);
    EXPECT_EQ(p.progress.back(), "Quelle: " + std::to_string(total) + " von " + std::to_string(total));
    // the records dropped at the end of a pass are asked for again
    size_t asked = 0;
    for (size_t r : spy.requests) asked += r;
    EXPECT_GT(asked, total);
}

TEST_F(PullTest, CancelStopsBeforeAPassAndTheNextPullGoesOn) {
    AddDocuments(30);
    FileSource fs(*source);
    Pulled none = Pull(*target, fs, 10, 67108864, [] { return true; });
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.err, "abgebrochen");
    KbPartner partner;
    EXPECT_FALSE(target->partner(source->replicaUuid, partner));

    int passes = 0;
    Pulled some = Pull(*target, fs, 10, 67108864, [&passes] { return passes++ == 2; });
    EXPECT_FALSE(some.ok);
    EXPECT_EQ(some.stats.received, 20);
    ASSERT_TRUE(target->partner(source->replicaUuid, partner));
    EXPECT_EQ(partner.cursorSeq, source->logEntries(0)[19].seq);

    Pulled rest = Pull(*target, fs, 10);
    ASSERT_TRUE(rest.ok) << rest.err;
    EXPECT_FALSE(rest.full);
    EXPECT_TRUE(HoldsAll(*target, *source));
}

// From a file the passes share write transactions; a pass that fails (a blob
// the source cannot give now) is still undone alone: the passes before it
// stay imported with the cursor after the last of them.
TEST_F(PullTest, APassThatFailsIsUndoneAloneAndTheNextPullGoesOn) {
    AddDocuments(25);
    std::string err, blob, uuid;
    ASSERT_TRUE(source->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + "Bild", blob, err)) << err;
    KbdDocument picture = KbdDoc("Bild");
    picture.body.push_back(KbdBlockFromJson(
        nlohmann::json{{"type", "image"}, {"blob", blob}, {"filename", "b.png"}, {"mime_type", "image/png"}}));
    ASSERT_TRUE(source->createDocument(picture, uuid, err)) << err;
    AddDocuments(10);
    const std::vector<KbLogEntry> entries = source->logEntries(0);
    size_t image = 0;
    for (KbRecordData record; image < entries.size(); ++image) {
        ASSERT_TRUE(source->exportRecord(entries[image].kind, entries[image].recordUuid, record, err)) << err;
        if (record.fields["body"].find(blob) != std::string::npos) break;
    }
    ASSERT_LT(image, entries.size());
    const size_t kept = image / 10 * 10;  // the passes of 10 before the image's
    ASSERT_GE(kept, 20u);

    // From this computer, and as from another one, whose blobs a pass
    // fetches before its import: the same failure, the same passes kept.
    for (bool remote : {false, true}) {
        if (remote) target = NewKb(dir.file("ziel2.kb"), other, "", source->databaseUuid);
        SpySource spy(*source);
        spy.remote = remote;
        spy.blobsGone = true;
        Pulled failed = Pull(*target, spy, 10);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.err, "BLOB nicht geholt: " + blob + " (Quelle beschäftigt)") << remote;
        EXPECT_EQ(failed.stats.received, static_cast<int64_t>(kept)) << remote;
        KbPartner partner;
        ASSERT_TRUE(target->partner(source->replicaUuid, partner));
        EXPECT_EQ(partner.cursorSeq, entries[kept - 1].seq) << remote;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(target->hasRecord(entries[i].kind, entries[i].recordUuid), i < kept) << remote << " " << i;

        spy.blobsGone = false;
        Pulled rest = Pull(*target, spy, 10);
        ASSERT_TRUE(rest.ok) << rest.err;
        EXPECT_FALSE(rest.full);
        EXPECT_EQ(rest.stats.received, static_cast<int64_t>(entries.size() - kept)) << remote;
        EXPECT_TRUE(HoldsAll(*target, *source)) << remote;
    }
}

// The journal mode a connection of its own finds the file in ("" while the
// file is locked).
std::string JournalMode(const std::string& path) {
    sqlite3* db = nullptr;
    std::string mode;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        mode = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return mode;
}

// A new replica filled from a file here is the pull's alone while it lasts
// (written through a rollback journal), and a WAL file again afterwards,
// whether the pull ends whole or fails after some passes, which stay. One
// that another connection has open is shared throughout.
TEST_F(PullTest, ANewReplicaIsThePullsAloneAndAWalFileAfterwards) {
    AddDocuments(30);
    const std::vector<KbLogEntry> entries = source->logEntries(0);
    struct Case {
        const char* name;
        bool openElsewhere;
        bool fails;  // the source delivers too few records for the 4th pass
        bool encrypted;
    };
    int n = 0;
    for (const Case c : {Case{"alone", false, false, false}, Case{"alone, failing", false, true, false},
                         Case{"alone, encrypted", false, false, true}, Case{"shared", true, false, false}}) {
        const std::string path = dir.file("neu" + std::to_string(n++) + ".kb");
        std::string err;
        Identity owner = other;  // who encrypts needs a password
        if (c.encrypted) {
            ASSERT_TRUE(owner.setPassword("geheim", err, IdentityKdf{64, 1, 1})) << err;
        }
        target = KnowledgeBase::create(path, "Neu", owner, err, source->databaseUuid, c.encrypted);
        ASSERT_TRUE(target) << err;
        std::unique_ptr<KnowledgeBase> elsewhere = c.openElsewhere ? OpenKb(path, owner) : nullptr;
        SpySource spy(*source);
        std::string modeMeanwhile = "?";
        spy.exported = [&](const std::vector<KbRecordData>&) {
            if (spy.requests.size() == 2) modeMeanwhile = JournalMode(path);  // the first pass is imported
            if (c.fails && spy.requests.size() == 3) spy.dropOne = true;
        };
        Pulled p = Pull(*target, spy, 10);
        EXPECT_EQ(p.ok, !c.fails) << c.name << ": " << p.err;
        EXPECT_EQ(p.stats.received, static_cast<int64_t>(c.fails ? 30 : entries.size())) << c.name;
        target.reset();
        elsewhere.reset();
        if (!c.encrypted) {  // a connection without the key reads nothing of it
            if (c.openElsewhere)
                EXPECT_EQ(modeMeanwhile, "wal") << c.name;
            else
                EXPECT_NE(modeMeanwhile, "wal") << c.name;
            EXPECT_EQ(JournalMode(path), "wal") << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << c.name;
        auto reopened = OpenKb(path, owner);
        ASSERT_TRUE(reopened) << c.name;
        EXPECT_TRUE(KbConsistencyProblems(*reopened).empty()) << c.name;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(reopened->hasRecord(entries[i].kind, entries[i].recordUuid), !c.fails || i < 30)
                << c.name << " " << i;
    }
}

TEST_F(PullTest, ASourceThatDeliversTooFewRecordsFailsThePull) {
    AddDocuments(60);
    SpySource spy(*source);
    spy.dropOne = true;
    Pulled p = Pull(*target, spy);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.err, "Quelle lieferte 49 statt 50 Einträge");
    EXPECT_EQ(p.stats.received, 0);
}

TEST_F(PullTest, ASourceWhoseLogCannotBeReadFailsInsteadOfLookingEmpty) {
    AddDocuments(3);
    ASSERT_NO_THROW(KnowledgeBaseTestAccess::exec(*source, "ALTER TABLE log RENAME TO log_damaged"));
    FileSource fs(*source);
    Pulled p = Pull(*target, fs);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.err.find("no such table: log"), std::string::npos) << p.err;
    EXPECT_EQ(p.stats.received, 0);
}

}  // namespace
