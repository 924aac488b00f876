// Documents and revisions: creating, saving (unchanged saves write nothing,
// every other save writes its revision and the purge of the one it replaces),
// trashing, restoring, loading, importing with its checks, the heads of a
// document and the walk back to its last content.
#include "tests/store/store_docs_support.h"

#include "core/signing_bytes.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs straight on the knowledge base's own connection, so the tests can count rows as they are
// stored instead of trusting what the public calls report about themselves.
long long Count(KnowledgeBase& kb, const std::string& sql) { return QueryInt(TestDb(kb), sql); }

// Returns the stored text unparsed. The tests compare these texts as strings, which orders them by
// time because the format has a fixed width with the largest unit first:
// "2024-01-02T03:04:05.678Z" sorts before "2999-12-31T23:59:59.999Z".
std::string CreatedAt(KnowledgeBase& kb, const std::string& revision) {
    return QueryText(TestDb(kb), "SELECT created_at FROM revisions WHERE revision_uuid = '" + revision + "'");
}

TEST(KbDocumentsTest, CreatedDocumentLoadsWithItsListRowAndValidSignature) {
    DocsKb f;
    KbdDocument written = TextDocument("Erster Entwurf", "Hallo Welt");
    const std::string uuid = f.create(written);

    KbdDocument loaded;
    KbDocumentInfo info;
    std::string err;
    ASSERT_TRUE(f.kb->loadDocument(uuid, loaded, info, err)) << err;
    // The comparison goes through the serialized form, so it covers whatever KbdWrite puts into a
    // body, not just the title and text set above.
    EXPECT_EQ(KbdWrite(loaded), KbdWrite(written));
    EXPECT_EQ(info.uuid, uuid);
    EXPECT_EQ(info.title, "Erster Entwurf");
    EXPECT_EQ(info.author, "Anna");
    EXPECT_FALSE(info.deleted);
    EXPECT_FALSE(info.unread) << "the writer has read what they wrote";

    KbRevisionInfo details;
    // The revision is loaded by the id the list row names, which ties the row to the revision
    // behind it: the same document, the owner as author, and this file's replica as its origin.
    ASSERT_TRUE(f.kb->loadRevision(info.revision, loaded, details, err)) << err;
    EXPECT_EQ(details.document, uuid);
    EXPECT_EQ(details.authorId, f.owner.identity);
    EXPECT_EQ(details.replica, f.kb->replicaUuid);
    EXPECT_TRUE(details.parents.empty());
    EXPECT_EQ(details.signature.state, KbSignatureInfo::Valid);
    // With a single revision, the creation time of the document has to be that revision's own
    // time.
    EXPECT_EQ(f.kb->documentCreatedAt(uuid), details.createdAt);
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM log WHERE kind = 'rev' AND record_uuid = '" + info.revision + "'"), 1);
}

TEST(KbDocumentsTest, UnchangedSaveWritesNothing) {
    DocsKb f;
    KbdDocument document = TextDocument("Notiz", "Text");
    const std::string uuid = f.create(document);
    const std::string base = f.head(uuid);
    // Creating the document has already written revisions and log entries, so the counts are taken
    // here and compared after the save rather than checked against fixed numbers.
    const long long revisions = Count(*f.kb, "SELECT count(*) FROM revisions");
    const long long logged = Count(*f.kb, "SELECT count(*) FROM log");

    // An unchanged save still succeeds and hands back the base as its revision. Callers can
    // therefore go on with the returned id without knowing whether something was written.
    EXPECT_EQ(f.save(base, document), base);
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM revisions"), revisions);
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM log"), logged);
}

