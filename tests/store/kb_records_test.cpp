// Record kinds and signing: the registry, the export of stored records in
// transit form, the signing lists rebuilt from stored rows, and signatures
// that break when any signed value moves.
#include "tests/store/kb_fixture.h"

#include "core/signing_bytes.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

// Every test gets its own file in a temporary directory, owned by Anna. Records go in through the
// test access class instead of the document calls, so a test sets each column itself and can then
// compare the stored row, its export and its signature with what it gave.
class RecordsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may dereference
    // kb without checking it. The identity is made first because CreateKb takes it as the owner.
    void SetUp() override {
        anna = TestIdentity("Anna");
        kb = CreateKb(dir.file("r.kb"), anna);
        ASSERT_TRUE(kb);
    }

    // A revision row as the record writer signs and stores it, with any
    // body, flag and encryption. Parents must exist.
    std::string Revision(const std::vector<std::string>& parents, const char* body, bool deleted,
                         const std::string& encryption = std::string(), const std::string& document = kDocument) {
        // The UUID goes beside the fields and not among them: it is the key column of the kind,
        // and the registry keeps keys out of the column list.
        KbRecordData record = KbRecord("rev", KbNewUuid(),
                                       {{"document_uuid", document},
                                        {"author", anna.name},
                                        {"replica_uuid", kb->replicaUuid},
                                        {"created_at", KbNow()},
                                        {"deleted", deleted ? "1" : "0"},
                                        {"author_id", anna.identity}},
                                       parents);
        // A field left out is stored as NULL, whereas an empty string would be a value of its own.
        // A null body therefore gives a revision without body, and an empty encryption one without
        // encryption name; both are then absent from the export.
        if (body) record.fields["body"] = body;
        if (!encryption.empty()) record.fields["encryption"] = encryption;
        KnowledgeBaseTestAccess::writeRecord(*kb, record);
        return record.uuid;
    }

    // Fetches the values of a stored row in signing order. Passed to KbSigningBytes with the kind,
    // the database UUID and the record UUID, they give the signed bytes, so a test can check a
    // signature without relying on verifyRecord.
    bool RecordFields(const std::string& kind, const std::string& uuid, std::vector<std::string>& fields,
                      std::string& authorId, std::string& signature) {
        return KnowledgeBaseTestAccess::recordFields(*kb, kind, uuid, fields, authorId, signature);
    }

    // No test creates a document under this UUID first; the writer takes revisions and other
    // records naming it all the same.
    static constexpr const char* kDocument = "d0c00000-0000-4000-8000-000000000001";
    // Members are destroyed in reverse order, so kb goes first while the directory object still
    // exists. Keep dir above kb.
    TempDir dir;
    Identity anna;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST(RecordKindsTest, RegistryHoldsTheElevenKindsInOrder) {
    std::vector<std::string> kinds;
    size_t columns = 0, bytes = 0, integers = 0;
    for (const KbRecordKindInfo& info : kindRegistry()) {
        kinds.push_back(info.kind);
        columns += info.columns.size();
        for (const auto& c : info.columns) {
            // A comparison counts as 0 or 1, so each sum is the number of columns with that type
            // letter. Columns with another letter only enter the total.
            bytes += c.second == 'B';
            integers += c.second == 'I';
            // The key travels as the uuid of a record. If it were also listed as a column, it
            // would turn up a second time among the exported fields.
            EXPECT_STRNE(c.first, info.keyColumn);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"prof", "succ", "rev", "frev", "fent", "frem", "kbnm", "purg", "ekey",
                                               "prge", "mark"}));
    // These totals pin the whole table: of 68 columns 14 are bytes and 3 integers, which leaves 51
    // of other types. Adding, dropping or retyping a column has to be matched here.
    EXPECT_EQ(columns, 68u);
    EXPECT_EQ(bytes, 14u);
    EXPECT_EQ(integers, 3u);
    // The lookup is exact, so one capital letter is enough for a null result. Callers must check
    // for null before they read the entry.
    EXPECT_EQ(KbFindKind("Rev"), nullptr);
    // A removal is keyed by the UUID of the entry it removes, so the two records share one UUID
    // and only kind and UUID together name a record.
    ASSERT_NE(KbFindKind("frem"), nullptr);
    EXPECT_STREQ(KbFindKind("frem")->keyColumn, "entry_uuid");
}

