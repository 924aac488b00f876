// Maintenance: statistics and the kind of unused blobs, clean-up with the
// blobs that must survive it, the final purge of trashed documents, purges of
// old revisions (also of revisions not received yet), and the one-time purge.
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

namespace {

// Tests what a knowledge base may delete and what has to survive: blobs, old revisions and whole
// documents. DocsKb supplies a file together with create, save, head and blob, with which a test
// builds a revision history; after a purge it checks both the return values and the raw tables.
// With onlyCurrent off, a save leaves its predecessor in place, so there is something to purge;
// with it on, the save itself purges the replaced revision. The keepBlob callback lets the owner
// of the knowledge base hold on to blobs that no revision uses.
TEST(KbMaintenanceTest, CommaLists) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    } splits[] = {{"", {}}, {"a", {"a"}}, {"a,", {"a", ""}}, {",", {"", ""}}, {"b,a,c", {"b", "a", "c"}}};
    // An empty text has no parts, but a comma separates two even when they are empty, so "a,"
    // gives "a" and "". The order is kept as written.
    for (const Case& c : splits) EXPECT_EQ(KbSplitCommaList(c.text), c.parts) << c.text;
    // Joining sorts and drops duplicates, so the same set gives the same text however it was
    // collected.
    EXPECT_EQ(KbCommaList({"c", "a", "c", "b"}), "a,b,c");
    EXPECT_EQ(KbCommaList({}), "");
}

TEST(KbMaintenanceTest, StatsSortBlobsByUseAndGuessTheKindOfUnusedOnes) {
    DocsKb f;
    struct Case {
        std::string bytes, type;
    } unused[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "PNG-Bild"},
        {"\xFF\xD8\xFF", "JPEG-Bild"},
        {"GIF89a...", "GIF-Bild"},
        {"RIFF\x10\0\0\0WEBPVP8 ", "WebP-Bild"},
        {"RIFF\x10\0\0\0WAVEfmt ", "Datei"},
        {"BM", "BMP-Bild"},
        {"<svg xmlns=", "SVG/XML"},
        {"<?xml version", "SVG/XML"},
        {"%PDF-1.7", "PDF"},
        {std::string("PK\x03\x04", 4) + "zip", "ZIP (auch Office)"},
        {"Hallo", "Datei"},
        {"", "Datei"},
    };
    std::map<std::string, std::string> typeOf;
    // Keyed by blob id, because the statistics list the unused blobs by size and not in the order
    // they were added.
    for (const Case& c : unused) typeOf[f.blob(c.bytes)] = c.type;

    // The two images have different sizes, 500 and 300 bytes, so the byte totals below show which
    // one was counted as current and which as old.
    const std::string shown = f.blob(std::string(500, 's'));
    KbdDocument withImage = TextDocument("Bild", "x");
    AddImage(withImage, shown);
    f.create(withImage);
    const std::string oldImage = f.blob(std::string(300, 'o'));
    KbdDocument trashedWithImage = TextDocument("Weg");
    AddImage(trashedWithImage, oldImage);
    const std::string trashed = f.create(trashedWithImage);
    std::string err;
    // Moving to the trash writes a revision of its own, and the image is then used by the earlier
    // revision only.
    ASSERT_TRUE(f.kb->deleteDocument(f.head(trashed), err)) << err;

    KbStats stats;
    ASSERT_TRUE(f.kb->stats(stats, err)) << err;
    EXPECT_FALSE(stats.encrypted);
    EXPECT_GT(stats.fileSize, 0);
    EXPECT_EQ(stats.liveDocuments, 1);
    EXPECT_EQ(stats.trashedDocuments, 1);
    // Two created documents and the deletion of one.
    EXPECT_EQ(stats.revisions, 3);
    EXPECT_EQ(stats.blobCount, static_cast<int64_t>(typeOf.size()) + 2);
    EXPECT_EQ(stats.currentBlobCount, 1);
    EXPECT_EQ(stats.currentBlobBytes, 500);
    // The image of the trashed document counts as old and not as unused, since a revision still
    // refers to it.
    EXPECT_EQ(stats.oldBlobCount, 1);
    EXPECT_EQ(stats.oldBlobBytes, 300);
    ASSERT_EQ(stats.unusedBlobs.size(), typeOf.size());
    for (size_t i = 0; i < stats.unusedBlobs.size(); ++i) {
        const KbUnusedBlob& blob = stats.unusedBlobs[i];
        EXPECT_EQ(blob.type, typeOf[blob.blobId]) << blob.blobId;
        if (i > 0) {
            const KbUnusedBlob& before = stats.unusedBlobs[i - 1];
            // Largest first, and equal sizes by ascending id, so the list has one fixed order. The
            // strict comparison also rules out the same blob listed twice.
            EXPECT_TRUE(before.size > blob.size || (before.size == blob.size && before.blobId < blob.blobId));
        }
    }
}