TEST(KbDocumentsTest, EverySaveWritesItsRevisionAndThePurgeOfTheOneItReplaces) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Notiz", "eins"));
    const std::string first = f.head(uuid);
    const std::string second = f.save(first, TextDocument("Notiz", "zwei"));
    ASSERT_NE(second, first);

    // The replaced revision must drop out of the heads although its row stays, because the new
    // revision names it as parent. The parent edge is checked below through the loaded details.
    EXPECT_EQ(KnowledgeBaseTestAccess::headsOf(*f.kb, uuid), std::vector<std::string>{second});
    KbRevisionInfo details;
    KbdDocument content;
    std::string err;
    ASSERT_TRUE(f.kb->loadRevision(second, content, details, err)) << err;
    EXPECT_EQ(details.parents, std::vector<std::string>{first});
    EXPECT_EQ(details.signature.state, KbSignatureInfo::Valid);

    // The replaced revision keeps its row and edge but loses body, signature
    // and log entry; a signed purge record names it.
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM revisions WHERE revision_uuid = '" + first +
                               "' AND body IS NULL AND signature IS NULL AND deleted = 0"),
              1);
    // Row and log entry have different lifetimes: the row of the replaced revision is still there,
    // as counted above, while its log entry has to be gone.
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM log WHERE record_uuid = '" + first + "'"), 0);
    // The lookup compares the whole revisions column with the one id, so it finds a purge record
    // that names exactly this revision and no further ones.
    const std::string purge =
        QueryText(TestDb(*f.kb), "SELECT record_uuid FROM purged_revisions WHERE document_uuid = '" + uuid +
                                     "' AND revisions = '" + first + "'");
    ASSERT_FALSE(purge.empty());
    EXPECT_EQ(f.kb->verifyRecord("prge", purge).state, KbSignatureInfo::Valid);
    // Sorting by seq turns the query into a check of the order: "prge" has to come before "rev".
    // It also shows that the new revision has a single entry, since an earlier one left behind
    // would add a third row to the result.
    EXPECT_EQ(QueryColumn(TestDb(*f.kb),
                          "SELECT kind FROM log WHERE record_uuid IN ('" + second + "', '" + purge + "') ORDER BY seq"),
              (std::vector<std::string>{"prge", "rev"}))
        << "the new revision is logged again after the purge of its parent";

    const std::string third = f.save(second, TextDocument("Notiz", "drei"));
    // The count runs over the whole table, which works because this knowledge base holds one
    // document. After three revisions, the first two must have lost their bodies and the third
    // alone has one.
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM revisions WHERE body IS NOT NULL"), 1);
    EXPECT_EQ(KnowledgeBaseTestAccess::headsOf(*f.kb, uuid), std::vector<std::string>{third});
}

TEST(KbDocumentsTest, TwoSavesFromOneBaseMakeTwoHeadsNewestFirst) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Plan", "a"));
    const std::string base = f.head(uuid);
    const std::string left = f.save(base, TextDocument("Plan", "links"));
    // By now the base is no longer a head, since the save before has replaced it. Saving from it
    // must still work and adds a second head beside the first instead of replacing that one.
    const std::string right = f.save(base, TextDocument("Plan", "rechts"));

    std::vector<std::string> heads = f.kb->heads(uuid);
    ASSERT_EQ(heads.size(), 2u);
    // Two saves in a row can fall into the same millisecond, so the expected order needs the
    // tie-break too: the later time comes first, and with equal times the greater uuid. With equal
    // times, a right id starting with "b" would come before a left one starting with "a".
    const bool rightNewer = CreatedAt(*f.kb, right) > CreatedAt(*f.kb, left) ||
                            (CreatedAt(*f.kb, right) == CreatedAt(*f.kb, left) && right > left);
    EXPECT_EQ(heads.front(), rightNewer ? right : left);
    // The row carries a flag, not a number of heads, and conflictCount gives 1 for this one
    // document although it has two heads.
    EXPECT_EQ(Count(*f.kb, "SELECT conflict FROM documents WHERE document_uuid = '" + uuid + "'"), 1);
    EXPECT_EQ(f.kb->conflictCount(), 1);
}

