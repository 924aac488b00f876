// Per-document encryption: bodies and blobs sealed for their recipients, open
// for each of them and locked for everybody else, the content key kept while
// the recipients stay, plain copies coming back when the encryption goes, and
// re-sealing for a user's new identity.
#include "tests/store/store_docs_support.h"

#include "core/crypto.h"
#include "core/json.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Anna owns the file; Bernd and Carl have published their keys in it.
struct Sealing : DocsKb {
    Identity bernd = TestIdentity("Bernd");
    Identity carl = TestIdentity("Carl");
    // Stored as a plain blob when the fixture is built; the member keeps its id, by which
    // documents and tests name the image.
    std::string image = blob("PNG-Bytes des Bildes");

    Sealing() {
        publish(bernd);
        publish(carl);
    }

    // Mixes parts that stay readable with parts that get sealed: title, tags and "$Ref" remain
    // clear, while the text, the "Status" field and the image do not. An empty recipient list
    // gives a plain document.
    KbdDocument secret(const std::vector<std::string>& recipients, const std::string& text = "geheimer Text") {
        KbdDocument document = TextDocument("Vertrag", text);
        document.tags = {{"Projekte", "Geheim"}};
        SetText(document, "$Ref", "0d7e6b1a-5f36-4c51-9a4b-3c3f000000aa");
        SetText(document, "Status", "entwurf");
        AddImage(document, image);
        document.recipients = recipients;
        return document;
    }

    // Opens the same file a second time as another user. The new object knows nothing that kb
    // learned while sealing or opening.
    std::unique_ptr<KnowledgeBase> as(const Identity& who) { return OpenKb(path, who); }

    // Reads the column directly, so it shows the body as stored, not as opened for the current
    // identity.
    std::string bodyOf(const std::string& revision) {
        return QueryText(TestDb(*kb), "SELECT body FROM revisions WHERE revision_uuid = '" + revision + "'");
    }
    nlohmann::json sealedPart(const std::string& revision) {
        nlohmann::json value;
        std::string err;
        EXPECT_TRUE(JsonParse(bodyOf(revision), value, err)) << err;
        return value["encrypted"];
    }
    // For an encrypted revision these are the ids of the sealed copies, not the plain ids that the
    // document names.
    std::vector<std::string> resources(const std::string& revision) {
        return QueryColumn(TestDb(*kb),
                           "SELECT blob_id FROM revision_resources WHERE revision_uuid = '" + revision + "'");
    }
};

TEST(KbSealingTest, ASealedSaveKeepsAPlainImageTheOwnerStillShows) {
    // The plain copies go once sealed, except one an open window still shows.
    Sealing f;
    const std::string other = f.blob("nur im Dokument");
    KbdDocument document = f.secret({f.bernd.identity});
    AddImage(document, other);
    // Set before the save, because the plain copies are removed in the course of it. The hook is
    // asked by plain id, and true keeps the blob.
    f.kb->keepBlob = [&](const std::string& id) { return id == f.image; };
    f.create(document);
    EXPECT_TRUE(f.kb->hasBlob(f.image));
    EXPECT_FALSE(f.kb->hasBlob(other));
}

