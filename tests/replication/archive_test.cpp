// The archive knowledge base: its name and database, the plan, the run, and
// that nothing is removed from the source unless the archive holds it as it is.
#include "replication/archive.h"

#include "core/sha256.h"
#include "core/uuid.h"
#include "kbd/fields.h"
#include "replication/kb_directory.h"
#include "tests/replication/replication_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Moves documents from a knowledge base into its archive and checks both ends, using real database
// files in a temporary directory. One test looks at naming alone; the others share a fixture that
// makes a fresh source and fills it through small helpers. A plan from KbArchivePlanFor goes into
// KbArchiveDocuments, and the tests then look at what is purged or still live in the source and
// what the reopened archive holds. Handles the tests hold on the archive are released before a run
// that has to open the same file.
TEST(ArchiveNames, NameAndDatabase) {
    // The dash is written as its three UTF-8 bytes. The space after \x93 also ends the hex escape;
    // without it the A of "Archiv" would be read as another hex digit.
    EXPECT_EQ(KbArchiveName("Notizen"), "Notizen \xE2\x80\x93 Archiv");
    // An empty name is neither refused nor replaced: the suffix is appended as it is, leading
    // space included.
    EXPECT_EQ(KbArchiveName(""), " \xE2\x80\x93 Archiv");
    // One id could pass by luck, since a random hex digit is a 4 once in 16 times and one of 8, 9,
    // a, b once in four. Twenty ids make that practically impossible.
    for (int i = 0; i < 20; ++i) {
        std::string source = Uuid::generate().toString();
        std::string archive = KbArchiveUuid(source);
        EXPECT_EQ(archive, KbArchiveUuid(source)) << "every replica derives the same archive";
        Uuid parsed;
        ASSERT_TRUE(Uuid::parse(archive, parsed)) << archive;
        // In the 8-4-4-4-12 text form the hyphens sit at 8, 13, 18 and 23, so index 14 is the
        // version digit and index 19 the variant digit.
        EXPECT_EQ(archive[14], '4');
        EXPECT_NE(std::string("89ab").find(archive[19]), std::string::npos) << archive;
        // the digits are those of SHA-256("tavri-archive:" + uuid) apart from the version and variant bits
        std::string hex = Sha256::hex("tavri-archive:" + source), digits;
        for (char c : archive)
            if (c != '-') digits += c;
        // Without hyphens the version digit moves from 14 to 12 (two hyphens before it) and the
        // variant digit from 19 to 16 (three before it). These two are overwritten in the digest,
        // so they are left out of the comparison.
        for (size_t k = 0; k < 32; ++k)
            if (k != 12 && k != 16) {
                EXPECT_EQ(digits[k], hex[k]) << k;
            }
        // Replicas are recognised by a shared database id, so an archive with the source's id
        // would pass for a replica of it.
        EXPECT_NE(archive, source);
    }
}

// Each test gets its own directory, identity and open source. The source is called "Notizen", and
// the archive's name and file name in the tests follow from that.
class Archive : public ::testing::Test {
protected:
    void SetUp() override { source = NewKb(dir.file("Notizen.kb"), id, "Notizen"); }
    // A parent turns the new document into a response by way of the $Ref field. The field is
    // spliced into the JSON as text, hence the leading comma, and the parent goes in unescaped,
    // which is fine for a uuid. A failure is recorded but does not stop the test; the caller then
    // goes on with whatever uuid was set.
    std::string Add(const std::string& title, const std::string& parent = "", const std::string& text = "Text") {
        std::string extra;
        if (!parent.empty()) extra = ",\"fields\":{\"$Ref\":{\"type\":\"text\",\"values\":[\"" + parent + "\"]}}";
        std::string uuid, err;
        EXPECT_TRUE(source->createDocument(KbdDoc(title, text, extra), uuid, err)) << err;
        return uuid;
    }
    // Works on the source and on an archive alike. Since it expects the load to succeed, calling
    // it also proves that the document is still there; infoOut is for callers that need the
    // revision, author or deleted flag.
    KbdDocument Load(KnowledgeBase& kb, const std::string& uuid, KbDocumentInfo* infoOut = nullptr) {
        KbdDocument doc;
        KbDocumentInfo info;
        std::string err;
        EXPECT_TRUE(kb.loadDocument(uuid, doc, info, err)) << err;
        if (infoOut) *infoOut = info;
        return doc;
    }
    // The archive made by hand, as an earlier run that failed half-way leaves it.
    std::unique_ptr<KnowledgeBase> HandMadeArchive() {
        // The file name and the database id are both those the run itself would derive, so the run
        // takes this file for its archive instead of making one.
        return NewKb(dir.file("Notizen \xE2\x80\x93 Archiv.kb"), id, "", KbArchiveUuid(source->databaseUuid));
    }
    // Makes the plan right before the run, so both see the same state of the source. Tests that
    // look at the plan first, or pass an empty one, call KbArchiveDocuments themselves.
    bool Run(const std::vector<std::string>& selected, KbArchiveReport& report, std::string& err) {
        return KbArchiveDocuments(*source, dir.path(), KbArchivePlanFor(*source, selected), report, err);
    }