TEST(KbDocumentsTest, SaveOnATrashedHeadWritesEvenWhenUnchanged) {
    DocsKb f;
    KbdDocument document = TextDocument("Alt", "Inhalt");
    const std::string uuid = f.create(document);
    std::string err;
    // deleteDocument takes the revision to be trashed, not the uuid of the document. Deleting
    // writes a tombstone that becomes the new head, which is why the head is asked for again
    // afterwards.
    ASSERT_TRUE(f.kb->deleteDocument(f.head(uuid), err)) << err;
    const std::string tombstone = f.head(uuid);
    // The content equals what was there before the deletion, yet this must not count as an
    // unchanged save: returning the tombstone as it is would leave the document in the trash. The
    // new revision is what brings it back.
    const std::string revived = f.save(tombstone, document);
    EXPECT_NE(revived, tombstone);
    EXPECT_TRUE(f.kb->documents(KnowledgeBase::View::Trash).empty());
}

TEST(KbDocumentsTest, TrashAndRestore) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Papier", "Inhalt vor dem Löschen"));
    const std::string live = f.head(uuid);
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(live, err)) << err;
    const std::string tombstone = f.head(uuid);
    EXPECT_EQ(Titles(f.kb->documents(KnowledgeBase::View::Trash)), std::vector<std::string>{"Papier"});
    // From a tombstone the walk goes back to the parent that holds the content; from a revision
    // with content it ends at once with that revision. Trashing must therefore leave the body of
    // the trashed revision in place, or loading and restoring below would have nothing to show.
    EXPECT_EQ(KnowledgeBaseTestAccess::lastContentRevision(*f.kb, tombstone), live);
    EXPECT_EQ(KnowledgeBaseTestAccess::lastContentRevision(*f.kb, live), live);

    // The tombstone is the current head and a known revision, so the refusal comes from its being
    // deleted already and not from a failed lookup.
    EXPECT_FALSE(f.kb->deleteDocument(tombstone, err));
    EXPECT_EQ(err, "Dokument ist schon im Papierkorb");

    KbdDocument loaded;
    KbDocumentInfo info;
    ASSERT_TRUE(f.kb->loadDocument(uuid, loaded, info, err)) << err;
    EXPECT_TRUE(info.deleted);
    // The plain text ends in a line break that the text passed to TextDocument doesn't have, so
    // the expected value adds it.
    EXPECT_EQ(KbdPlainText(loaded), "Inhalt vor dem Löschen\n") << "a trashed document loads its last content";

    // Unlike deleteDocument, restoreDocument takes the uuid of the document. It finds the
    // tombstone and the content to bring back on its own.
    ASSERT_TRUE(f.kb->restoreDocument(uuid, err)) << err;
    ASSERT_TRUE(f.kb->loadDocument(uuid, loaded, info, err)) << err;
    EXPECT_FALSE(info.deleted);
    EXPECT_EQ(KbdPlainText(loaded), "Inhalt vor dem Löschen\n");

    EXPECT_FALSE(f.kb->restoreDocument(uuid, err));
    EXPECT_EQ(err, "Dokument ist nicht im Papierkorb");
    // A well-formed uuid that no document here has. The refusal must say that the document is
    // unknown, which is a different message from the one for a document outside the trash.
    const std::string stranger = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000001";
    EXPECT_FALSE(f.kb->restoreDocument(stranger, err));
    EXPECT_EQ(err, "Dokument nicht gefunden: " + stranger);
}