TEST(KbSealingTest, OpensForEveryRecipientAndStaysLockedForOthers) {
    Sealing f;
    // Only Bernd is named; the save adds the author by itself, so nobody locks himself out of his
    // own document.
    const std::string uuid = f.create(f.secret({f.bernd.identity}));
    const std::string head = f.head(uuid);

    // Stored: no plain text, the author listed first, the image only sealed.
    EXPECT_EQ(QueryText(TestDb(*f.kb), "SELECT encryption FROM revisions WHERE revision_uuid = '" + head + "'"),
              "x25519-aes256gcm-v1");
    EXPECT_EQ(f.bodyOf(head).find("geheimer Text"), std::string::npos);
    EXPECT_EQ(f.bodyOf(head).find("entwurf"), std::string::npos);
    std::vector<std::string> listed;
    const nlohmann::json sealed = f.sealedPart(head);
    for (const auto& r : sealed["recipients"]) listed.push_back(r["identity"]);
    EXPECT_EQ(listed, (std::vector<std::string>{f.owner.identity, f.bernd.identity}));
    EXPECT_FALSE(f.kb->hasBlob(f.image));
    ASSERT_EQ(f.resources(head).size(), 1u);
    EXPECT_NE(f.resources(head)[0], f.image);

    // Each reader opens the file afresh, since the way from the plain image id to the sealed blob
    // is learned only by opening a body. With f.kb the first read below could succeed from what it
    // already knows.
    for (const Identity* reader : {&f.owner, &f.bernd}) {
        SCOPED_TRACE(reader->name);
        std::unique_ptr<KnowledgeBase> kb = f.as(*reader);
        std::string err, bytes;
        EXPECT_FALSE(kb->readBlob(f.image, bytes, err)) << "readable only after a body naming it was opened";
        EXPECT_EQ(err, "BLOB nicht gefunden: " + f.image);
        KbdDocument loaded;
        KbDocumentInfo info;
        ASSERT_TRUE(kb->loadDocument(uuid, loaded, info, err)) << err;
        EXPECT_FALSE(loaded.locked);
        EXPECT_EQ(KbdPlainText(loaded), "geheimer Text\nbild.png\n");
        EXPECT_EQ(loaded.recipients, (std::vector<std::string>{f.owner.identity, f.bernd.identity}));
        EXPECT_TRUE(info.encrypted);
        ASSERT_TRUE(kb->readBlob(f.image, bytes, err)) << err;
        EXPECT_EQ(bytes, "PNG-Bytes des Bildes");
    }

    std::unique_ptr<KnowledgeBase> carl = f.as(f.carl);
    KbdDocument locked;
    KbDocumentInfo info;
    std::string err;
    // Loading succeeds for an outsider too. The locked flag tells the difference, not the return
    // value, so callers have to look at it before they show or save the document.
    ASSERT_TRUE(carl->loadDocument(uuid, locked, info, err)) << err;
    EXPECT_TRUE(locked.locked);
    EXPECT_EQ(locked.title, "Vertrag");
    EXPECT_EQ(locked.tags, (std::vector<std::vector<std::string>>{{"Projekte", "Geheim"}}));
    EXPECT_TRUE(locked.body.empty());
    EXPECT_NE(KbdFindField(locked, "$Ref"), nullptr);
    EXPECT_EQ(KbdFindField(locked, "Status"), nullptr);
    EXPECT_EQ(locked.recipients, (std::vector<std::string>{f.owner.identity, f.bernd.identity}));
    std::string revision;
    // A locked document lacks its sealed parts, and saving it would replace them with nothing. The
    // refusal uses the same message as for a document from a newer version.
    EXPECT_FALSE(carl->saveDocument(info.revision, locked, revision, err));
    EXPECT_EQ(err, "Dokument aus einer neueren Version kann nicht gespeichert werden");
    {
        // Calls the revision writer below saveDocument to show that it has a check of its own. The
        // transaction is never committed.
        Transaction t(TestDb(*carl));
        try {
            KnowledgeBaseTestAccess::insertRevision(*carl, uuid, {info.revision}, &locked, std::string());
            ADD_FAILURE() << "the writer took a locked document";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "verschlüsselt: nur ein Empfänger kann es speichern");
        }
    }

    // Every replica lists and indexes the clear parts only.
    EXPECT_EQ(Titles(f.kb->search("Vertrag")), std::vector<std::string>{"Vertrag"});
    // The owner could open this text, yet the search does not find it even for her, because the
    // index holds the clear parts alone.
    EXPECT_TRUE(f.kb->search("geheimer").empty());
    EXPECT_EQ(f.kb->responseParents().count(uuid), 1u) << "\"$Ref\" stays in the clear";
}

TEST(KbSealingTest, ContentKeyAndSealedBlobsStayWhileTheRecipientsDo) {
    Sealing f;
    const std::string uuid = f.create(f.secret({f.bernd.identity}));
    const std::string first = f.head(uuid);
    // The ids of the sealed copies serve as a sign of the content key: they stay while the key
    // stays.
    const std::vector<std::string> sealedImage = f.resources(first);

    // Changed text, same recipients in another order: same sealed image.
    const std::string second = f.save(first, f.secret({f.bernd.identity, f.owner.identity}, "neuer Text"));
    ASSERT_NE(second, first);
    // The first save named Bernd alone and this one names Bernd and the owner. With the author
    // added both mean the same set, so the key is kept and the image need not be sealed again.
    EXPECT_EQ(f.resources(second), sealedImage);

    // Only the order of the recipients changed: nothing is written.
    EXPECT_EQ(f.save(second, f.secret({f.owner.identity, f.bernd.identity}, "neuer Text")), second);

    // Another recipient draws a new key and seals the image again.
    const std::string third = f.save(second, f.secret({f.bernd.identity, f.carl.identity}, "neuer Text"));
    ASSERT_NE(third, second);
    // A new copy was sealed under the new key, so a holder of the earlier key cannot open it with
    // that.
    EXPECT_NE(f.resources(third), sealedImage);
    std::unique_ptr<KnowledgeBase> carl = f.as(f.carl);
    KbdDocument loaded;
    KbDocumentInfo info;
    std::string err;
    ASSERT_TRUE(carl->loadDocument(uuid, loaded, info, err)) << err;
    EXPECT_FALSE(loaded.locked);
}