TEST(KbMaintenanceTest, CleanupKeepsWhatIsUsedOrAskedFor) {
    DocsKb f;
    const std::string used = f.blob("benutzt");
    KbdDocument document = TextDocument("Mit Bild");
    AddImage(document, used);
    f.create(document);
    // Neither this blob nor the next is used by a document. One is protected by the list handed to
    // cleanup, the other by the keepBlob callback, so each way is tested on its own.
    const std::string kept = f.blob("in einem offenen Fenster");
    const std::string pasted = f.blob("eingefügt, noch nicht gespeichert");
    const std::string unused = f.blob(std::string(4096, 'u'));
    f.kb->keepBlob = [&](const std::string& id) { return id == pasted; };

    KbCleanupResult result;
    std::string err;
    ASSERT_TRUE(f.kb->cleanup({kept}, result, err)) << err;
    // Of the four blobs only the unprotected one goes, and its 4096 bytes are the whole sum
    // reported.
    EXPECT_EQ(result.deletedBlobs, 1);
    EXPECT_EQ(result.deletedBytes, 4096);
    EXPECT_GT(result.sizeBefore, 0);
    EXPECT_GT(result.sizeAfter, 0);
    for (const std::string& id : {used, kept, pasted}) EXPECT_TRUE(f.kb->hasBlob(id)) << id;
    EXPECT_FALSE(f.kb->hasBlob(unused));
    KbStats stats;
    ASSERT_TRUE(f.kb->stats(stats, err)) << err;
    // Protection holds for the call and is not a use: the statistics go by references alone and
    // still list both blobs.
    EXPECT_EQ(stats.unusedBlobs.size(), 2u) << "kept blobs are still unused";
}

// Two trashed documents filed in a folder, marked, with their own and a shared image.
struct Purging : DocsKb {
    // These initialisers call blob() of the base class, which is fully constructed before the
    // members of Purging are.
    std::string shared = blob("gemeinsam");
    std::string own = blob("nur im Papierkorb");
    std::string pasted = blob("auch in einem offenen Fenster");
    std::string live, gone, alsoGone, folder;

    // Expectations here are EXPECT and not ASSERT, because the fatal macros leave the function
    // with a return, which a constructor does not allow.
    Purging() {
        KbdDocument liveDocument = TextDocument("Bleibt");
        AddImage(liveDocument, shared);
        live = create(liveDocument);
        KbdDocument goneDocument = TextDocument("Geht");
        AddImage(goneDocument, shared);
        AddImage(goneDocument, own);
        AddImage(goneDocument, pasted);
        gone = create(goneDocument);
        alsoGone = create(TextDocument("Geht auch"));
        std::string err;
        EXPECT_TRUE(kb->createFolder("Ablage", "", folder, err)) << err;
        EXPECT_TRUE(kb->addToFolder(folder, gone, err)) << err;
        // Taking the document out and filing it again leaves a removal in the file beside the
        // current entry, so a purge has both kinds of row to clear.
        EXPECT_TRUE(kb->removeFromFolder(folder, gone, err)) << err;
        EXPECT_TRUE(kb->addToFolder(folder, gone, err)) << err;
        EXPECT_TRUE(kb->setFavorite(gone, true, err)) << err;
        // The purge accepts trashed documents only, so both must be deleted before a test can
        // purge them.
        EXPECT_TRUE(kb->deleteDocument(head(gone), err)) << err;
        EXPECT_TRUE(kb->deleteDocument(head(alsoGone), err)) << err;
    }
};