TEST(RecordKindsTest, TrimSpace) {
    // Trimming touches the ends only: the blank inside "a b" stays, and a string of nothing but
    // blanks becomes empty. The bytes c2 a0 are the UTF-8 no-break space and must come through
    // whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \ta b\r\n", "a b"},
        {"\t\r\n  ", ""},
        {"", ""},
        {"x", "x"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // only ASCII blanks are trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.first), c.second) << c.first;
}

TEST_F(RecordsTest, ExportedRevisionsCarryTheirColumnsAndSortedParents) {
    const std::string p2 = Revision({}, R"({"format":"KBD"})", false);
    const std::string p1 = Revision({}, R"({"format":"KBD","x":1})", false);
    // The encryption name is stored as given and nothing is sealed on this path, so the body can
    // stay plain JSON here. The parents are passed as p2, p1 to show that the caller's order does
    // not reach the export.
    const std::string child = Revision({p2, p1}, R"({"format":"KBD","y":2})", false, "x25519-aes256gcm-v1");
    const std::string tombstone = Revision({child}, nullptr, true);

    KbRecordData r;
    std::string err;
    // The same r serves all exports of this test. That the tombstone later shows no body also
    // proves that fields of the record exported before do not linger.
    ASSERT_TRUE(kb->exportRecord("rev", child, r, err)) << err;
    EXPECT_EQ(r.kind, "rev");
    EXPECT_EQ(r.uuid, child);
    // The test cannot know which of the two new UUIDs is the smaller one, so it sorts its own list
    // before comparing.
    std::vector<std::string> expectedParents = {p1, p2};
    std::sort(expectedParents.begin(), expectedParents.end());
    EXPECT_EQ(r.parents, expectedParents);
    EXPECT_EQ(r.fields.at("deleted"), "0");
    EXPECT_EQ(r.fields.at("encryption"), "x25519-aes256gcm-v1");
    // An Ed25519 signature has 64 raw bytes; written as hex it would have 128.
    EXPECT_EQ(r.fields.at("signature").size(), 64u);
    EXPECT_EQ(r.fields.count("revision_uuid"), 0u);

    ASSERT_TRUE(kb->exportRecord("rev", tombstone, r, err)) << err;
    // A NULL column is left out of the field map, not exported as an empty string, so presence has
    // to be tested with count before at is used.
    EXPECT_EQ(r.fields.count("body"), 0u);
    EXPECT_EQ(r.fields.count("encryption"), 0u);
    EXPECT_EQ(r.fields.at("deleted"), "1");
    EXPECT_EQ(r.parents, std::vector<std::string>{child});
    std::vector<std::string> fields;
    std::string authorId, signature;
    ASSERT_TRUE(RecordFields("rev", tombstone, fields, authorId, signature));
    // The list has a fixed length. A value the row lacks keeps its place as an empty string,
    // otherwise the values after it would move up and the signed bytes would change their meaning.
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields.back(), "");  // no body, no hash
    EXPECT_EQ(authorId, anna.identity);
    for (const std::string& uuid : {p1, p2, child, tombstone})
        EXPECT_EQ(kb->verifyRecord("rev", uuid).state, KbSignatureInfo::Valid);

    // An unsigned revision of an older file carries neither id nor signature.
    KnowledgeBaseTestAccess::exec(
        *kb, ("UPDATE revisions SET author_id = NULL, signature = NULL WHERE revision_uuid = '" + p1 + "'").c_str());
    ASSERT_TRUE(kb->exportRecord("rev", p1, r, err)) << err;
    EXPECT_EQ(r.fields.count("author_id"), 0u);
    EXPECT_EQ(r.fields.count("signature"), 0u);
    // A row with neither author id nor signature counts as unsigned, which is a state of its own
    // and not a broken signature.
    EXPECT_EQ(kb->verifyRecord("rev", p1).state, KbSignatureInfo::Unsigned);
}

TEST_F(RecordsTest, ExportedProfilesAndKeysCarryRawBytes) {
    std::string err;
    // Starting at 0 reads the log from its beginning, so the loop meets the records that CreateKb
    // wrote for the new file.
    for (const KbLogEntry& e : kb->logEntries(0)) {
        KbRecordData r;
        ASSERT_TRUE(kb->exportRecord(e.kind, e.recordUuid, r, err)) << err;
        if (e.kind == "prof") {
            EXPECT_EQ(r.fields.at("public_key"), anna.public_key);
            EXPECT_EQ(r.fields.at("has_password"), "0");
        } else if (e.kind == "ekey") {
            EXPECT_EQ(r.fields.at("public_key").size(), 32u);
        }
        // NULL columns are missing from the map, so equal sizes mean that these first records have
        // every column of their kind filled, the signature included.
        EXPECT_EQ(r.fields.size(), KbFindKind(e.kind)->columns.size()) << e.kind;
        EXPECT_TRUE(r.parents.empty());
    }
}

