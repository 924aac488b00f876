// Record exchange between replicas of one knowledge base: a small pull over
// the log, the blobs fetched during an import, and the merge of heads with
// identical content.
#include "tests/store/kb_exchange_support.h"

#include "core/files.h"
#include "store/kb_internal.h"
#include "tests/core/tmpdir_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Fills one replica, pulls it into the empty second one, lets both change independently and syncs.
// Equality is then checked on two levels: the derived tables, which each side computes itself, and
// the exported records.
TEST(KbExchangeTest, TwoReplicasConvergeToTheSameRecordsDerivedRowsAndFolders) {
    Replicas r;
    KnowledgeBase& a = *r.a;
    KnowledgeBase& b = *r.b;
    std::string err, f1, f2;

    const std::string image1 = r.Blob(a, "erstes Bild");
    KbdDocument alpha = TaggedDocument("Alpha", "erster Text");
    AddImage(alpha, image1);
    const std::string d1 = r.Create(a, alpha);
    const std::string d2 = r.Create(a, TextDocument("Beta", "zweiter Text"));
    ASSERT_TRUE(a.createFolder("Projekte", "", f1, err)) << err;
    ASSERT_TRUE(a.createFolder("2024", f1, f2, err)) << err;
    // Filing, favourite and name are records of their own in the log, so the first pull has to
    // carry more than document revisions.
    ASSERT_TRUE(a.addToFolder(f1, d1, err)) << err;
    ASSERT_TRUE(a.setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a.setName("Gemeinsames Wissen", err)) << err;

    KbImportStats first;
    ASSERT_TRUE(Pull(b, a, first, err)) << err;
    // Nothing of a's log may be skipped, since b starts without any of it. Records of all kinds
    // count, not just revisions.
    EXPECT_EQ(first.received, static_cast<int64_t>(a.logEntries(0).size()));
    EXPECT_EQ(first.rejected, 0);
    EXPECT_EQ(b.name, "Gemeinsames Wissen");
    KbPartner cursor;
    ASSERT_TRUE(b.partner(a.replicaUuid, cursor));
    // Copied into a value, because logEntries returns a temporary that is gone after this
    // statement.
    const KbLogEntry lastOfA = a.logEntries(0).back();
    EXPECT_EQ(cursor.cursorSeq, lastOfA.seq);
    // The cursor remembers the record as well as the number, in the form kind, colon, uuid.
    EXPECT_EQ(cursor.cursorRecord, lastOfA.kind + ":" + lastOfA.recordUuid);
    EXPECT_EQ(cursor.path, a.path);

    // Concurrent work on both sides: an edit of the same revision on each
    // (a conflict), a new image, filing and unfiling, a renamed folder, and
    // a document finally deleted on one side.
    const std::string base = r.Head(a, d1);
    // Both saves name the same base, which b knows from the first pull, so neither edit descends
    // from the other. Their texts differ, so the two heads cannot be merged as identical.
    r.Save(a, base, TaggedDocument("Alpha", "von Anna"));
    KbdDocument bertsAlpha = TaggedDocument("Alpha", "von Bert");
    // These bytes exist only in b, so the sync back has to fetch a blob in the other direction
    // too.
    AddImage(bertsAlpha, r.Blob(b, "zweites Bild"));
    r.Save(b, base, bertsAlpha);
    KbdDocument gamma = TextDocument("Gamma");
    AddLink(gamma, a.databaseUuid, d1);
    SetText(gamma, "Status", "offen");
    const std::string d3 = r.Create(b, gamma);
    ASSERT_TRUE(b.addToFolder(f2, d3, err)) << err;
    // Undoes on b what was filed on a, so the removal has to win on both sides once it is
    // exchanged.
    ASSERT_TRUE(b.removeFromFolder(f1, d1, err)) << err;
    ASSERT_TRUE(b.renameFolder(f1, "Projekte alt", err)) << err;
    // The document goes to the trash first and is purged from there. b still holds its revisions
    // at this point and must drop them when the purge arrives.
    ASSERT_TRUE(a.deleteDocument(r.Head(a, d2), err)) << err;
    int purged = 0;
    ASSERT_TRUE(a.purgeDocuments({d2}, purged, err)) << err;

    Sync(a, b);

    // Each query sorts its rows, because the replicas received them in different orders. The last
    // one leaves out seq, which each replica assigns by its own order of arrival.
    const char* const derived[] = {
        "SELECT document_uuid, revision_uuid, title, author, changed_at, deleted, conflict FROM documents ORDER BY 1",
        "SELECT document_uuid, revision_uuid FROM heads ORDER BY 2",
        "SELECT document_uuid, path FROM document_tags ORDER BY 1, 2",
        "SELECT source_document, target_database, target_document FROM links ORDER BY 1, 2, 3",
        "SELECT document_uuid, name, position, type, text_value, number_value FROM field_values ORDER BY 1, 2, 3",
        "SELECT document_uuid, title, text FROM search_index ORDER BY 1",
        "SELECT folder_uuid, parent_folder, name FROM folders ORDER BY 1",
        "SELECT folder_uuid, document_uuid FROM folder_documents ORDER BY 1, 2",
        "SELECT blob_id, size FROM blobs ORDER BY 1",
        "SELECT revision_uuid, blob_id FROM revision_resources ORDER BY 1, 2",
        "SELECT kind, record_uuid FROM log ORDER BY 1, 2",
    };
    for (const char* sql : derived) EXPECT_EQ(TestRows(a, sql), TestRows(b, sql)) << sql;
    // Going through a's log is enough, since the last query above has already compared the sets of
    // logged records on both sides.
    for (const KbLogEntry& entry : a.logEntries(0)) {
        const KbRecordData ours = Exported(a, entry.kind, entry.recordUuid);
        const KbRecordData theirs = Exported(b, entry.kind, entry.recordUuid);
        EXPECT_EQ(ours.fields, theirs.fields) << entry.kind << " " << entry.recordUuid;
        EXPECT_EQ(ours.parents, theirs.parents) << entry.kind << " " << entry.recordUuid;
    }

    // What the exchange was to bring about, seen from one side.
    EXPECT_EQ(a.heads(d1).size(), 2u);
    // Only the document edited on both sides is in conflict; filing, renaming and purging must not
    // count.
    EXPECT_EQ(b.conflictCount(), 1);
    EXPECT_TRUE(b.heads(d2).empty());
    // The document has no heads left, but the purge itself is remembered, which is how its
    // revisions can be kept from coming back.
    EXPECT_TRUE(b.isPurged(d2));
    EXPECT_EQ(Titles(a.documents(KnowledgeBase::View::All)), Titles(b.documents(KnowledgeBase::View::All)));
    EXPECT_EQ(a.name, b.name);
    const std::vector<KbFolder> folders = a.folders();
    // The rename on b changes the existing folder and must not add a third one.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(Titles(a.documentsInFolder(f2)), std::vector<std::string>{"Gamma"});
    EXPECT_TRUE(b.documentsInFolder(f1).empty());

    // Nothing new: the cursor stays where the log ends, nothing is counted.
    KbImportStats again;
    ASSERT_TRUE(Pull(b, a, again, err)) << err;
    // A record counts neither as received nor as refused when the target already has it, so a
    // repeated pull reports nothing.
    EXPECT_EQ(again.received + again.rejected + again.discarded, 0);
    ASSERT_TRUE(b.partner(a.replicaUuid, cursor));
    EXPECT_EQ(cursor.cursorSeq, LastSeq(a));
}