TEST(KbMaintenanceTest, PurgeRefusesLiveOrUnknownDocumentsWhole) {
    Purging f;
    // Counted before the refused calls, to show afterwards that they logged nothing.
    const long long logged = QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log");
    const std::string unknown = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000777";
    struct Case {
        std::vector<std::string> documents;
        std::string message;
    } cases[] = {
        {{f.gone, f.live}, "Nur Dokumente im Papierkorb lassen sich endgültig löschen"},
        {{f.gone, unknown}, "Dokument nicht gefunden: " + unknown},
    };
    // In both cases the first document could be purged and the second could not. The call must
    // refuse the whole list instead of purging up to the obstacle.
    for (const Case& c : cases) {
        // Starts at -1, so the 0 expected below has to come from the call even though it fails.
        int purged = -1;
        std::string err;
        EXPECT_FALSE(f.kb->purgeDocuments(c.documents, purged, err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(purged, 0);
    }
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log"), logged);
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM purged_documents"), 0);

    // Closed before the same file is opened again with the locked identity.
    f.kb.reset();
    std::unique_ptr<KnowledgeBase> readOnly = OpenKb(f.path, Locked(f.owner));
    int purged = -1;
    std::string err;
    // This document is in the trash and could be purged, which leaves the locked identity as the
    // reason for the refusal.
    EXPECT_FALSE(readOnly->purgeDocuments({f.gone}, purged, err));
    EXPECT_EQ(err, "Nur lesbar: die ID ist gesperrt");
}

TEST(KbMaintenanceTest, PurgeRemovesEveryRecordOfTheDocumentForGood) {
    Purging f;
    // Collected before the purge, because afterwards the rows that connect these ids with the
    // document are gone.
    std::vector<std::string> records =
        QueryColumn(TestDb(*f.kb), "SELECT revision_uuid FROM revisions WHERE document_uuid = '" + f.gone + "'");
    // Each text ends inside an open quote; the loop body adds the document id and the closing
    // quote.
    for (const char* sql : {"SELECT entry_uuid FROM folder_entries WHERE document_uuid = '",
                            "SELECT record_uuid FROM personal_marks WHERE document_uuid = '"}) {
        for (const std::string& uuid : QueryColumn(TestDb(*f.kb), sql + f.gone + "'")) records.push_back(uuid);
    }
    f.kb->keepBlob = [&](const std::string& id) { return id == f.pasted; };

    int purged = 0;
    std::string err;
    // The document named twice is counted once, so three names give two purges.
    ASSERT_TRUE(f.kb->purgeDocuments({f.gone, f.gone, f.alsoGone}, purged, err)) << err;
    EXPECT_EQ(purged, 2);
    EXPECT_TRUE(f.kb->isPurged(f.gone));
    const std::string purgeRecord =
        QueryText(TestDb(*f.kb), "SELECT record_uuid FROM purged_documents WHERE document_uuid = '" + f.gone + "'");
    // The purge is a signed record of its own, one for each document, and takes the place of what
    // it removed in the log.
    EXPECT_EQ(f.kb->verifyRecord("purg", purgeRecord).state, KbSignatureInfo::Valid);
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log WHERE kind = 'purg'"), 2);

    // Each removed record leaves the log but stays behind as a refusal. That is what still makes
    // it known to a lookup such as knownRecords once its row is gone.
    for (const std::string& uuid : records) {
        EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT reason FROM rejected_records WHERE record_uuid = '" + uuid + "'"),
                  "endgültig gelöscht");
        EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log WHERE record_uuid = '" + uuid + "'"), 0);
    }
    // Source tables and derived ones alike: a leftover row in one of the latter would keep the
    // document visible in a list or a folder.
    for (const char* table :
         {"revisions", "documents", "heads", "folder_entries", "personal_marks", "folder_documents", "local_state"})
        EXPECT_EQ(QueryInt(TestDb(*f.kb),
                           std::string("SELECT count(*) FROM ") + table + " WHERE document_uuid = '" + f.gone + "'"),
                  0)
            << table;
    // Removals are counted over the whole table; the one the fixture made belonged to the purged
    // document.
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM folder_entry_removals"), 0);
    EXPECT_TRUE(f.kb->hasBlob(f.shared)) << "still used by a live document";
    EXPECT_TRUE(f.kb->hasBlob(f.pasted)) << "the owner asked to keep it";
    // Used by the purged document alone and not claimed by keepBlob, so it is the one image of the
    // three that goes.
    EXPECT_FALSE(f.kb->hasBlob(f.own));
    EXPECT_TRUE(f.kb->documents(KnowledgeBase::View::Trash).empty());

    // A second purge of the same document writes nothing and counts nothing.
    ASSERT_TRUE(f.kb->purgeDocuments({}, purged, err)) << err;
    // purged still held 2 from the first call, so the 0 was set by this one.
    EXPECT_EQ(purged, 0);
}

TEST(KbMaintenanceTest, ADocumentNamedAsParentElsewhereCanStillBePurged) {
    Purging f;
    // The head of the trashed document is its deletion, not the revision with the content.
    const std::string goneHead = f.head(f.gone);
    const std::string liveHead = f.head(f.live);
    // A revision of the live document that names heads of two documents as its parents, inserted
    // by raw SQL. Its date in 2999 puts it after the others.
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, deleted, body)"
                " VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f00000abc', '" +
                f.live + "', 'X', '" + f.kb->replicaUuid + "', '2999-01-01T00:00:00.000Z', 0, '" +
                KbdWrite(TextDocument("Bleibt 2")) +
                "');"
                "INSERT INTO revision_parents VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f00000abc', '" +
                liveHead +
                "');"
                "INSERT INTO revision_parents VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f00000abc', '" +
                goneHead + "');")
                   .c_str());
    int purged = 0;
    std::string err;
    ASSERT_TRUE(f.kb->purgeDocuments({f.gone}, purged, err)) << err;
    EXPECT_EQ(purged, 1);
    // The row has to stay because a parent link of the live document points at it. It was a
    // deletion, so deleted = 0 shows that the mark was taken off together with the content.
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions WHERE revision_uuid = '" + goneHead +
                                          "' AND body IS NULL AND deleted = 0"),
              1)
        << "kept as an empty row for the other document's graph";
    // The inserted revision replaces its parent as head of the live document, while the emptied
    // row must not turn up as a head of the purged one.
    EXPECT_EQ(f.kb->heads(f.live), std::vector<std::string>{"0d7e6b1a-5f36-4c51-9a4b-3c3f00000abc"});
    EXPECT_TRUE(f.kb->heads(f.gone).empty());
}