TEST(KbDocumentsTest, RefusalsOfTheWriters) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Da"));
    const std::string head = f.head(uuid);
    const std::string unknown = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000002";
    KbdDocument newer = TextDocument("Neu");
    // A higher version number and the locked flag are two separate marks. Either one alone must
    // block writing, and both lead to the same message.
    newer.version = 2;
    KbdDocument locked = TextDocument("Zu");
    locked.locked = true;
    KbdDocument withMissingImage = TextDocument("Bild");
    // The id has the regular shape, "sha256:" and 64 hex digits, so the refusal is about the blob
    // not being stored and not about a malformed id.
    const std::string missing = "sha256:" + std::string(64, 'a');
    AddImage(withMissingImage, missing);

    std::string uuidOut, revision, err;
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string message;
    } cases[] = {
        {"create newer", [&] { return f.kb->createDocument(newer, uuidOut, err); },
         "Dokument aus einer neueren Version kann nicht gespeichert werden"},
        {"save locked", [&] { return f.kb->saveDocument(head, locked, revision, err); },
         "Dokument aus einer neueren Version kann nicht gespeichert werden"},
        {"save unknown base", [&] { return f.kb->saveDocument(unknown, TextDocument("x"), revision, err); },
         "Revision nicht gefunden: " + unknown},
        {"delete unknown", [&] { return f.kb->deleteDocument(unknown, err); }, "Revision nicht gefunden: " + unknown},
        {"missing blob", [&] { return f.kb->createDocument(withMissingImage, uuidOut, err); },
         "Bild oder Anhang fehlt in der Datenbank: " + missing},
    };
    const long long revisions = Count(*f.kb, "SELECT count(*) FROM revisions");
    for (const Case& c : cases) {
        // Some cases expect the same message. Without clearing, a text left over from the case
        // before could pass for the answer of a call that failed without setting one.
        err.clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
    }
    // Compared once after all the cases: if a refused call had left a revision behind, the count
    // would differ from the one taken before the loop.
    EXPECT_EQ(Count(*f.kb, "SELECT count(*) FROM revisions"), revisions);

    KbdDocument content;
    KbRevisionInfo details;
    EXPECT_FALSE(f.kb->loadRevision(unknown, content, details, err));
    EXPECT_EQ(err, "Revision nicht gefunden: " + unknown);
}