// Each kind goes through the one writer: the row holds exactly the columns
// given (a left-out one stays NULL), the signature checks, and the record is
// the newest log entry. Records it cannot sign leave nothing behind.
TEST_F(RecordsTest, TheWriterStoresSignsAndLogsEveryKind) {
    // The fixed time shows that created_at is stored as given and not replaced by the clock. The
    // entry UUID is shared by the "fent" record and the "frem" record that removes it.
    const std::string time = "2030-05-06T07:08:09.010Z", doc = kDocument, key(32, '\x07');
    const std::string me = anna.identity, replica = kb->replicaUuid, entry = KbNewUuid();
    // Ten of the eleven kinds appear, with two revisions: one with body and encryption name, one
    // deleted without either and with an empty author. That empty author must come back as an
    // empty string and not vanish like a NULL. "succ" has no signing list and is tried further
    // down.
    const std::vector<KbRecordData> records = {
        KbRecord("prof", KbNewUuid(),
                 {{"identity_uuid", me},
                  {"public_key", anna.public_key},
                  {"name", "Anna B."},
                  {"has_password", "1"},
                  {"created_at", time}}),
        KbRecord("rev", KbNewUuid(),
                 {{"document_uuid", doc},
                  {"author", "Anna"},
                  {"replica_uuid", replica},
                  {"created_at", time},
                  {"deleted", "0"},
                  {"body", R"({"format":"KBD"})"},
                  {"author_id", me},
                  {"encryption", "x25519-aes256gcm-v1"}}),
        KbRecord("rev", KbNewUuid(),
                 {{"document_uuid", doc},
                  {"author", ""},
                  {"replica_uuid", replica},
                  {"created_at", time},
                  {"deleted", "1"},
                  {"author_id", me}}),
        KbRecord("frev", KbNewUuid(),
                 {{"folder_uuid", KbNewUuid()},
                  {"parent_folder", KbNewUuid()},
                  {"name", "Ablage"},
                  {"author", "Anna"},
                  {"replica_uuid", replica},
                  {"created_at", time},
                  {"deleted", "1"},
                  {"author_id", me}}),
        KbRecord("fent", entry,
                 {{"folder_uuid", KbNewUuid()},
                  {"document_uuid", doc},
                  {"author", "Anna"},
                  {"replica_uuid", replica},
                  {"created_at", time},
                  {"author_id", me}}),
        KbRecord("frem", entry,
                 {{"author", "Anna"}, {"replica_uuid", replica}, {"created_at", time}, {"author_id", me}}),
        KbRecord("kbnm", KbNewUuid(),
                 {{"name", "Küche"}, {"identity_uuid", me}, {"replica_uuid", replica}, {"created_at", time}}),
        KbRecord("purg", KbNewUuid(),
                 {{"document_uuid", doc}, {"identity_uuid", me}, {"replica_uuid", replica}, {"created_at", time}}),
        KbRecord("ekey", KbNewUuid(), {{"identity_uuid", me}, {"public_key", key}, {"created_at", time}}),
        KbRecord("prge", KbNewUuid(),
                 {{"document_uuid", doc},
                  {"revisions", "a,b"},
                  {"identity_uuid", me},
                  {"replica_uuid", replica},
                  {"created_at", time}}),
        KbRecord("mark", KbNewUuid(),
                 {{"identity_uuid", me},
                  {"document_uuid", doc},
                  {"kind", "favorite"},
                  {"value", "1"},
                  {"created_at", time},
                  {"replica_uuid", replica}}),
    };
    std::string err;
    for (const KbRecordData& given : records) {
        const std::string what = given.kind + " " + given.uuid;
        KnowledgeBaseTestAccess::writeRecord(*kb, given);
        KbRecordData stored;
        ASSERT_TRUE(kb->exportRecord(given.kind, given.uuid, stored, err)) << err;
        ASSERT_EQ(stored.fields.count("signature"), 1u) << what;
        // Signing the given record a second time yields the same bytes, since Ed25519 is
        // deterministic. Equality thus shows that the writer signed exactly these values.
        EXPECT_EQ(stored.fields.at("signature"), KnowledgeBaseTestAccess::signRecord(*kb, given)) << what;
        // The given record has no signature, so it is taken out before the maps are compared. The
        // comparison then works both ways: no column was lost and none was filled in unasked.
        stored.fields.erase("signature");
        EXPECT_EQ(stored.fields, given.fields) << what;
        EXPECT_EQ(kb->verifyRecord(given.kind, given.uuid).state, KbSignatureInfo::Valid) << what;
        // The log is read again after each write; its entries come in ascending order, so the
        // record just written must be the last.
        const std::vector<KbLogEntry> log = kb->logEntries(0);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().kind + " " + log.back().recordUuid, what);
    }

    // Counted after the good records, so that the same number at the end shows that the three
    // refused ones added no log entry.
    const int64_t logged = QueryInt(TestDb(*kb), "SELECT count(*) FROM log");
    // Each record fails for another reason: "succ" is a known kind that cannot be signed this way,
    // "xyz" is not in the registry, and "ja" cannot be turned into the number the deleted flag
    // needs.
    const std::vector<std::pair<const char*, KbRecordData>> unsignable = {
        {"no signing list", KbRecord("succ", KbNewUuid(), {{"old_identity", me}, {"new_identity", me}})},
        {"unknown kind", KbRecord("xyz", KbNewUuid(), {})},
        {"flag that is no number",
         KbRecord("frev", KbNewUuid(), {{"folder_uuid", KbNewUuid()}, {"name", "A"}, {"deleted", "ja"}})},
    };
    for (const auto& [what, record] : unsignable)
        EXPECT_THROW(KnowledgeBaseTestAccess::writeRecord(*kb, record), std::runtime_error) << what;
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM log"), logged);
}