TEST(KbExchangeTest, MarksImportedInSmallBatchesGiveThePersonalRowsOfAFullRebuild) {
    // Anna on two computers (a and b) and Bert on a third: Anna's newest own
    // mark counts, Bert's marks never do, a purged document has no rows.
    Replicas r;
    KnowledgeBase& a = *r.a;
    // A further replica under Anna's identity. Its file name differs from that of r.b, which
    // already uses b.kb in the same folder.
    std::unique_ptr<KnowledgeBase> annasSecond = r.Replica("b2.kb", r.anna);
    KnowledgeBase& b = *annasSecond;
    KnowledgeBase& bert = *r.b;
    std::string err;
    const std::string d1 = r.Create(a, TextDocument("Eins"));
    const std::string d2 = r.Create(a, TextDocument("Zwei"));
    const std::string d3 = r.Create(a, TextDocument("Drei"));
    ASSERT_TRUE(a.setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a.setFavorite(d2, true, err)) << err;
    // Gives d2 two marks of Anna's, first true and then false. Only the order in time tells them
    // apart, so an import that takes any other than the newest shows up here.
    ASSERT_TRUE(a.setFavorite(d2, false, err)) << err;
    ASSERT_TRUE(a.markRead({d3}, false, err)) << err;
    // Bert must have the documents before he can mark them. The second sync brings his marks into
    // a's log, from where they reach Anna's second computer in the pull below.
    Sync(a, bert);
    ASSERT_TRUE(bert.setFavorite(d3, true, err)) << err;
    ASSERT_TRUE(bert.markRead({d1, d2}, false, err)) << err;
    Sync(a, bert);

    const char* const personal[] = {
        "SELECT document_uuid, favorite FROM local_state ORDER BY 1",
        "SELECT document_uuid, revision_uuid FROM read_marks ORDER BY 1",
    };
    // Saves the rows that the batch-wise import left, rebuilds them from the records and compares
    // both. The rows must also equal those on Anna's first computer, so a mistake shared by import
    // and rebuild would still show.
    auto expectRebuilt = [&](const char* when) {
        std::vector<std::vector<std::string>> imported;
        for (const char* sql : personal) imported.push_back(TestRows(b, sql));
        KnowledgeBaseTestAccess::rebuildPersonal(b);
        for (size_t i = 0; i < imported.size(); ++i) {
            EXPECT_EQ(imported[i], TestRows(b, personal[i])) << when << ": " << personal[i];
            EXPECT_EQ(TestRows(a, personal[i]), TestRows(b, personal[i])) << when << ": " << personal[i];
        }
    };
    KbImportStats stats;
    const Fetcher fromA = FetchFrom(a);
    // Batches of 3 split the log so that a mark can arrive in a later batch than its document, or
    // apart from an older mark for it.
    ASSERT_TRUE(Pull(b, a, stats, err, &fromA, 3)) << err;
    expectRebuilt("first pull");
    // Anna set favourites on d1 and d2, the latter true and then false. Bert's favourite on d3
    // must not add a third row.
    EXPECT_EQ(TestRows(b, personal[0]).size(), 2u);

    ASSERT_TRUE(a.setFavorite(d2, true, err)) << err;
    ASSERT_TRUE(a.deleteDocument(r.Head(a, d1), err)) << err;
    int purged = 0;
    ASSERT_TRUE(a.purgeDocuments({d1}, purged, err)) << err;
    // The purge of d1 now meets rows from an earlier pull, so the import has to remove them and
    // not merely avoid creating them.
    ASSERT_TRUE(Pull(b, a, stats, err, &fromA, 2)) << err;
    expectRebuilt("after a purge");
    // TestRows ends each column with a bar, so a count of zero reads "0|".
    EXPECT_EQ(TestRows(b, "SELECT count(*) FROM local_state WHERE document_uuid = '" + d1 + "'"),
              std::vector<std::string>{"0|"});
}

