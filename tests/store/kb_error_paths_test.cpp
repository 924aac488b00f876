// Refusals of the store that only a damaged file, a damaged identity or a
// failing neighbour brings about: each is reached through such a fault and
// must come back as its German reason, never as success.
#include "tests/store/store_docs_support.h"

#include "core/files.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row of a refusal table: a label for the trace, the expected start of the error text and a
// closure that builds its own damaged store. ExpectRefusals runs the rows, so a test body mostly
// declares them.
struct Case {
    const char* what;
    std::string reason;  // what the error text starts with
    // Returns the success flag of the operation under test, so true counts as a failure. Setup
    // steps may write into the same err; what gets compared is the text left there when the
    // closure returns.
    std::function<bool(std::string& err)> run;
};

// Runs the rows in order, each with a fresh err. The expectations are non-fatal, so one row that
// goes wrong does not hide the results of the rows after it.
void ExpectRefusals(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        EXPECT_FALSE(c.run(err));
        // Only the beginning is compared, since the tail may carry an id, a path or a cause. An
        // err shorter than the reason is no problem: substr from position 0 cannot throw, and the
        // shorter text simply differs.
        EXPECT_EQ(err.substr(0, c.reason.size()), c.reason) << err;
    }
}

// A document of the owner's whose image is stored only sealed.
struct SealedImage : DocsKb {
    // The base class is constructed before this member, so blob() can already work on it. This is
    // the id by which the document and callers of readBlob name the image.
    std::string image = blob("PNG-Bytes");
    std::string uuid;
    // The id of the blobs row that the revision refers to. Tests damage or delete this row, while
    // reads still go through `image`.
    std::string sealedCopy;

    SealedImage() {
        KbdDocument document = TextDocument("Geheim", "Text");
        AddImage(document, image);
        // Naming recipients is what makes the store seal the document, so it has to be set before
        // create(). With the owner as recipient, the owner can still read it.
        document.recipients = {owner.identity};
        uuid = create(document);
        // There is no WHERE clause: this relies on the revision just created being the one with a
        // resource in the file, and on it having a single image.
        sealedCopy = QueryText(TestDb(*kb), "SELECT blob_id FROM revision_resources");
    }
};

class KbErrorPaths : public ::testing::Test {
protected:
    // Cleared before and after, so that a test neither starts with database keys left by an
    // earlier one nor hands its own on.
    void SetUp() override { DbKeysClear(); }
    void TearDown() override { DbKeysClear(); }
};

TEST_F(KbErrorPaths, DocumentsAndRevisions) {
    // Shared owners keep the deleter of the type they were made for: DocsKb
    // has no virtual destructor, and a SealedImage is kept here too.
    std::vector<std::shared_ptr<DocsKb>> files;
    // Makes a new knowledge base per call, so damage done in one case does not reach another. The
    // vector may move its shared pointers when it grows, but the objects stay where they are, so
    // references to them remain valid.
    auto file = [&] { return files.emplace_back(std::make_shared<DocsKb>()).get(); };
    // deleteDocument takes the head revision, not the document uuid, hence the lookup. The local
    // err keeps this setup step out of the text that the case is judged by.
    auto trash = [](DocsKb& f, const std::string& uuid) {
        std::string err;
        EXPECT_TRUE(f.kb->deleteDocument(f.head(uuid), err)) << err;
    };
    const std::vector<Case> cases = {
        {"restore of a document whose content is damaged", "kein Inhalt zum Wiederherstellen",
         [&](std::string& err) {
             DocsKb& f = *file();
             const std::string uuid = f.create(TextDocument("Weg", "Text"));
             // Read before trash(): deleting puts a tombstone at the head, and a later lookup
             // would no longer give the revision that holds the content to be damaged.
             const std::string content = f.head(uuid);
             trash(f, uuid);
             KnowledgeBaseTestAccess::exec(
                 *f.kb, ("UPDATE revisions SET body = 'kein KBD' WHERE revision_uuid = '" + content + "'").c_str());
             return f.kb->restoreDocument(uuid, err);
         }},
        {"restore of a document sealed for somebody else", "verschlüsselt: nur ein Empfänger kann es wiederherstellen",
         [&](std::string& err) {
             // The file belongs to this fixture's own user, while the document is created in it
             // through a second connection as Bernd. That connection closes at the end of the
             // inner block, before the restore is tried.
             DocsKb& f = *file();
             const Identity bernd = TestIdentity("Bernd");
             std::string uuid;
             {
                 auto asBernd = OpenKb(f.path, bernd);
                 KbdDocument document = TextDocument("Nur für Bernd", "Text");
                 document.recipients = {bernd.identity};
                 EXPECT_TRUE(asBernd->createDocument(document, uuid, err)) << err;
                 // The document is loaded for its info.revision, which deleteDocument needs. Bernd
                 // also trashes the document himself, so the restore below is refused for the
                 // missing recipient and not because there is nothing to restore.
                 KbDocumentInfo info;
                 KbdDocument loaded;
                 EXPECT_TRUE(asBernd->loadDocument(uuid, loaded, info, err)) << err;
                 EXPECT_TRUE(asBernd->deleteDocument(info.revision, err)) << err;
             }
             return f.kb->restoreDocument(uuid, err);
         }},
        {"plain again while the sealed image is damaged", "Bild oder Anhang nicht entschlüsselt: ",
         [&](std::string& err) {
             auto f = std::make_unique<SealedImage>();
             // The row stays and still has bytes, so the sealed copy is found but cannot be
             // decrypted. Writing through exec passes by the store's own methods.
             KnowledgeBaseTestAccess::exec(
                 *f->kb, ("UPDATE blobs SET data = zeroblob(64) WHERE blob_id = '" + f->sealedCopy + "'").c_str());
             KbdDocument document;
             KbDocumentInfo info;
             // Loading must still succeed, because the damage is to the image and not to the
             // sealed text. The refusal is expected from the save alone.
             EXPECT_TRUE(f->kb->loadDocument(f->uuid, document, info, err)) << err;
             // Without recipients the next revision is to be stored plain, which forces the store
             // to decrypt the image first. That is the step that fails.
             document.recipients.clear();
             std::string revision;
             const bool saved = f->kb->saveDocument(info.revision, document, revision, err);
             // Moved last, since f is null afterwards. The shared pointer made from the unique
             // pointer keeps a deleter for SealedImage.
             files.push_back(std::move(f));
             return saved;
         }},
        {"indexes of a head without its revision row", "Revision fehlt: ",
         [&](std::string& err) {
             DocsKb& f = *file();
             const std::string uuid = f.create(TextDocument("Kopf", "Text"));
             // Stored as bytes, the uuid no longer matches its own text; the
             // references go unchecked, or the heads would refuse it first.
             KnowledgeBaseTestAccess::exec(
                 *f.kb, ("PRAGMA foreign_keys = OFF; UPDATE revisions SET revision_uuid = CAST(revision_uuid AS BLOB) "
                         "WHERE revision_uuid = '" +
                         f.head(uuid) + "'")
                            .c_str());
             const bool rebuilt = f.kb->rebuildIndexes(err);
             KnowledgeBaseTestAccess::exec(*f.kb, "PRAGMA foreign_keys = ON");
             return rebuilt;
         }},
    };
    ExpectRefusals(cases);
}