TEST(KbSealingTest, ARecipientWithoutKeyRefusesTheSave) {
    Sealing f;
    // Dora has not published a key in this file, so no content key can be wrapped for her.
    Identity dora = TestIdentity("Dora");
    const long long revisions = QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions");
    std::string uuid, err;
    EXPECT_FALSE(f.kb->createDocument(f.secret({dora.identity}), uuid, err));
    EXPECT_EQ(err, "Für diese ID gibt es keinen Schlüssel zum Verschlüsseln: " + dora.identity);
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM revisions"), revisions);
    // The save must fail before the plain copies are removed, or the image would be lost without a
    // sealed one to replace it.
    EXPECT_TRUE(f.kb->hasBlob(f.image)) << "the plain image stays when nothing was sealed";
}

TEST(KbSealingTest, AlteredClearPartsOrContentDoNotOpen) {
    Sealing f;
    const std::string uuid = f.create(f.secret({f.owner.identity}));
    const std::string head = f.head(uuid);
    const std::string body = f.bodyOf(head);

    // A changed clear title no longer matches the associated data.
    std::string altered = body;
    // The searched text is 17 characters long: 7 for the quoted name, 1 for the colon and 9 for
    // the quoted value. The new text has the same length, so the JSON stays valid and only the
    // title differs.
    altered.replace(altered.find("\"title\":\"Vertrag\""), 17, "\"title\":\"Vertrog\"");
    KbdDocument opened;
    std::string err;
    // A body that cannot be decrypted is still opened, but as locked. A false result is kept for
    // content that decrypts and then turns out not to be a document.
    ASSERT_TRUE(f.kb->openBody(uuid, altered, opened, err)) << err;
    EXPECT_TRUE(opened.locked);

    // Sealed content that is no document.
    nlohmann::json sealed;
    ASSERT_TRUE(JsonParse(body, sealed, err));
    // Unwraps the content key for the identity that holds the file, which works here because the
    // owner is a recipient.
    std::string key = f.kb->contentKeyOf(uuid, sealed["encrypted"]);
    ASSERT_EQ(key.size(), 32u);
    std::string ciphertext;
    // The associated data joins document UUID, title and tags as JSON with line breaks. It must
    // match the clear parts exactly, or the forged content would end up locked and never reach the
    // check for a document.
    const std::string aad = uuid + "\nVertrag\n[[\"Projekte\",\"Geheim\"]]";
    // Valid JSON but an array, so the parser accepts it and the refusal comes from the check of
    // its shape.
    ASSERT_TRUE(CryptoSealData(key, aad, "[1,2]", ciphertext));
    sealed["encrypted"]["ciphertext"] = CryptoBase64(ciphertext);
    EXPECT_FALSE(f.kb->openBody(uuid, JsonDump(sealed), opened, err));
    EXPECT_EQ(err, "verschlüsselter Inhalt ist kein Dokument");
    // Overwrites the copy of the content key that this test holds.
    CryptoCleanse(key);
}

TEST(KbSealingTest, RemovingTheEncryptionBringsThePlainImageBack) {
    Sealing f;
    const std::string uuid = f.create(f.secret({f.bernd.identity}));
    ASSERT_FALSE(f.kb->hasBlob(f.image));
    KbdDocument plain = f.secret({});
    // The plain blob is gone by now, so its bytes have to be won back from the sealed copy during
    // this save. The document keeps naming the image by the same id.
    const std::string revision = f.save(f.head(uuid), plain);
    EXPECT_TRUE(f.kb->hasBlob(f.image));
    EXPECT_EQ(f.resources(revision), std::vector<std::string>{f.image});

    std::unique_ptr<KnowledgeBase> carl = f.as(f.carl);
    KbdDocument loaded;
    KbDocumentInfo info;
    std::string err, bytes;
    ASSERT_TRUE(carl->loadDocument(uuid, loaded, info, err)) << err;
    EXPECT_FALSE(loaded.locked);
    EXPECT_FALSE(info.encrypted);
    ASSERT_TRUE(carl->readBlob(f.image, bytes, err)) << err;
}