TEST(KbDocumentsTest, ImportChecksUuidAndTimeShapes) {
    DocsKb f;
    const std::string good = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const std::string time = "2024-01-02T03:04:05.678Z";
    // Each row breaks one argument and keeps the other valid. The uuids are one in upper case, the
    // one of zeros, and one with three hyphens and 35 characters instead of four and 36. The times
    // lack the milliseconds or have a blank in place of the T.
    struct Case {
        std::string uuid, time, message;
    } refused[] = {
        {"7C9E6679-7425-40DE-944B-E07FC1F90AE7", time,
         "Ungültige Dokument-UUID (klein geschrieben, mit Bindestrichen): 7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
        {"00000000-0000-0000-0000-000000000000", time,
         "Ungültige Dokument-UUID (klein geschrieben, mit Bindestrichen): 00000000-0000-0000-0000-000000000000"},
        {"7c9e667974254-0de-944b-e07fc1f90ae7", time,
         "Ungültige Dokument-UUID (klein geschrieben, mit Bindestrichen): 7c9e667974254-0de-944b-e07fc1f90ae7"},
        {good, "2024-01-02T03:04:05Z", "Zeitpunkt nicht im Format JJJJ-MM-TTThh:mm:ss.mmmZ: 2024-01-02T03:04:05Z"},
        {good, "2024-01-02 03:04:05.678Z",
         "Zeitpunkt nicht im Format JJJJ-MM-TTThh:mm:ss.mmmZ: 2024-01-02 03:04:05.678Z"},
    };
    for (const Case& c : refused) {
        std::string err;
        EXPECT_FALSE(f.kb->importDocument(c.uuid, TextDocument("x"), c.time, err)) << c.uuid << " " << c.time;
        EXPECT_EQ(err, c.message);
    }
    std::string err;
    // Month 13 and hour 99 don't exist, but the digits and separators are in their places, so the
    // import accepts the time and stores it unchanged.
    ASSERT_TRUE(f.kb->importDocument(good, TextDocument("Archiv"), "2024-13-02T99:04:05.678Z", err)) << err;
    EXPECT_EQ(f.kb->documentCreatedAt(good), "2024-13-02T99:04:05.678Z") << "only the shape is checked";
    // Time and uuid are both well formed this time, so what refuses the call is the document
    // imported just before.
    EXPECT_FALSE(f.kb->importDocument(good, TextDocument("noch einmal"), time, err));
    EXPECT_EQ(err, "Dokument gibt es schon: " + good);
}

TEST(KbDocumentsTest, ARevisionIsNeverDatedBeforeItsParent) {
    DocsKb f;
    const std::string uuid = "7c9e6679-7425-40de-944b-e07fc1f90ae8";
    const std::string future = "2999-12-31T23:59:59.999Z";
    std::string err;
    ASSERT_TRUE(f.kb->importDocument(uuid, TextDocument("Zukunft"), future, err)) << err;
    // The clock at the time of the save lies far before the parent's date. The new revision takes
    // over the parent's time exactly instead of the clock's, so a chain of revisions can't run
    // backwards in time.
    const std::string child = f.save(f.head(uuid), TextDocument("Zukunft", "später"));
    EXPECT_EQ(CreatedAt(*f.kb, child), future);
}

// A save whose revision is not the newest head (another head is dated
// later): the list shows that head, and the saver's read mark names it, as a
// rebuild of the derived and personal rows gives them.
TEST(KbDocumentsTest, ASaveBesideANewerHeadShowsAndMarksThatHead) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Alt", "a"));
    const std::string base = f.head(uuid);
    std::string later;
    {
        Transaction t(TestDb(*f.kb));
        const KbdDocument newer = TextDocument("Später", "b");
        // Writes a second child of the base directly, with a date no save of this test can reach.
        // Saving through the public call would date it by the clock and leave the order of the two
        // heads to chance.
        later = KnowledgeBaseTestAccess::insertRevision(*f.kb, uuid, {base}, &newer, "2999-12-31T23:59:59.999Z");
        t.commit();
    }
    std::string err;
    ASSERT_TRUE(f.kb->markRead({uuid}, false, err)) << err;  // as if that head had come from elsewhere
    // The save starts from the base and not from the later revision, so it doesn't replace that
    // one. The document now has two heads, and the one just saved is the older of them.
    const std::string saved = f.save(base, TextDocument("Jetzt", "c"));
    ASSERT_NE(saved, later);
    const std::string where = " WHERE document_uuid = '" + uuid + "'";
    // Reads the places that depend on the choice of the shown head: the revision and title in the
    // list, the revision in the read mark, and the title in the search index. Each is kept in a
    // table of its own, so one could move on while another stays behind.
    auto state = [&] {
        return std::vector<std::string>{QueryText(TestDb(*f.kb), "SELECT revision_uuid FROM documents" + where),
                                        QueryText(TestDb(*f.kb), "SELECT title FROM documents" + where),
                                        QueryText(TestDb(*f.kb), "SELECT revision_uuid FROM read_marks" + where),
                                        QueryText(TestDb(*f.kb), "SELECT title FROM search_index" + where)};
    };
    const std::vector<std::string> afterSave = state();
    EXPECT_EQ(afterSave, (std::vector<std::string>{later, "Später", later, "Später"}));
    // The save updates these rows step by step, while the rebuild makes them anew from the
    // records. Both ways have to agree, or the list would change at the next rebuild without an
    // edit.
    ASSERT_TRUE(f.kb->rebuildIndexes(err)) << err;
    EXPECT_EQ(state(), afterSave);
}