    // Declared before the source: members are destroyed in reverse order, so the database is
    // closed while its directory still exists.
    TempDir dir;
    Identity id = TestIdentity("Archivar");
    std::unique_ptr<KnowledgeBase> source;
};

TEST_F(Archive, PlanMovesResponsesWithTheirDocument) {
    // Makes a chain in which r2 answers r1 and r1 answers a, with b standing alone.
    std::string a = Add("A"), r1 = Add("R1", a), r2 = Add("R2", r1), b = Add("B");
    // The plan puts a document before its responses whatever the order of selection, so {r1, a}
    // gives the same as {a, r1}, and nothing is listed twice. It reaches downwards only: {r1}
    // brings r2 along but not a.
    const struct {
        std::vector<std::string> selected;
        std::vector<std::string> documents;
        // Counts each planned document that answers another, whether it was selected or brought
        // along: {a, r1} gives 2 for r1 and r2, {b, r2} gives 1 for r2.
        int responses;
    } cases[] = {
        {{a, r1}, {a, r1, r2}, 2},
        {{r1, a}, {a, r1, r2}, 2},
        {{r1}, {r1, r2}, 2},
        {{b, r2}, {b, r2}, 1},
    };
    for (const auto& c : cases) {
        KbArchivePlan plan = KbArchivePlanFor(*source, c.selected);
        EXPECT_EQ(plan.documents, c.documents);
        EXPECT_EQ(plan.responses, c.responses);
        EXPECT_TRUE(plan.refused.empty());
    }
}

TEST_F(Archive, PlanRefusesTrashedDocumentsAndGroupsInConflict) {
    std::string trashed = Add("Weg");
    KbDocumentInfo info;
    // Deleting takes a revision, not a uuid, so the current one has to be loaded first.
    Load(*source, trashed, &info);
    std::string err;
    ASSERT_TRUE(source->deleteDocument(info.revision, err)) << err;
    KbArchivePlan plan = KbArchivePlanFor(*source, {trashed});
    EXPECT_TRUE(plan.documents.empty());
    // A refusal is the document's title followed by the reason; the document itself does not enter
    // the plan.
    EXPECT_EQ(plan.refused, std::vector<std::string>{"Weg: im Papierkorb"});

    std::string missing = "44444444-4444-4444-8444-444444444444";
    plan = KbArchivePlanFor(*source, {missing});
    ASSERT_EQ(plan.refused.size(), 1u);
    // With no document there is no title, so the uuid takes its place, and the load error after it
    // names the uuid a second time.
    EXPECT_EQ(plan.refused[0], missing + ": Dokument nicht gefunden: " + missing);
}