TEST(KbExchangeTest, PresentAndRefusedRecordsAreSkippedAndTheCursorStillMoves) {
    Replicas r;
    std::string err;
    r.Create(*r.a, TextDocument("Alpha"));
    KbImportStats stats;
    ASSERT_TRUE(Pull(*r.b, *r.a, stats, err)) << err;

    // A refused record offered again is not looked at, nor counted again.
    KbRecordData forged = Exported(*r.a, "rev", LoggedUuid(*r.a, "rev"));
    // Everything else is copied from a genuine revision; the new uuid alone makes b refuse the
    // record.
    forged.uuid = KbNewUuid();
    ASSERT_TRUE(Import(*r.b, {forged}, stats, err)) << err;
    ASSERT_EQ(stats.rejected, 1);

    // These records go straight to importRecords, past the filter in Pull, so it is the store
    // itself that has to skip what it has or has refused.
    std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
    batch.push_back(forged);
    KbPartner partner;
    partner.replicaUuid = r.a->replicaUuid;
    partner.path = "anderswo.kb";
    partner.name = "Anna";
    // The number is far beyond a's real log. The store takes the position it is given and does not
    // derive one from the records.
    const KbLogEntry last{4711, "rev", forged.uuid};
    KbImportStats again;
    ASSERT_TRUE(r.b->importRecords(partner, batch, last, FetchFrom(*r.a), again, err)) << err;
    EXPECT_EQ(again.received + again.rejected + again.discarded, 0);
    EXPECT_TRUE(again.rejections.empty());
    KbPartner stored;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 4711);
    EXPECT_EQ(stored.cursorRecord, "rev:" + forged.uuid);
    // The first pull stored a's own path; the partner given with a later import replaces it.
    EXPECT_EQ(stored.path, "anderswo.kb");
}