TEST(KbMaintenanceTest, OldRevisionsKeepHeadsAndWhatTheyShow) {
    DocsKb f;
    // Otherwise each save would purge its predecessor at once and leave nothing old to find.
    f.kb->onlyCurrent = false;
    const std::string uuid = f.create(TextDocument("Viele", "1"));
    // A single revision is the head and so is not old.
    EXPECT_TRUE(KnowledgeBaseTestAccess::oldRevisionsOf(*f.kb, uuid).empty());
    const std::string first = f.head(uuid);
    const std::string second = f.save(first, TextDocument("Viele", "2"));
    const std::string third = f.save(second, TextDocument("Viele", "3"));
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(third, err)) << err;
    // The chain is first, second, third, deletion. The deletion is the head and third is what a
    // restore would bring back, so only the first two may go. They are sorted because the result
    // comes ordered by id.
    std::vector<std::string> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(KnowledgeBaseTestAccess::oldRevisionsOf(*f.kb, uuid), expected)
        << "the tombstone and the content it hides stay";
    // One entry for the document, not one for each of its old revisions.
    ASSERT_EQ(KnowledgeBaseTestAccess::oldRevisions(*f.kb).size(), 1u);

    int documents = -1, revisions = -1;
    ASSERT_TRUE(f.kb->purgeOldRevisions(documents, revisions, err)) << err;
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(revisions, 2);
    // Restoring after the purge proves that the text below the deletion was spared: it reads "3".
    ASSERT_TRUE(f.kb->restoreDocument(uuid, err)) << err;
    KbdDocument loaded;
    KbDocumentInfo info;
    ASSERT_TRUE(f.kb->loadDocument(uuid, loaded, info, err)) << err;
    EXPECT_EQ(KbdPlainText(loaded), "3\n");
}