TEST_F(Archive, MovesDocumentsWithTheirFoldersIntoTheArchive) {
    std::string err, projects, year;
    ASSERT_TRUE(source->createFolder("Projekte", "", projects, err)) << err;
    ASSERT_TRUE(source->createFolder("2024", projects, year, err)) << err;
    // Switched on so that the check further down can show the archive taking over the setting.
    ASSERT_TRUE(source->setNetReplication(true, err)) << err;
    std::string a = Add("A"), r = Add("Antwort", a), stays = Add("Bleibt");
    ASSERT_TRUE(source->addToFolder(year, a, err)) << err;
    KbDocumentInfo before;
    // Read before the run, because afterwards the document is purged here and its author and
    // change time could no longer be compared.
    Load(*source, a, &before);

    KbArchiveReport report;
    ASSERT_TRUE(Run({a}, report, err)) << err;
    EXPECT_TRUE(report.created);
    EXPECT_EQ(report.name, "Notizen \xE2\x80\x93 Archiv");
    EXPECT_EQ(report.path, dir.file("Notizen \xE2\x80\x93 Archiv.kb"));
    // Two in all: the selected document and the response that was brought along. The responses
    // counted next are part of this number, not added to it.
    EXPECT_EQ(report.archived, 2);
    EXPECT_EQ(report.responses, 1);
    EXPECT_TRUE(source->isPurged(a));
    EXPECT_TRUE(source->isPurged(r));
    EXPECT_FALSE(source->isPurged(stays));

    auto archive = OpenKb(report.path, id);
    EXPECT_EQ(archive->databaseUuid, KbArchiveUuid(source->databaseUuid));
    EXPECT_TRUE(archive->netReplication());
    KbdDocument copy = Load(*archive, a);
    // The copy carries the author and change time the document had in the source as extra fields.
    // ASSERT guards the pointer, which is dereferenced on the next line.
    ASSERT_NE(KbdFindField(copy, "$ArchivedAuthor"), nullptr);
    EXPECT_EQ(KbdFindField(copy, "$ArchivedAuthor")->values[0], before.author);
    EXPECT_EQ(KbdFindField(copy, "$ArchivedChanged")->values[0], before.changed);
    ASSERT_NE(KbdFindField(copy, "$Archived"), nullptr);
    std::vector<std::string> chain;
    // Rebuilds the folder path from the folder itself and one level of parent, which is put in
    // front. Membership in a second folder would add names and fail the comparison too.
    for (const std::string& folder : archive->foldersOf(a))
        for (const KbFolder& f : archive->folders())
            if (f.uuid == folder) {
                chain.push_back(f.name);
                for (const KbFolder& p : archive->folders())
                    if (p.uuid == f.parent) chain.insert(chain.begin(), p.name);
            }
    EXPECT_EQ(chain, (std::vector<std::string>{"Projekte", "2024"}));
    // Closes the archive before its file is renamed and the next run opens it.
    archive.reset();

    // the next run finds the archive by its database, whatever its file is called
    fs::rename(report.path, dir.file("umbenannt.kb"));
    KbArchiveReport second;
    ASSERT_TRUE(Run({stays}, second, err)) << err;
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.path, dir.file("umbenannt.kb"));
}

// A copy left by an earlier run that failed half-way counts when it is what
// the source holds, and an older copy is brought up to date; a copy in the
// archive's trash keeps its document here, and with it the whole family: a
// document never leaves without its responses, nor a response without its
// document.
TEST_F(Archive, EarlierCopiesAreUpdatedAndFamiliesStayTogether) {
    // Sets up one document for each outcome: an equal copy, an outdated copy, a copy in the trash,
    // a family that can leave and a family held back by its response.
    std::string same = Add("Gleich"), older = Add("Veraltet", "", "alt"), trashed = Add("Im Papierkorb");
    std::string parent = Add("Eltern", "", "alt"), response = Add("Antwort", parent);
    std::string keptParent = Add("Bleibt"), keptResponse = Add("Weggeworfen", keptParent);
    const std::vector<std::string> all{same, older, trashed, parent, response, keptParent, keptResponse};
    std::string err;
    {
        auto archive = HandMadeArchive();
        // The copies keep the uuids of the source, which is how the run can match them with their
        // originals.
        for (const std::string& uuid : all)
            ASSERT_TRUE(archive->importDocument(uuid, Load(*source, uuid), "2024-01-01T00:00:00.000Z", err)) << err;
        for (const std::string& uuid : {trashed, keptResponse}) {
            KbDocumentInfo info;
            Load(*archive, uuid, &info);
            ASSERT_TRUE(archive->deleteDocument(info.revision, err)) << err;
        }
    }
    // Edited after the copying, so the archive still holds "alt" while the source now says "neu".
    EditDocument(*source, older, "neu");
    EditDocument(*source, parent, "neu");

    KbArchiveReport report;
    // The two responses are not selected; the plan brings them along with their parents.
    ASSERT_TRUE(Run({same, older, trashed, parent, keptParent}, report, err)) << err;
    // Same, older, parent and response. The equal copy counts as archived as well, and its
    // original is purged like the others.
    EXPECT_EQ(report.archived, 4);
    EXPECT_EQ(report.responses, 1);
    for (const std::string& uuid : {same, older, parent, response}) EXPECT_TRUE(source->isPurged(uuid));
    for (const std::string& uuid : {trashed, keptParent, keptResponse}) {
        KbDocumentInfo info;
        Load(*source, uuid, &info);
        EXPECT_FALSE(info.deleted);
    }
    // There are two kinds of reason: a document whose own copy lies in the archive's trash, and a
    // parent that stays because of such a response. In the family the parent is listed first.
    EXPECT_EQ(report.refused, (std::vector<std::string>{"Im Papierkorb: im Archiv im Papierkorb, bleibt hier",
                                                        "Bleibt: bleibt mit Weggeworfen hier",
                                                        "Weggeworfen: im Archiv im Papierkorb, bleibt hier"}));
    auto archive = OpenKb(report.path, id);
    for (const std::string& uuid : {older, parent}) {
        KbdDocument copy = Load(*archive, uuid);
        EXPECT_NE(KbdPlainText(copy).find("neu"), std::string::npos) << copy.title;
        // The copies made by hand were imported without this field, so finding it shows that the
        // run wrote them anew.
        EXPECT_NE(KbdFindField(copy, "$Archived"), nullptr);
    }
}