// What a batch stores or refuses is seen by its later records, as if each
// record had been looked up when its turn came.
TEST(KbExchangeTest, LaterRecordsOfABatchSeeWhatItsEarlierOnesDid) {
    struct Case {
        const char* name;
        std::function<std::vector<KbRecordData>(Replicas&)> batch;  // to import into b
        // A negative `received` counts from the size of the batch, which the table cannot know:
        // with 5 records, -1 expects 4 to be stored.
        int64_t received, rejected, discarded;
    };
    const std::vector<Case> cases = {
        {"a record given twice is stored once",
         [](Replicas& r) {
             r.Create(*r.a, TextDocument("Alpha"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             // Appending an element of the vector to itself is allowed: push_back copes with the
             // reallocation. Of n + 1 records n are then stored, and the repeat is neither
             // received nor refused.
             batch.push_back(batch.back());
             return batch;
         },
         -1, 0, 0},
        {"a forged record given twice is refused once",
         [](Replicas& r) {
             r.Create(*r.a, TextDocument("Alpha"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             KbRecordData forged = Exported(*r.a, "rev", LoggedUuid(*r.a, "rev"));
             forged.uuid = KbNewUuid();
             // Both copies share one new uuid, so the second must find the refusal of the first.
             // Of n + 2 records n are received and one is refused, and the last is skipped without
             // being counted.
             batch.push_back(forged);
             batch.push_back(forged);
             return batch;
         },
         -2, 1, 0},
        {"a revision named by a purge earlier in the batch is not stored",
         [](Replicas& r) {
             const std::string uuid = r.Create(*r.a, TextDocument("Alpha", "eins"));
             const std::string first = r.Head(*r.a, uuid);
             // The second save supersedes the first revision, and the log then holds a purge that
             // names it. The old revision is appended at the end, so the purge has been handled
             // when its turn comes.
             r.Save(*r.a, first, TextDocument("Alpha", "zwei"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             batch.push_back(Exported(*r.a, "rev", first));  // emptied there, known here by the purge
             return batch;
         },
         -1, 0, 0},
    };
    for (const Case& c : cases) {
        // New replicas for each row, since refusals and records are remembered in the file and
        // would change the next result.
        Replicas r;
        const std::vector<KbRecordData> batch = c.batch(r);
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(*r.b, batch, stats, err, FetchFrom(*r.a))) << c.name << ": " << err;
        // A negative count: all but that many of the batch.
        const int64_t received = c.received < 0 ? static_cast<int64_t>(batch.size()) + c.received : c.received;
        EXPECT_EQ(stats.received, received) << c.name;
        EXPECT_EQ(stats.rejected, c.rejected) << c.name;
        EXPECT_EQ(stats.discarded, c.discarded) << c.name;
    }
}

TEST(KbExchangeTest, EmptyBatchMovesTheCursorOfAPartnerAndKeepsItsLastRun) {
    Replicas r;
    std::string err;
    KbImportStats stats;
    KbPartner partner;
    partner.replicaUuid = r.a->replicaUuid;
    partner.path = "a.kb";
    // There is no stored partner yet, so the caller's value is taken over in the first import.
    partner.lastRun = "vom Aufrufer";
    ASSERT_TRUE(r.b->importRecords(partner, {}, KbLogEntry{3, "prof", "p"}, Fetcher(), stats, err)) << err;
    KbPartner stored;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 3);
    EXPECT_EQ(stored.cursorRecord, "prof:p");
    EXPECT_EQ(stored.lastRun, "vom Aufrufer");

    stored.lastRun = "2024-01-01T00:00:00.000Z";
    ASSERT_TRUE(r.b->savePartner(stored, err)) << err;
    // The same `partner` as before still carries the caller's old text. Now a stored value exists
    // and must survive, while the cursor moves from 3 to 5.
    ASSERT_TRUE(r.b->importRecords(partner, {}, KbLogEntry{5, "rev", "q"}, Fetcher(), stats, err)) << err;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 5);
    EXPECT_EQ(stored.lastRun, "2024-01-01T00:00:00.000Z");

    // Without a partner nothing changes at all.
    const std::vector<std::string> before = TestRows(*r.b, "SELECT * FROM replication_partners");
    ASSERT_TRUE(Import(*r.b, {}, stats, err)) << err;
    EXPECT_EQ(TestRows(*r.b, "SELECT * FROM replication_partners"), before);
    EXPECT_EQ(stats.received + stats.rejected, 0);
}

TEST(KbExchangeTest, LogEntriesTellAFailureFromAnEmptyTail) {
    Replicas r;
    // Starts with a made-up entry, so the test notices if a successful call with nothing to report
    // leaves old contents in place.
    std::vector<KbLogEntry> entries{KbLogEntry{1, "x", "y"}};
    std::string err;
    ASSERT_TRUE(r.a->logEntries(LastSeq(*r.a), entries, err)) << err;
    EXPECT_TRUE(entries.empty());
    ASSERT_TRUE(r.a->logEntries(0, entries, err)) << err;
    EXPECT_FALSE(entries.empty());

    // With the table renamed the query can no longer be prepared, which gives a real SQLite error
    // without damaging the file.
    KnowledgeBaseTestAccess::exec(*r.a, "ALTER TABLE log RENAME TO log_beschaedigt");
    EXPECT_FALSE(r.a->logEntries(0, entries, err));
    EXPECT_NE(err.find("no such table: log"), std::string::npos) << err;
    // The earlier call had filled the vector, so a failure must clear it as well. Callers have to
    // look at the return value, because the empty result is the same as at the end of the log.
    EXPECT_TRUE(entries.empty());
    // The overload without err has no way to report the failure; it gives an empty list.
    EXPECT_TRUE(r.a->logEntries(0).empty());
}

// ---- Blobs fetched during an import ----

class BlobImportTest : public ::testing::Test {
protected:
    // Puts one document with one image into `a` only. The image is therefore missing in `b`, and a
    // pull has to fetch it.
    void SetUp() override {
        KbdDocument document = TextDocument("Mit Bild");
        imageId = r.Blob(*r.a, kImage);
        AddImage(document, imageId);
        r.Create(*r.a, document);
    }
    // Lists what is directly in the scratch folder; an empty result means that the import removed
    // its temporary folders along with the files in them.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            out.push_back(entry.path().filename().string());
        return out;
    }

    // 100021 bytes long, so that it exceeds the limit of 50000 that a later test sets on the
    // target.
    const std::string kImage = std::string(100000, 'x') + " die Bytes des Bildes";
    // Declared before tmpHere, which takes its path, and so destroyed after it.
    TempDir scratch;
    Replicas r;
    std::string imageId;
    // The import's temporary files go to a folder of this test alone, so
    // what is left there is this test's; set after the replicas are made.
    TempDirHere tmpHere{scratch.path()};
};

TEST_F(BlobImportTest, FetchedFilesArePrivateAndGoneAfterwards) {
    std::vector<std::string> seen;
    const Fetcher source = FetchFrom(*r.a);
    // Looks at the file at the moment the import asks for the blob, when it must already exist, be
    // empty and be closed to other users. The real export runs last, so the import can then
    // complete.
    const Fetcher inspecting = [&](const std::string& id, const std::string& path, std::string& err) {
        struct stat file {
        }, folder{};
        const std::string parent = std::filesystem::path(path).parent_path().string();
        // lstat does not follow links, so a symbolic link in place of the file would fail the
        // check for a regular one.
        EXPECT_EQ(::lstat(path.c_str(), &file), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(file.st_size, 0);
        EXPECT_EQ(::lstat(parent.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        // The private folder lies directly in the scratch folder, which also shows that the
        // redirected temporary path was used.
        EXPECT_EQ(std::filesystem::path(parent).parent_path().string(), scratch.path());
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // that the name has this prefix.
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("tavri-blob-", 0), 0u);
        seen.push_back(path);
        return source(id, path, err);
    };
    KbImportStats stats;
    std::string err;
    ASSERT_TRUE(Pull(*r.b, *r.a, stats, err, &inspecting)) << err;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(Utf8FileExists(seen.front()));
    EXPECT_FALSE(Utf8FileExists(std::filesystem::path(seen.front()).parent_path().string()));
    EXPECT_TRUE(Leftovers().empty());
    std::string bytes;
    ASSERT_TRUE(r.b->readBlob(imageId, bytes, err)) << err;
    EXPECT_EQ(bytes, kImage);
}

// Both fetchers report success, so the fault lies in the bytes and trying again would not help.
// The revision is refused for good, while the batch itself still commits.
TEST_F(BlobImportTest, ContentThatCanNeverBeStoredRejectsTheRevision) {
    struct Case {
        const char* name;
        Fetcher fetch;
        std::string reasonPrefix;
    };
    const std::vector<Case> cases = {
        {"other bytes",
         [](const std::string&, const std::string& path, std::string&) {
             WriteFileBytes(path, "ganz andere Bytes");
             return true;
         },
         "BLOB passt nicht zu seiner Kennung: " + imageId},
        {"larger than any replica stores",
         [](const std::string&, const std::string& path, std::string&) {
             // One byte over the limit: 2^29 is 536870912 bytes, or 512 MiB. Extending the file by
             // truncate avoids writing that many bytes.
             return ::truncate(path.c_str(), (int64_t(1) << 29) + 1) == 0;
         },
         "BLOB: Datei größer als 512 MiB: "},
    };
    for (const Case& c : cases) {
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Pull(*r.b, *r.a, stats, err, &c.fetch)) << c.name << ": " << err;
        ASSERT_EQ(stats.rejected, 1) << c.name;
        const std::string revision = LoggedUuid(*r.a, "rev");
        const std::string prefix = "rev " + revision + ": " + c.reasonPrefix;
        // The entry names kind and uuid before the reason. The comparison stops after the known
        // part, because more text may follow.
        EXPECT_EQ(stats.rejections.front().substr(0, prefix.size()), prefix) << c.name;
        EXPECT_FALSE(r.b->hasRecord("rev", revision)) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM blobs"), 0) << c.name;
        EXPECT_TRUE(Leftovers().empty()) << c.name;
        // Start again from an empty file for the next case.
        r.b.reset();
        // The connection is closed before its files are removed. The fresh file is needed because
        // b remembers the refusal, and the next pull would skip the revision without fetching
        // anything.
        KbRemoveWithSideFiles(r.dir.file("b.kb"));
        r.b = r.Replica("b.kb", r.bert);
    }
}

TEST_F(BlobImportTest, AFetchOrStoreThatMayWorkLaterFailsTheBatchAndTheNextRunSucceeds) {
    struct Case {
        const char* name;
        // Null where the fault lies in the fetcher. If it is set, the fetcher in the row is null
        // and the real one is used, so that the failure comes from storing.
        std::function<void(KnowledgeBase&)> damage;  // on the target, before the pull
        Fetcher fetch;
        std::string error;  // the batch's reason, or its beginning
    };
    const std::vector<Case> cases = {
        {"source busy", nullptr,
         [](const std::string&, const std::string&, std::string& err) {
             err = "Quelle beschäftigt";
             return false;
         },
         "BLOB nicht geholt: " + imageId + " (Quelle beschäftigt)"},
        {"no fetcher", nullptr, Fetcher(), "BLOB nicht geholt: " + imageId},
        {"blob cannot be stored", [](KnowledgeBase& kb) { sqlite3_limit(TestDb(kb), SQLITE_LIMIT_LENGTH, 50000); },
         nullptr, "BLOB: SQLite ("},
    };
    for (const Case& c : cases) {
        r.b.reset();
        KbRemoveWithSideFiles(r.dir.file("b.kb"));
        r.b = r.Replica("b.kb", r.bert);
        KbImportStats stats;
        std::string err;
        // Picks the row's own fetcher, or the real one if the target is damaged, or an empty one.
        // The empty one is passed to Pull by address, so it counts as given and is not replaced by
        // the source.
        const Fetcher fetch = c.fetch ? c.fetch : (c.damage ? FetchFrom(*r.a) : Fetcher());
        // A limit of -1 changes nothing and returns the current value, which is put back below.
        const int defaultLength = sqlite3_limit(TestDb(*r.b), SQLITE_LIMIT_LENGTH, -1);
        if (c.damage) c.damage(*r.b);
        // One batch holding the whole log: the profile and everything else stay out with the revision.
        ASSERT_FALSE(Pull(*r.b, *r.a, stats, err, &fetch)) << c.name;
        EXPECT_EQ(err.substr(0, c.error.size()), c.error) << c.name << ": " << err;
        // The failed batch must leave no trace: neither a record nor a refusal nor a moved cursor.
        // Any of these would make the next pull pass over something it still needs.
        EXPECT_EQ(stats.received + stats.rejected, 0) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM rejected_records"), 0) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM replication_partners"), 0) << c.name;

        sqlite3_limit(TestDb(*r.b), SQLITE_LIMIT_LENGTH, defaultLength);
        // No fetcher is given, so the blobs now come from the source. The same records are offered
        // again and the document arrives complete.
        ASSERT_TRUE(Pull(*r.b, *r.a, stats, err)) << c.name << ": " << err;
        EXPECT_EQ(stats.rejected, 0) << c.name;
        EXPECT_EQ(Titles(r.b->documents(KnowledgeBase::View::All)), std::vector<std::string>{"Mit Bild"}) << c.name;
    }
}

// ---- Heads with identical content ----

TEST(KbMergeTest, IdenticalHeadsOfTheOwnIdentityBecomeOneByteIdenticalRecordEverywhere) {
    struct Case {
        const char* name;
        bool sameUser;  // the second replica belongs to Anna too
        // Makes the concurrent change on the second replica; the last two arguments are the
        // document and the revision that both sides start from.
        std::function<void(Replicas&, KnowledgeBase&, const std::string&, const std::string&)> second;
        bool merged;
    };
    const KbdDocument edited = TextDocument("Alpha", "gleich bearbeitet");
    const std::vector<Case> cases = {
        {"same edit by the same user", true,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) { r.Save(kb, base, edited); },
         true},
        {"one character differs", true,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) {
             r.Save(kb, base, TextDocument("Alpha", "gleich bearbeitet!"));
         },
         false},
        {"one head is a tombstone", true,
         [&](Replicas&, KnowledgeBase& kb, const std::string&, const std::string& base) {
             std::string err;
             EXPECT_TRUE(kb.deleteDocument(base, err)) << err;
         },
         false},
        {"same edit by another user", false,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) { r.Save(kb, base, edited); },
         false},
    };
    for (const Case& c : cases) {
        Replicas r;
        // For another user r.b is taken over, which leaves it null, so the rest of the loop goes
        // through `second`. The move happens only in that branch.
        std::unique_ptr<KnowledgeBase> second = c.sameUser ? r.Replica("a2.kb", r.anna) : std::move(r.b);
        KnowledgeBase& a = *r.a;
        const std::string document = r.Create(a, TextDocument("Alpha", "Anfang"));
        Sync(a, *second);
        const std::string base = r.Head(a, document);
        // Noted after the sync, so that the records collected later are just those of the
        // concurrent edits.
        const int64_t sinceA = LastSeq(a), sinceSecond = LastSeq(*second);

        // Both edit before either has seen the other's edit.
        r.Save(a, base, edited);
        c.second(r, *second, document, base);
        // Both lists are taken before either import. Importing may add a merge to the log, and
        // collecting afterwards would hand that merge to the other side instead of letting it make
        // its own.
        const std::vector<KbRecordData> fromA = RecordsAfter(a, sinceA);
        const std::vector<KbRecordData> fromSecond = RecordsAfter(*second, sinceSecond);
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(a, fromSecond, stats, err)) << c.name << ": " << err;
        ASSERT_TRUE(Import(*second, fromA, stats, err)) << c.name << ": " << err;
        EXPECT_TRUE(stats.rejections.empty()) << c.name;

        const std::vector<std::string> headsA = a.heads(document);
        // Holds for unmerged rows too: both sides must end with the same heads in the same order,
        // whether there is one or two.
        EXPECT_EQ(headsA, second->heads(document)) << c.name;
        if (!c.merged) {
            EXPECT_EQ(headsA.size(), 2u) << c.name;
            continue;
        }
        ASSERT_EQ(headsA.size(), 1u) << c.name;
        const std::string merge = headsA.front();
        // The merge's uuid must keep the usual version 4 form,
        // xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx: position 14 is the version digit, and y at
        // position 19 is one of 8, 9, a or b.
        EXPECT_EQ(merge[14], '4');
        EXPECT_NE(std::string("89ab").find(merge[19]), std::string::npos) << merge;
        // Each side made this revision on its own from the same two heads. Equal fields and
        // parents under the same uuid are what lets the replicas treat it as one record.
        const KbRecordData ours = Exported(a, "rev", merge);
        const KbRecordData theirs = Exported(*second, "rev", merge);
        EXPECT_EQ(ours.fields, theirs.fields);
        EXPECT_EQ(ours.parents, theirs.parents);
        EXPECT_EQ(ours.parents.size(), 2u);
        EXPECT_EQ(a.verifyRecord("rev", merge).state, KbSignatureInfo::Valid);

        // Each side later receives the other's merge: it is there already.
        Sync(a, *second);
        // Had the two merges differed in their uuid, the sync would have brought a second head or
        // a further merge here.
        EXPECT_EQ(a.heads(document), std::vector<std::string>{merge});
        // Meeting the merge again must not add its parent rows a second time; there is one for
        // each of the two edits.
        EXPECT_EQ(QueryInt(TestDb(a), "SELECT count(*) FROM revision_parents WHERE revision_uuid = '" + merge + "'"),
                  2);
    }
}

}  // namespace