// The purge of old versions leaves the derived rows alone: they must be
// those a rebuild from the remaining revisions gives, for every shape of
// document it meets.
TEST(KbMaintenanceTest, PurgingOldVersionsLeavesTheRowsOfAFullRebuild) {
    DocsKb f;
    f.kb->onlyCurrent = false;
    std::string err;
    const std::string edited = f.create(TextDocument("Bearbeitet", "1"));
    KbdDocument tagged = TextDocument("Bearbeitet", "2");
    // Tag, field and link give the derived tables rows for this document; without them the
    // comparison below would have little to compare.
    tagged.tags = {{"Projekt", "Alpha"}};
    SetText(tagged, "Status", "offen");
    AddLink(tagged, f.kb->databaseUuid, edited);
    // The inner save returns the new head, on which the outer one builds, so the history has three
    // revisions and two of them are old.
    f.save(f.save(f.head(edited), TextDocument("Bearbeitet", "1b")), tagged);

    const std::string trashed = f.create(TextDocument("Papierkorb", "1"));
    EXPECT_TRUE(f.kb->deleteDocument(f.save(f.head(trashed), TextDocument("Papierkorb", "2")), err)) << err;

    const std::string conflicted = f.create(TextDocument("Konflikt", "1"));
    const std::string base = f.save(f.head(conflicted), TextDocument("Konflikt", "2"));
    // Both saves start from the same base, which leaves two heads and so a conflict.
    f.save(base, TextDocument("Konflikt", "von hier"));
    f.save(base, TextDocument("Konflikt", "von dort"));

    // Created, deleted, restored and edited again, so a deletion lies in the middle of the history
    // and not at its head.
    const std::string restored = f.create(TextDocument("Zurück", "1"));
    EXPECT_TRUE(f.kb->deleteDocument(f.head(restored), err)) << err;
    EXPECT_TRUE(f.kb->restoreDocument(restored, err)) << err;
    f.save(f.head(restored), TextDocument("Zurück", "2"));

    f.kb->onlyCurrent = true;
    auto derived = [&f] {
        std::vector<std::string> rows;
        // Columns are joined to one text per row and sorted, so two snapshots compare as plain
        // lists. In SQL a NULL turns the whole joined text into NULL, hence the coalesce over the
        // text and number values.
        for (const char* sql :
             {"SELECT document_uuid || revision_uuid || title || author || changed_at || deleted || conflict"
              " FROM documents ORDER BY document_uuid",
              "SELECT document_uuid || revision_uuid FROM heads ORDER BY 1",
              "SELECT document_uuid || path FROM document_tags ORDER BY 1",
              "SELECT source_document || target_database || target_document FROM links ORDER BY 1",
              "SELECT document_uuid || name || position || coalesce(text_value, number_value) FROM field_values"
              " ORDER BY 1",
              "SELECT document_uuid || title || text FROM search_index ORDER BY 1"}) {
            for (std::string& row : QueryColumn(TestDb(*f.kb), sql)) rows.push_back(std::move(row));
            // The separator marks where a table ends, so a row missing from one cannot be made up
            // for by a row in the next.
            rows.push_back("--");
        }
        return rows;
    };
    int documents = -1, revisions = -1;
    ASSERT_TRUE(f.kb->purgeOldRevisions(documents, revisions, err)) << err;
    // Each of the four histories has at least one revision that can go.
    EXPECT_EQ(documents, 4);
    // Taken before the rebuild, which writes the same tables anew.
    const std::vector<std::string> afterPurge = derived();
    ASSERT_TRUE(f.kb->rebuildIndexes(err)) << err;
    EXPECT_EQ(afterPurge, derived());
    // Both sides of the conflict are heads, and neither the purge nor the rebuild may drop one.
    EXPECT_EQ(f.kb->heads(conflicted).size(), 2u);
    for (const std::string& record : QueryColumn(TestDb(*f.kb), "SELECT record_uuid FROM purged_revisions"))
        EXPECT_EQ(f.kb->verifyRecord("prge", record).state, KbSignatureInfo::Valid);
}

TEST(KbMaintenanceTest, RevisionPurgesSpareHeadsAndReserveUnknownRevisions) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Kopf"));
    const std::string head = f.head(uuid);
    // A valid id that no revision in this file has, as if the purge had arrived before the
    // revision.
    const std::string notYet = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000888";
    {
        Transaction t(TestDb(*f.kb));
        KnowledgeBaseTestAccess::writeRevisionPurge(*f.kb, uuid, {notYet, head});
        t.commit();
    }
    EXPECT_EQ(f.kb->heads(uuid), std::vector<std::string>{head}) << "a current head is never emptied";
    // Besides staying a head, the revision must keep its content.
    EXPECT_EQ(QueryInt(TestDb(*f.kb),
                       "SELECT count(*) FROM revisions WHERE revision_uuid = '" + head + "' AND body IS NOT NULL"),
              1);
    EXPECT_TRUE(f.kb->hasRecord("rev", notYet)) << "the revision is held as present when it arrives";
    // The reserved place is a row without content, with empty author and date, so hasRecord
    // already answers yes for it.
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions WHERE revision_uuid = '" + notYet +
                                          "' AND body IS NULL AND author = '' AND created_at = ''"),
              1);
    // The record goes on naming the head although it was spared here, and the names are stored in
    // the sorted form of KbCommaList.
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT revisions FROM purged_revisions"), KbCommaList({notYet, head}));
}