TEST_F(RecordsTest, FolderRevisionAtTheTopLevelSignsAnEmptyParent) {
    const std::string uuid = KbNewUuid(), folder = KbNewUuid(), createdAt = KbNow();
    KnowledgeBaseTestAccess::writeRecord(*kb, KbRecord("frev", uuid,
                                                       {{"folder_uuid", folder},
                                                        {"name", "Projekte"},
                                                        {"author", anna.name},
                                                        {"replica_uuid", kb->replicaUuid},
                                                        {"created_at", createdAt},
                                                        {"deleted", "0"},
                                                        {"author_id", anna.identity}}));
    const std::string signature =
        QueryText(TestDb(*kb), "SELECT signature FROM folder_revisions WHERE revision_uuid = '" + uuid + "'");
    // The list is written out by hand in signing order: folder, parent, name, deleted flag, author
    // id, author, replica, time. The left-out parent is signed as an empty string in second place,
    // so this check would notice if the order of the list changed.
    EXPECT_TRUE(Identity::verify(
        anna.public_key,
        KbSigningBytes("frev", kb->databaseUuid, uuid,
                       {folder, "", "Projekte", "0", anna.identity, anna.name, kb->replicaUuid, createdAt}),
        signature));
    // What is signed as an empty string is stored as NULL, so a search for folders at the top
    // level has to ask for NULL.
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM folder_revisions WHERE parent_folder IS NULL"), 1);
    KbRecordData r;
    std::string err;
    ASSERT_TRUE(kb->exportRecord("frev", uuid, r, err)) << err;
    EXPECT_EQ(r.fields.count("parent_folder"), 0u);
    std::vector<std::string> fields;
    std::string authorId, stored;
    ASSERT_TRUE(RecordFields("frev", uuid, fields, authorId, stored));
    // Index 1 is the place of the parent folder: reading the row back turns its NULL into the same
    // empty string that was signed, without which the signature would not verify.
    EXPECT_EQ(fields[1], "");
    EXPECT_EQ(stored, signature);
    EXPECT_EQ(kb->verifyRecord("frev", uuid).state, KbSignatureInfo::Valid);
}