TEST(KbSealingTest, AFailedSaveLeavesNoSealedCopyToBeNamedLater) {
    Sealing f;
    const std::string uuid = f.create(f.secret({f.bernd.identity}));
    const std::string base = f.head(uuid);
    const std::string second = f.blob("zweites Bild");

    // The new image is sealed, then the body is too large: the save rolls
    // back, sealed copy included, while this object still remembers it.
    KbdDocument tooLarge = f.secret({f.bernd.identity}, std::string(13 * 1048576, ' ') + "x");
    AddImage(tooLarge, second, "zwei.png");
    std::string revision, err;
    // The text has 13 MiB and would fit the limit as it is. Base64 makes 4 characters of 3 bytes,
    // so the sealed body grows to about 17.3 MiB and exceeds 16 MiB only after sealing.
    EXPECT_FALSE(f.kb->saveDocument(base, tooLarge, revision, err));
    EXPECT_EQ(err, "Dokument größer als 16 MiB");

    KbdDocument good = f.secret({f.bernd.identity}, "kurz");
    AddImage(good, second, "zwei.png");
    ASSERT_TRUE(f.kb->saveDocument(base, good, revision, err)) << err;
    // The good save has to seal the second image anew. If it trusted the id remembered from the
    // failed one, the revision would name a blob that the rollback took away.
    for (const std::string& id : f.resources(revision)) EXPECT_TRUE(f.kb->hasBlob(id)) << id;

    std::unique_ptr<KnowledgeBase> bernd = f.as(f.bernd);
    KbdDocument loaded;
    KbDocumentInfo info;
    std::string bytes;
    ASSERT_TRUE(bernd->loadDocument(uuid, loaded, info, err)) << err;
    ASSERT_TRUE(bernd->readBlob(second, bytes, err)) << err;
    EXPECT_EQ(bytes, "zweites Bild");
}

TEST(KbSealingTest, ANewIdentityOfTheUserGetsItsDocumentsResealed) {
    Sealing f;
    const std::string live = f.create(f.secret({f.bernd.identity}));
    // A document in the trash can be restored later, so it has to be re-sealed as well; otherwise
    // the new identity would find it locked.
    const std::string trashed = f.create(f.secret({f.owner.identity}, "im Papierkorb"));
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(trashed), err)) << err;
    const std::string plain = f.create(TextDocument("offen"));

    Identity renewed = TestIdentity("Anna");
    IdentitySuccession succession;
    ASSERT_TRUE(Identity::succession(f.owner, renewed, succession, err)) << "succession: " << err;
    int unreadable = 0;
    // The plan covers the live and the trashed document, which makes two; the open one needs no
    // sealing and is left out. At this point nothing has been written.
    std::vector<KnowledgeBase::Reseal> plan = f.kb->resealPlan({f.owner.identity}, renewed.identity, unreadable);
    EXPECT_EQ(plan.size(), 2u);
    EXPECT_EQ(unreadable, 0);

    KnowledgeBase::SwitchReport report;
    ASSERT_TRUE(f.kb->switchIdentity(renewed, succession, report, err)) << err;
    EXPECT_EQ(report.resealed, 2);
    EXPECT_EQ(report.unreadable, 0);

    std::unique_ptr<KnowledgeBase> fresh = f.as(renewed);
    for (const std::string& uuid : {live, trashed}) {
        KbdDocument loaded;
        KbDocumentInfo info;
        ASSERT_TRUE(fresh->loadDocument(uuid, loaded, info, err)) << err;
        EXPECT_FALSE(loaded.locked);
        // The new identity takes the place of the old one in the recipient list and is not merely
        // added to it.
        EXPECT_EQ(std::count(loaded.recipients.begin(), loaded.recipients.end(), f.owner.identity), 0);
        EXPECT_EQ(std::count(loaded.recipients.begin(), loaded.recipients.end(), renewed.identity), 1);
        // Re-sealing writes new revisions, but these must not bring a deleted document back.
        EXPECT_EQ(info.deleted, uuid == trashed);
    }
    KbdDocument loaded;
    KbDocumentInfo info;
    ASSERT_TRUE(fresh->loadDocument(plain, loaded, info, err)) << err;
    EXPECT_TRUE(loaded.recipients.empty());
}

TEST(KbSealingTest, ADocumentTheOldIdentityCannotOpenIsCountedOnce) {
    Sealing f;
    const std::string uuid = f.create(f.secret({f.owner.identity}));
    const std::string base = f.head(uuid);
    // Both saves start from the same base, so neither follows the other and the document ends up
    // with two heads.
    f.save(base, f.secret({f.owner.identity}, "links"));
    f.save(base, f.secret({f.owner.identity}, "rechts"));
    ASSERT_EQ(f.kb->heads(uuid).size(), 2u);
    // Both heads altered: neither opens any more.
    KnowledgeBaseTestAccess::exec(
        *f.kb, ("UPDATE revisions SET body = replace(body, '\"title\":\"Vertrag\"', '\"title\":\"Anders\"')"
                " WHERE document_uuid = '" +
                uuid + "'")
                   .c_str());
    int unreadable = 0;
    EXPECT_TRUE(f.kb->resealPlan({f.owner.identity}, f.bernd.identity, unreadable).empty());
    // Both heads fail to open, but the number stands for documents and not for revisions, so it is
    // 1.
    EXPECT_EQ(unreadable, 1);
}

}  // namespace