// What a replica may purge decides what others can rebuild: a revision that
// arrives only as the empty row of a purge brings no parents along, so a
// revision goes only with all its parents, and deletions that are no longer
// heads go too (otherwise they would stay heads where their child is empty).
TEST(KbMaintenanceTest, OldRevisionsGoOnlyTogetherWithTheirParents) {
    struct Shape {
        const char* what;
        // Builds a document; returns it with the revisions expected to go.
        std::function<std::pair<std::string, std::vector<std::string>>(DocsKb&)> build;
    } shapes[] = {
        {"deleted, restored and edited: the deletion goes with the rest",
         [](DocsKb& f) {
             const std::string uuid = f.create(TextDocument("Weg", "1"));
             const std::string first = f.head(uuid);
             std::string err;
             EXPECT_TRUE(f.kb->deleteDocument(first, err)) << err;
             const std::string deletion = f.head(uuid);
             EXPECT_TRUE(f.kb->restoreDocument(uuid, err)) << err;
             const std::string restored = f.head(uuid);
             f.save(restored, TextDocument("Weg", "2"));
             // The edit is the one head and shows its own content, so the three revisions before
             // it go together, the deletion included.
             return std::make_pair(uuid, std::vector<std::string>{first, deletion, restored});
         }},
        {"a deletion joined into a resolution stays above the content it hides",
         [](DocsKb& f) {
             const std::string uuid = f.create(TextDocument("Zwei", "0"));
             const std::string root = f.head(uuid);
             const std::string x = f.save(root, TextDocument("Zwei", "x"));
             // y must be later than x: within one millisecond the two would
             // tie, and which content the resolution shows would then follow
             // their random ids.
             WaitForTheNextMillisecond();
             // Saved on root and not on x, so the document has two heads, x and y.
             const std::string y = f.save(root, TextDocument("Zwei", "y"));
             std::string err;
             EXPECT_TRUE(f.kb->deleteDocument(y, err)) << err;
             // The resolution joins x with the deletion of y. root and x go; the chain from the
             // resolution through the deletion to y stays.
             EXPECT_TRUE(f.kb->resolveConflict(uuid, nullptr, {}, err)) << err;
             // Kept: the resolution and y, which it shows; the deletion of y
             // lies between them and must stay.
             return std::make_pair(uuid, std::vector<std::string>{root, x});
         }},
    };
    for (const Shape& shape : shapes) {
        // A new knowledge base for each shape, so the histories cannot mix.
        DocsKb f;
        f.kb->onlyCurrent = false;
        auto [uuid, expected] = shape.build(f);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(KnowledgeBaseTestAccess::oldRevisionsOf(*f.kb, uuid), expected) << shape.what;
    }
}

TEST(KbMaintenanceTest, ANamedHeadIsEmptiedWhileAnUnnamedHeadRemains) {
    // Two heads, as when another replica's edit on top of the first arrived
    // only as the empty row of its purge: the first is a head here only
    // because that row knows no parents.
    DocsKb f;
    f.kb->onlyCurrent = false;
    const std::string uuid = f.create(TextDocument("Kopf", "0"));
    const std::string root = f.head(uuid);
    // named and other are both saved on root, so each is a head and neither is the parent of the
    // other.
    const std::string named = f.save(root, TextDocument("Kopf", "a"));
    const std::string other = f.save(root, TextDocument("Kopf", "b"));
    ASSERT_EQ(f.kb->heads(uuid).size(), 2u);
    {
        Transaction t(TestDb(*f.kb));
        KnowledgeBaseTestAccess::writeRevisionPurge(*f.kb, uuid, {named});
        t.commit();
    }
    // The purge may empty named, though it is a head, because other still carries the document.
    EXPECT_EQ(f.kb->heads(uuid), std::vector<std::string>{other});
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log WHERE record_uuid = '" + named + "'"), 0);
    // The last head stays even when a purge names it.
    {
        Transaction t(TestDb(*f.kb));
        // other is now the only head, and emptying it would leave the document without content.
        KnowledgeBaseTestAccess::writeRevisionPurge(*f.kb, uuid, {other});
        t.commit();
    }
    EXPECT_EQ(f.kb->heads(uuid), std::vector<std::string>{other});
}