TEST_F(RecordsTest, ExportAndFieldsOfUnknownOrMissingRecords) {
    KbRecordData r;
    // A marker to show that a failed export leaves the caller's record untouched; it is checked
    // after both failures.
    r.kind = "unberührt";
    std::string err;
    EXPECT_FALSE(kb->exportRecord("xyz", KbNewUuid(), r, err));
    EXPECT_EQ(err, "unbekannte Art xyz");
    const std::string missing = KbNewUuid();
    EXPECT_FALSE(kb->exportRecord("rev", missing, r, err));
    EXPECT_EQ(err, "Eintrag fehlt: rev " + missing);
    EXPECT_EQ(r.kind, "unberührt");

    // Old values are put in so that the failed call has something to clear. A caller who ignores
    // the result then finds empty outputs and not those of an earlier record.
    std::vector<std::string> fields = {"alt"};
    std::string authorId = "alt", signature = "alt";
    EXPECT_FALSE(RecordFields("succ", missing, fields, authorId, signature));
    EXPECT_TRUE(fields.empty() && authorId.empty() && signature.empty());
    EXPECT_FALSE(RecordFields("rev", missing, fields, authorId, signature));
    EXPECT_FALSE(RecordFields("xyz", missing, fields, authorId, signature));
    EXPECT_EQ(kb->verifyRecord("rev", missing).state, KbSignatureInfo::NotFound);
    EXPECT_EQ(kb->verifyRecord("rev", missing).text(), "nicht gefunden");
}

TEST_F(RecordsTest, SignatureBreaksWhenASignedValueChangesOrMovesBetweenItems) {
    // Serves as parent of each altered revision but is never altered itself, so its signature is
    // still valid at the end of the test.
    const std::string parent = Revision({}, R"({"format":"KBD"})", false);
    struct Case {
        const char* what;
        // The single placeholder takes the UUID of the revision, so a statement changes that one
        // revision and nothing else.
        std::string sql;  // applied to a fresh copy of the signed revision
    };
    // In the second case "Anna" plus the replica becomes "Ann" plus "a" and the replica: the
    // joined text is the same, so the signature breaks only if the signed bytes also fix where
    // each item ends. The body case adds one blank, which leaves the JSON value equal but not its
    // bytes.
    const std::vector<Case> cases = {
        {"author", "UPDATE revisions SET author = 'Anne' WHERE revision_uuid = ?"},
        {"a byte moved from author to replica",
         "UPDATE revisions SET author = 'Ann', replica_uuid = 'a' || "
         "replica_uuid WHERE revision_uuid = ?"},
        {"body", "UPDATE revisions SET body = body || ' ' WHERE revision_uuid = ?"},
        {"deleted", "UPDATE revisions SET deleted = 1 WHERE revision_uuid = ?"},
        {"encryption", "UPDATE revisions SET encryption = 'x' WHERE revision_uuid = ?"},
        {"parents", "DELETE FROM revision_parents WHERE revision_uuid = ?"},
    };
    for (const Case& c : cases) {
        const std::string uuid = Revision({parent}, R"({"format":"KBD","z":3})", false);
        // The revision must verify before the change, or the invalid state below would prove
        // nothing about the changed column.
        ASSERT_EQ(kb->verifyRecord("rev", uuid).state, KbSignatureInfo::Valid) << c.what;
        Stmt s(TestDb(*kb), c.sql);
        s.bindText(1, uuid);
        s.run();
        const KbSignatureInfo info = kb->verifyRecord("rev", uuid);
        EXPECT_EQ(info.state, KbSignatureInfo::Invalid) << c.what;
        EXPECT_EQ(info.text(), "Signatur ungültig");
    }

    // A valid signature names its signer.
    const KbSignatureInfo info = kb->verifyRecord("rev", parent);
    EXPECT_EQ(info.identity, anna.identity);
    // The wording comes from the signer's profile: its name, the fingerprint of its key and
    // whether the identity has a password, which Anna's has not.
    EXPECT_EQ(info.text(), "signiert von Anna (" + Identity::fingerprint(anna.public_key) + "), ID ohne Passwort");

    // An author without a profile here cannot be checked.
    KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM identity_profiles");
    // The key for the check is taken from the stored profile, not from the identity held in
    // memory. The row still carries a signature, so the result is invalid and not unsigned.
    EXPECT_EQ(kb->verifyRecord("rev", parent).state, KbSignatureInfo::Invalid);
}