// The rows a revision without parents leaves, against what a rebuild of the
// derived and personal rows makes of the same records: for the first
// revision of a new document, created or imported, and for a second root of
// a document that has one already, which makes the two roots its heads.
TEST(KbDocumentsTest, ARevisionWithoutParentsLeavesTheRowsOfARebuild) {
    // Fills a tag, a field and a link besides title and text. Otherwise the tables for these would
    // be empty before and after the rebuild, and comparing them would prove nothing.
    auto rich = [](DocsKb& f, const std::string& title) {
        KbdDocument document = TextDocument(title, "Inhalt von " + title);
        document.tags = {{"Projekt", title}};
        SetText(document, "Ort", "Bonn");
        AddLink(document, f.kb->databaseUuid, "7c9e6679-7425-40de-944b-e07fc1f90ae8");
        return document;
    };
    const std::string imported = "0d7e6b1a-5f36-4c51-9a4b-3c3f00000d01";
    const struct {
        const char* name;
        std::function<void(DocsKb&)> write;
    } cases[] = {
        {"created", [&](DocsKb& f) { f.create(rich(f, "Neu")); }},
        {"imported",
         [&](DocsKb& f) {
             std::string err;
             ASSERT_TRUE(f.kb->importDocument(imported, rich(f, "Eingelesen"), "2026-01-02T03:04:05.006Z", err)) << err;
         }},
        {"second root",
         [&](DocsKb& f) {
             const std::string uuid = f.create(rich(f, "Erste Wurzel"));
             Transaction t(TestDb(*f.kb));
             const KbdDocument other = rich(f, "Zweite Wurzel");
             // The empty parent list makes this a root of its own beside the created one, so
             // neither replaces the other. The date in 2999 makes it the newer head, so the shown
             // title and the indexed text have to change over to it.
             KnowledgeBaseTestAccess::insertRevision(*f.kb, uuid, {}, &other, "2999-12-31T23:59:59.999Z");
             t.commit();
         }},
    };
    // Dumps the tables as text. The sort is needed because a rebuild may insert the rows in
    // another order, and the query in front of each row lets a failure show which table differs.
    // Of the log it takes the number of entries per kind, so a rebuild that logged something would
    // be noticed too.
    auto rows = [](KnowledgeBase& kb) {
        std::vector<std::string> all;
        for (const char* sql :
             {"SELECT document_uuid, revision_uuid, title, author, changed_at, deleted, conflict FROM documents",
              "SELECT document_uuid, revision_uuid FROM heads", "SELECT document_uuid, path FROM document_tags",
              "SELECT source_document, target_database, target_document FROM links",
              "SELECT document_uuid, name, position, type, text_value, number_value FROM field_values",
              "SELECT document_uuid, title, text FROM search_index",
              "SELECT document_uuid, revision_uuid FROM read_marks", "SELECT kind, count(*) FROM log GROUP BY kind"})
            for (std::string& row : TestRows(kb, std::string(sql) + " ORDER BY 1, 2")) all.push_back(sql + (" " + row));
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocsKb f;
        // A second document that the case doesn't touch. Its rows are in the dump as well, so a
        // write that damaged the rows of a neighbour would show up against the rebuild.
        f.create(TextDocument("Nachbar", "daneben"));
        c.write(f);
        // Has to be taken before the rebuild, which replaces the very rows that are to be judged.
        const std::vector<std::string> written = rows(*f.kb);
        std::string err;
        ASSERT_TRUE(f.kb->rebuildIndexes(err)) << err;
        EXPECT_EQ(written, rows(*f.kb));
    }
}
TEST(KbDocumentsTest, BodyLimitIsSixteenMebibytes) {
    DocsKb f;
    // 16 times 1024 times 1024 bytes, measured on the serialized body and not on the text alone.
    const size_t limit = 16777216;
    // The size of everything but the text: a document with a text of one byte, less that byte. A
    // text of n such bytes then serializes to overhead + n. For the exact case, the "x" and limit
    // - overhead - 1 blanks add up to limit.
    const size_t overhead = KbdWrite(TextDocument("Groß", "x")).size() - 1;
    // Blanks give the full-text index nothing to do.
    KbdDocument exact = TextDocument("Groß", "x" + std::string(limit - overhead - 1, ' '));
    // Guards the calculation above. If blanks were serialized as more than one byte, or the frame
    // grew with the text, the two documents would no longer lie on either side of the limit.
    ASSERT_EQ(KbdWrite(exact).size(), limit);
    std::string uuid, err;
    EXPECT_TRUE(f.kb->createDocument(exact, uuid, err)) << err;
    // One blank more than the exact case, so limit + 1 bytes: the smallest body that has to be
    // refused.
    KbdDocument over = TextDocument("Groß", "x" + std::string(limit - overhead, ' '));
    EXPECT_FALSE(f.kb->createDocument(over, uuid, err));
    EXPECT_EQ(err, "Dokument größer als 16 MiB");
}