TEST(KbMaintenanceTest, AFinalPurgeTakesTheRevisionPurgesOfTheDocumentAlong) {
    // A replica that gets the document purge first discards the revision
    // purges of the document; the one that purges must not keep them either.
    DocsKb f;
    f.kb->onlyCurrent = true;
    const std::string uuid = f.create(TextDocument("Alt", "1"));
    // With onlyCurrent on, this save purges the first revision by itself and so writes the
    // revision purge looked up next.
    f.save(f.head(uuid), TextDocument("Alt", "2"));
    const std::string purge =
        QueryText(TestDb(*f.kb), "SELECT record_uuid FROM purged_revisions WHERE document_uuid = '" + uuid + "'");
    // Without this check a lookup that found nothing would let the rest of the test run with an
    // empty id.
    ASSERT_FALSE(purge.empty());
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(uuid), err)) << err;
    int purged = 0;
    ASSERT_TRUE(f.kb->purgeDocuments({uuid}, purged, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM purged_revisions"), 0);
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM log WHERE kind = 'prge'"), 0);
    // The revision purge is gone from its table and from the log, but its id is remembered as
    // refused.
    EXPECT_TRUE(f.kb->isRejected("prge", purge));
}

TEST(KbMaintenanceTest, ASaveNeverLosesAnImageTheOwnerKeeps) {
    DocsKb f;
    const std::string image = f.blob("im Entwurf eines Fensters");
    const std::string other = f.blob("sonst nirgends");
    KbdDocument document = TextDocument("Bilder");
    // Both images are in the first revision only, and the save further down replaces it with one
    // that has none.
    AddImage(document, image);
    AddImage(document, other);
    const std::string uuid = f.create(document);
    // Set before the save, because the purge that drops blobs runs as part of it.
    f.kb->keepBlob = [&](const std::string& id) { return id == image; };
    f.save(f.head(uuid), TextDocument("Bilder", "ohne"));
    EXPECT_TRUE(f.kb->hasBlob(image));
    EXPECT_FALSE(f.kb->hasBlob(other)) << "the purge of the replaced revision took its blob";
}

TEST(KbMaintenanceTest, TheOneTimePurgeRunsOnceAndOnlyWithAnUnlockedIdentity) {
    DocsKb f;
    // Made while old revisions are kept, so the file holds one when the one-time purge first runs.
    f.kb->onlyCurrent = false;
    const std::string uuid = f.create(TextDocument("Alt", "1"));
    f.save(f.head(uuid), TextDocument("Alt", "2"));
    f.kb->onlyCurrent = true;
    f.kb.reset();

    {
        std::unique_ptr<KnowledgeBase> locked = OpenKb(f.path, Locked(f.owner));
        int documents = -1, revisions = -1;
        std::string err;
        // A locked identity is no error: the call succeeds, purges nothing and leaves no mark. The
        // mark must be missing, or the run with the unlocked identity below would take the work as
        // done.
        EXPECT_TRUE(locked->purgeOldOnce(documents, revisions, err)) << err;
        EXPECT_EQ(documents, 0);
        EXPECT_EQ(revisions, 0);
        EXPECT_EQ(QueryInt(TestDb(*locked), "SELECT count(*) FROM local_settings WHERE key = 'only_current'"), 0);
    }
    f.kb = OpenKb(f.path, f.owner);
    int documents = -1, revisions = -1;
    std::string err;
    ASSERT_TRUE(f.kb->purgeOldOnce(documents, revisions, err)) << err;
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(revisions, 1);
    // The mark that stops later runs.
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT value FROM local_settings WHERE key = 'only_current'"), "1");

    // A new old revision appears after the mark was set. The second call must pass over it, so it
    // is still there at the end.
    f.kb->onlyCurrent = false;
    f.save(f.head(uuid), TextDocument("Alt", "3"));
    ASSERT_TRUE(f.kb->purgeOldOnce(documents, revisions, err)) << err;
    EXPECT_EQ(documents, 0);
    EXPECT_EQ(revisions, 0);
    EXPECT_EQ(KnowledgeBaseTestAccess::oldRevisionsOf(*f.kb, uuid).size(), 1u) << "once done, it does not run again";
}

// The purge in steps, for a connection of a thread of its own: each step
// its own transaction and report; a stop between steps, and one inside the
// statements of the end, keeps what was committed, and the next call goes
// on with the rest and then compacts; blobs go only past keepBlob; and with
// nothing (more) to purge nothing is written.
TEST(KbMaintenanceTest, ThePurgeInStepsStopsWhereAskedAndGoesOnLater) {
    DocsKb f;
    f.kb->onlyCurrent = false;
    std::vector<std::string> uuids;
    // Used by the first version of D0 alone, so purging that version leaves it unused and keepBlob
    // has to be asked.
    const std::string picture = f.blob("nur in der ersten Fassung");
    for (int i = 0; i < 150; ++i) {
        KbdDocument first = TextDocument("D" + std::to_string(i), "1");
        if (i == 0) AddImage(first, picture);
        const std::string uuid = f.create(first);
        // Each document gets two versions and so exactly one old revision, which is why documents
        // and revisions are expected equal in the runs below.
        f.save(f.head(uuid), TextDocument("D" + std::to_string(i), "2"));
        uuids.push_back(uuid);
    }
    f.kb->onlyCurrent = true;
    // max() yields a row even over an empty table, so a missing mark reads as an empty text.
    auto state = [&] {
        return QueryText(TestDb(*f.kb),
                         "SELECT COALESCE(max(value), '') FROM local_settings WHERE key = 'only_current'");
    };
    std::vector<std::string> kept;
    // Notes each id it is asked about and claims it, so the test can later see both the questions
    // and their effect.
    f.kb->keepBlob = [&](const std::string& id) {
        kept.push_back(id);
        return true;
    };

    // The runs build on each other in one file: the first step purges 64 of the 150 documents, the
    // second run the other 86, and the third finds only the end to do. Until that is done the mark
    // reads "steps", then "1".
    struct Run {
        const char* name;
        int stopAfterSteps;  // -1: never between the steps
        bool endStop;        // stops once the last step is done
        bool unmarked;       // the file's mark taken away first
        bool ok;
        int documents;  // purged by this run
        const char* state;
    } runs[] = {
        {"stopped after its first step", 1, false, false, false, 64, "steps"},
        {"stopped before the end", -1, true, false, false, 86, "steps"},
        {"the end done", -1, false, false, true, 0, "1"},
        {"nothing left", -1, false, true, true, 0, ""},
    };
    int purged = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        // lastDone and lastTotal start out different, so endStop cannot fire before a step has
        // been reported.
        int stepsSeen = 0, lastDone = -1, lastTotal = 0, lastPurged = -1;
        KnowledgeBase::PurgeSteps steps;
        steps.step = [&](int done, int total, int purgedSoFar) {
            ++stepsSeen;
            lastDone = done;
            lastTotal = total;
            lastPurged = purgedSoFar;
        };
        steps.stop = [&] {
            // The second condition turns true with the report of the last step, so the stop falls
            // into the work that follows the steps, with the 86 documents already committed.
            return (run.stopAfterSteps >= 0 && stepsSeen >= run.stopAfterSteps) ||
                   (run.endStop && lastDone == lastTotal);
        };
        if (run.unmarked) KnowledgeBaseTestAccess::exec(*f.kb, "DELETE FROM local_settings WHERE key = 'only_current'");
        // Read after the mark was deleted, since that deletion is a write itself and would spoil
        // the comparison.
        const std::array<int64_t, 3> before = f.kb->changeMark();
        int documents = -1, revisions = -1;
        std::string err;
        // A stopped run reports failure, yet its counts still tell what it purged, because the
        // finished steps stay.
        EXPECT_EQ(f.kb->purgeOldOnceInSteps(documents, revisions, err, steps), run.ok) << err;
        if (!run.ok) {
            EXPECT_EQ(err, "abgebrochen");
        }
        EXPECT_EQ(documents, run.documents);
        EXPECT_EQ(revisions, run.documents);
        EXPECT_EQ(state(), run.state);
        if (run.unmarked) {
            EXPECT_EQ(f.kb->changeMark(), before) << "nothing written";
        }
        // The report carries the running total of this run. Where nothing is purged a report is
        // not required, so it is not checked.
        if (run.documents > 0) {
            EXPECT_EQ(lastPurged, run.documents);
        }
        purged += documents;
    }
    // The runs add up to 150, so a stop neither lost a document nor had one counted twice.
    EXPECT_EQ(purged, 150);
    for (const std::string& uuid : uuids) EXPECT_TRUE(KnowledgeBaseTestAccess::oldRevisionsOf(*f.kb, uuid).empty());
    // Asked about once over the four runs, and about no other blob.
    EXPECT_EQ(kept, std::vector<std::string>{picture});
    EXPECT_TRUE(f.kb->hasBlob(picture));
    std::string err;
    // Lifts the owner's claim, so the blob may now go; naming it twice in the call must do no
    // harm.
    f.kb->keepBlob = nullptr;
    ASSERT_TRUE(f.kb->deleteUnusedBlobs({picture, picture}, err)) << err;
    EXPECT_FALSE(f.kb->hasBlob(picture));
}

}  // namespace