// Signatures made many at once on several threads are those made one by one
// (Ed25519 signs deterministically), each in its own record's place.
TEST_F(RecordsTest, RecordsSignedAtOnceCarryTheSignaturesMadeOneByOne) {
    // An empty batch must pass without error, one record is the smallest real batch, and 500 give
    // several threads something to share.
    for (size_t count : {0u, 1u, 500u}) {
        std::vector<KbRecordData> records;
        for (size_t i = 0; i < count; ++i)
            records.push_back(KbRecord("mark", KbNewUuid(),
                                       {{"identity_uuid", anna.identity},
                                        {"document_uuid", kDocument},
                                        {"kind", "read"},
                                        {"value", std::to_string(i)},
                                        {"created_at", KbNow()},
                                        {"replica_uuid", kb->replicaUuid}}));
        // The signatures are put into the records themselves, under the field "signature".
        KnowledgeBaseTestAccess::signRecords(*kb, records);
        for (const KbRecordData& record : records) {
            // The copy loses its signature so that it equals the record as it was before the
            // batch. The running number in "value" makes each record differ, so a signature put in
            // the wrong place would not match.
            KbRecordData unsigned_ = record;
            unsigned_.fields.erase("signature");
            ASSERT_EQ(record.fields.at("signature"), KnowledgeBaseTestAccess::signRecord(*kb, unsigned_))
                << record.fields.at("value");
        }
    }
    std::vector<KbRecordData> withoutList = {KbRecord("succ", KbNewUuid(), {})};
    // The failure has to reach the calling thread as an exception, even though the signing is
    // spread over others.
    EXPECT_THROW(KnowledgeBaseTestAccess::signRecords(*kb, withoutList), std::runtime_error);
}

TEST_F(RecordsTest, SigningNeedsAnUnlockedIdentity) {
    // A second object on the same file, held by the locked form of the same identity: the lock
    // does not prevent opening, only signing.
    auto readOnly = OpenKb(dir.file("r.kb"), Locked(anna));
    try {
        KnowledgeBaseTestAccess::signRecord(*readOnly, "kbnm", KbNewUuid(), {"x"});
        FAIL() << "signed";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Nur lesbar: die ID ist gesperrt");
    }
}

// The key object kept between signatures belongs to the identity held at
// the time: locking stops signing, and each identity signs with its own key,
// also when the identity member is replaced directly.
TEST_F(RecordsTest, EachSignatureIsMadeWithTheKeyOfTheIdentityHeldThen) {
    // Bert has no profile in this file, so his signature is checked directly against his public
    // key and not through verifyRecord.
    Identity bert = TestIdentity("Bert");
    std::string err;
    // Checks a new revision twice: through the stored profile and against the expected key.
    // Revision names Anna as author whoever is held, so this helper fits only while her key is in
    // use.
    auto signedBy = [&](const Identity& expected) {
        const std::string uuid = Revision({}, "{}", false);
        EXPECT_EQ(kb->verifyRecord("rev", uuid).state, KbSignatureInfo::Valid);
        const std::string signature =
            QueryText(TestDb(*kb), "SELECT signature FROM revisions WHERE revision_uuid = '" + uuid + "'");
        std::vector<std::string> fields;
        std::string authorId, stored;
        ASSERT_TRUE(RecordFields("rev", uuid, fields, authorId, stored));
        EXPECT_TRUE(
            Identity::verify(expected.public_key, KbSigningBytes("rev", kb->databaseUuid, uuid, fields), signature));
    };
    // Called twice so that the second signature can use the key object kept from the first.
    signedBy(anna);
    signedBy(anna);
    ASSERT_TRUE(kb->setIdentity(Locked(anna), err)) << err;
    EXPECT_THROW(KnowledgeBaseTestAccess::signRecord(*kb, "kbnm", KbNewUuid(), {"x"}), std::runtime_error);
    ASSERT_TRUE(kb->setIdentity(anna, err)) << err;
    signedBy(anna);
    // Replaced in place, as switching identities does for a moment.
    kb->identity = bert;
    // The plain assignment above does not pass through setIdentity, so signing itself must notice
    // that the kept key belongs to someone else. This call returns a signature and stores no
    // record, hence the short "r" as UUID.
    const std::string fromBert = KnowledgeBaseTestAccess::signRecord(*kb, "kbnm", "r", {"x"});
    EXPECT_TRUE(Identity::verify(bert.public_key, KbSigningBytes("kbnm", kb->databaseUuid, "r", {"x"}), fromBert));
    // An unlocked key was in use just before; it must not serve on once the held identity is
    // locked.
    kb->identity = Locked(anna);
    EXPECT_THROW(KnowledgeBaseTestAccess::signRecord(*kb, "kbnm", KbNewUuid(), {"x"}), std::runtime_error);
    kb->identity = anna;
    signedBy(anna);
}

}  // namespace