TEST_F(KbErrorPaths, CreatingProbingAndOpening) {
    TempDir dir;
    const std::string noId = dir.file("ohne-id.kb");
    // The knowledge base returned by CreateKb is a temporary that lives until the end of this
    // statement, so the file is closed again by the time the probe reads it.
    KnowledgeBaseTestAccess::exec(*CreateKb(noId, TestIdentity("Anna")),
                                  "DELETE FROM metadata WHERE key = 'database_uuid'");
    Identity damagedKey = ProtectedIdentity("Anna");
    // Shortened to 31 bytes, the key is still present but no longer usable. The identity is
    // otherwise intact, so the refusal comes from the key and not from an unknown user.
    damagedKey.private_key.resize(31);
    const std::vector<Case> cases = {
        {"probe of a file without database id", "ohne Datenbank-Id: " + noId,
         [&](std::string& err) {
             KnowledgeBase::Probe probe;
             return KnowledgeBase::probe(noId, probe, err);
         }},
        {"encrypted file for an identity whose key is damaged", "Schlüssel der ID nicht verfügbar",
         [&](std::string& err) {
             // create() reports failure by a null pointer, which is turned into the success flag
             // here. The final true asks for an encrypted file, and that is what makes the damaged
             // key matter.
             return KnowledgeBase::create(dir.file("neu.kb"), "Neu", damagedKey, err, std::string(), true) != nullptr;
         }},
    };
    ExpectRefusals(cases);
    // A refused creation must not leave a file behind; this is the path that the second case
    // passed to create().
    EXPECT_FALSE(Utf8FileExists(dir.file("neu.kb")));
}