TEST(KbDocumentsTest, ARevisionOfAnotherDocumentNamingOursAsParentLeavesOurHead) {
    DocsKb f;
    const std::string ours = f.create(TextDocument("Unser Dokument"));
    const std::string oursHead = f.head(ours);
    const std::string theirs = f.create(TextDocument("Fremd"));
    const std::string theirsHead = f.head(theirs);
    // As a record from another replica could arrive: a revision of the other
    // document whose parents include our head.
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, deleted, body)"
                " VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f0000000f', '" +
                theirs + "', 'X', '" + f.kb->replicaUuid + "', '2999-01-01T00:00:00.000Z', 0, '" +
                KbdWrite(TextDocument("Fremd 2")) +
                "');"
                "INSERT INTO revision_parents VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f0000000f', '" +
                theirsHead +
                "');"
                "INSERT INTO revision_parents VALUES ('0d7e6b1a-5f36-4c51-9a4b-3c3f0000000f', '" +
                oursHead + "');")
                   .c_str());
    // An edge to a parent replaces it only within the same document. The inserted revision names
    // both heads as parents, but it belongs to the other document, so it takes the place of that
    // document's head and leaves this one alone.
    EXPECT_EQ(KnowledgeBaseTestAccess::headsOf(*f.kb, ours), std::vector<std::string>{oursHead});
    EXPECT_EQ(KnowledgeBaseTestAccess::headsOf(*f.kb, theirs),
              std::vector<std::string>{"0d7e6b1a-5f36-4c51-9a4b-3c3f0000000f"});
    {
        Transaction t(TestDb(*f.kb));
        // The rows were inserted by plain SQL, past the code that keeps the derived tables. The
        // update is therefore called by hand, to show that working out the head again doesn't lose
        // it either.
        KnowledgeBaseTestAccess::updateIndexes(*f.kb, ours);
        t.commit();
    }
    EXPECT_EQ(f.head(ours), oursHead);
}

TEST(KbDocumentsTest, TheAuthorShownFollowsRenamesOfTheIdentity) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Von Anna"));
    // A copy of the owner with just the name changed. The identity stays the same, which is what
    // lets the older revision be matched to the new name.
    Identity renamed = f.owner;
    renamed.name = "Anna Berg";
    std::string err;
    ASSERT_TRUE(f.kb->setIdentity(renamed, err)) << err;
    ASSERT_TRUE(f.kb->announceIdentity(err)) << err;

    KbdDocument content;
    KbDocumentInfo info;
    ASSERT_TRUE(f.kb->loadDocument(uuid, content, info, err)) << err;
    // No revision was written since the rename, so the new name must be found through the identity
    // at loading time, both for the list row here and for the revision details below.
    EXPECT_EQ(info.author, "Anna Berg");
    KbRevisionInfo details;
    ASSERT_TRUE(f.kb->loadRevision(info.revision, content, details, err)) << err;
    EXPECT_EQ(details.author, "Anna Berg");

    // A stored name that was never a name of that identity is shown as stored.
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("UPDATE revisions SET author = 'Fremder Name' WHERE revision_uuid = '" + info.revision + "'").c_str());
    ASSERT_TRUE(f.kb->loadRevision(info.revision, content, details, err)) << err;
    EXPECT_EQ(details.author, "Fremder Name");
}

TEST(KbDocumentsTest, WritesNeedAnUnlockedIdentity) {
    DocsKb f;
    const std::string uuid = f.create(TextDocument("Nur lesen"));
    // Closes the writing instance first, so that the file is opened afresh and nothing of the
    // unlocked identity is carried over.
    f.kb.reset();
    std::unique_ptr<KnowledgeBase> readOnly = OpenKb(f.path, Locked(f.owner));
    ASSERT_TRUE(readOnly);
    std::string revision, err;
    // Asking for the heads works with a locked identity, so the call gets a valid base and a
    // changed text. What is left to refuse it is the locked identity alone.
    EXPECT_FALSE(readOnly->saveDocument(readOnly->heads(uuid).front(), TextDocument("anders"), revision, err));
    EXPECT_EQ(err, "Nur lesbar: die ID ist gesperrt");
    KbdDocument content;
    KbDocumentInfo info;
    EXPECT_TRUE(readOnly->loadDocument(uuid, content, info, err)) << err;
}

}  // namespace