// A document sealed for several recipients is sealed for the archiving
// identity alone, and its image does not stay in the archive in plain form.
TEST_F(Archive, EncryptedDocumentsAreSealedForTheArchivistAlone) {
    Identity bob = TestIdentity("Bob");
    std::string err;
    {
        // Bob's encryption key reaches the source the way any identity's does
        auto asBob = OpenKb(dir.file("Notizen.kb"), bob);
        ASSERT_TRUE(asBob->announceIdentity(err)) << err;
    }
    // Reopened because Bob announced himself through another handle on the same file.
    source = OpenKb(dir.file("Notizen.kb"), id);
    std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + "geheimes Bild";
    std::string blobId;
    // The blob has to be stored first, as the image block refers to it by the id returned here.
    ASSERT_TRUE(source->addBlob(image, blobId, err)) << err;
    KbdDocument shared = KbdDoc("Geteilt");
    nlohmann::json block = {{"type", "image"}, {"blob", blobId}, {"filename", "b.png"}, {"mime_type", "image/png"}};
    shared.body.push_back(KbdBlockFromJson(block));
    shared.recipients = {id.identity, bob.identity};
    KbdDocument mine = KbdDoc("Nur meins");
    mine.recipients = {id.identity};
    std::string sharedUuid, mineUuid;
    ASSERT_TRUE(source->createDocument(shared, sharedUuid, err)) << err;
    ASSERT_TRUE(source->createDocument(mine, mineUuid, err)) << err;

    KbArchivePlan plan = KbArchivePlanFor(*source, {sharedUuid, mineUuid});
    // Counts documents sealed for someone besides the archiving identity: the shared one does, the
    // one sealed for the archivist alone does not.
    EXPECT_EQ(plan.foreign, 1);
    KbArchiveReport report;
    ASSERT_TRUE(KbArchiveDocuments(*source, dir.path(), plan, report, err)) << err;
    EXPECT_EQ(report.archived, 2);

    auto archive = OpenKb(report.path, id);
    KbdDocument copy = Load(*archive, sharedUuid);
    EXPECT_EQ(copy.recipients, std::vector<std::string>{id.identity});
    EXPECT_EQ(KbdBlobIds(copy), std::vector<std::string>{blobId});
    std::string bytes;
    // The image can still be read although hasBlob denies a plain copy below, so its bytes must
    // come out of the sealed document.
    ASSERT_TRUE(archive->readBlob(blobId, bytes, err)) << err;
    EXPECT_TRUE(bytes == image);
    EXPECT_FALSE(archive->hasBlob(blobId)) << "the plain copy must not stay in the archive";
}

TEST_F(Archive, APurgeInTheArchiveStopsTheRun) {
    std::string doc = Add("Endgültig");
    {
        auto archive = HandMadeArchive();
        std::string err;
        // A newly built document is enough here; what ties it to the source is the uuid it is
        // imported under.
        ASSERT_TRUE(archive->importDocument(doc, KbdDoc("Endgültig"), "2024-01-01T00:00:00.000Z", err)) << err;
        KbDocumentInfo info;
        Load(*archive, doc, &info);
        // The document goes to the trash first and is purged from there.
        ASSERT_TRUE(archive->deleteDocument(info.revision, err)) << err;
        int purged = 0;
        ASSERT_TRUE(archive->purgeDocuments({doc}, purged, err)) << err;
    }
    KbArchiveReport report;
    std::string err;
    // A copy in the archive's trash is only reported and the run goes on; a purged one makes the
    // whole run fail.
    EXPECT_FALSE(Run({doc}, report, err));
    EXPECT_EQ(err, "Im Archiv endgültig gelöscht: Endgültig");
    KbDocumentInfo info;
    Load(*source, doc, &info);
    EXPECT_FALSE(info.deleted);
}

TEST_F(Archive, NothingToArchive) {
    KbArchiveReport report;
    std::string err;
    // An empty plan is an error with its own message, not a successful run that moved nothing.
    EXPECT_FALSE(KbArchiveDocuments(*source, dir.path(), KbArchivePlan(), report, err));
    EXPECT_EQ(err, "Nichts zu archivieren");
}

}  // namespace