TEST_F(KbErrorPaths, WholeFileEncryption) {
    // Re-keying replaces the file, which another open connection forbids.
    TempDir dir;
    const Identity anna = ProtectedIdentity("Anna");
    const std::vector<Case> cases = {
        {"decrypting beside another connection", "Verschlüsselung nicht aufgehoben: ",
         [&](std::string& err) {
             const std::string path = dir.file("aus.kb");
             auto kb = CreateKb(path, anna, "Aus", true);
             // Stays in scope until the closure returns, so the second connection is still open
             // during the change. Without it nothing would stand in the way and the call would not
             // be refused.
             auto other = OpenKb(path, anna);
             // Limits SQLite's waiting for a lock to 50 milliseconds, so that the refusal comes
             // quickly.
             sqlite3_busy_timeout(TestDb(*kb), 50);
             const bool done = kb->setEncrypted(false, err);
             // Checked while both connections are open: the failed attempt must leave the file
             // encrypted as it was.
             EXPECT_TRUE(KnowledgeBase::isEncryptedFile(path));
             return done;
         }},
        {"re-keying beside another connection", "Nicht neu verschlüsselt: ",
         [&](std::string& err) {
             const std::string path = dir.file("neu.kb");
             auto kb = CreateKb(path, anna, "Neu", true);
             auto other = OpenKb(path, anna);
             sqlite3_busy_timeout(TestDb(*kb), 50);
             return kb->rekey(ProtectedIdentity("Anna neu"), err);
         }},
        {"encrypting with an identity whose key is damaged", "Schlüssel der ID nicht verfügbar",
         [&](std::string& err) {
             const std::string path = dir.file("an.kb");
             auto kb = CreateKb(path, anna, "An");
             // Damaged after the creation and only in the open object. The file is thus made with
             // an intact key, and setEncrypted is the first step to meet the short one.
             kb->identity.private_key.resize(31);
             const bool done = kb->setEncrypted(true, err);
             // The refusal must come before the file is converted, so it still has to be plain.
             EXPECT_FALSE(KnowledgeBase::isEncryptedFile(path));
             return done;
         }},
    };
    ExpectRefusals(cases);
}

TEST_F(KbErrorPaths, SealedBlobs) {
    std::vector<std::unique_ptr<SealedImage>> files;
    // Builds a case from an SQL statement with one question mark. The inner closure outlives this
    // call, so it copies the `damage` pointer, which points to a string literal; `files` is held
    // by reference and outlives the cases.
    auto reading = [&](const char* damage) {
        return [&files, damage](std::string& err) {
            SealedImage& f = *files.emplace_back(std::make_unique<SealedImage>());
            std::string sql = damage;
            // The id exists only once the fixture is built, so it is put in here: "blob_id = ?"
            // becomes "blob_id = '<sealed id>'". A statement without a question mark would make
            // replace() throw, as find() then returns npos.
            sql.replace(sql.find('?'), 1, "'" + f.sealedCopy + "'");
            // Enforcement is off just around the damage, because revision_resources still names
            // the blob that the second case deletes.
            KnowledgeBaseTestAccess::exec(*f.kb,
                                          ("PRAGMA foreign_keys = OFF; " + sql + "; PRAGMA foreign_keys = ON").c_str());
            std::string bytes;
            const bool read = f.kb->readBlob(f.image, bytes, err);
            // The full text can only be checked here, since the table is written before the image
            // has an id. The error names the id the caller asked for, not that of the sealed copy.
            EXPECT_EQ(err, "BLOB nicht entschlüsselt: " + f.image);
            return read;
        };
    };
    const std::vector<Case> cases = {
        {"sealed copy damaged",
         "BLOB nicht entschlüsselt: ", reading("UPDATE blobs SET data = zeroblob(64) WHERE blob_id = ?")},
        {"sealed copy gone", "BLOB nicht entschlüsselt: ", reading("DELETE FROM blobs WHERE blob_id = ?")},
    };
    ExpectRefusals(cases);
}

TEST_F(KbErrorPaths, PerDocumentEncryption) {
    // A recipient whose published key, signed by himself, is no usable point:
    // nobody can wrap a content key for it.
    std::vector<std::unique_ptr<DocsKb>> files;
    // Takes the key by value and copies it into the closure, because the parameter is gone by the
    // time ExpectRefusals runs the case.
    auto sealingFor = [&](std::string publicKey) {
        return [&files, publicKey](std::string& err) {
            DocsKb& f = *files.emplace_back(std::make_unique<DocsKb>());
            const Identity bernd = TestIdentity("Bernd");
            // Bernd has to be known in this file before it can be opened as him and before a
            // document can name him as a recipient.
            f.publish(bernd);
            {
                auto asBernd = OpenKb(f.path, bernd);
                // Written as Bernd through the test access, since the key comes from the case and
                // not from his identity. The date in 2999 is later than any stamp made while the
                // test runs, which makes this his latest key.
                KnowledgeBaseTestAccess::writeRecord(*asBernd, KbRecord("ekey", KbNewUuid(),
                                                                        {{"identity_uuid", bernd.identity},
                                                                         {"public_key", publicKey},
                                                                         {"created_at", "2999-01-01T00:00:00.000Z"}}));
            }
            KbdDocument document = TextDocument("Für Bernd", "Text");
            document.recipients = {bernd.identity};
            std::string uuid;
            const bool created = f.kb->createDocument(document, uuid, err);
            EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions WHERE document_uuid = '" + uuid + "'"),
                      0);
            return created;
        };
    };
    const std::vector<Case> cases = {
        {"key of zeros", "Schlüssel nicht verpackt", sealingFor(std::string(32, '\0'))},
        {"key too short", "Schlüssel nicht verpackt", sealingFor(std::string(31, '\x09'))},
    };
    ExpectRefusals(cases);
}

}  // namespace
