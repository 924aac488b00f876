// Names, personal marks and encryption keys: which record counts, when a
// record is written at all, whose marks apply, and who is a recipient.
#include "tests/store/kb_fixture.h"

#include "core/blocked_identities.h"
#include "core/signing_bytes.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

namespace {

// Checks a knowledge base on two levels: the records it writes (names, marks, encryption keys) and
// the state derived from them, namely the current name, local_state, read_marks and the recipient
// list. Each test starts with a new base owned by Anna, acts through the public calls, then reads
// the tables with plain SQL. Situations that need another replica or a wrong clock are built by
// changing rows directly or through KnowledgeBaseTestAccess, followed by a rebuild or a reopen
// where the derived state has to catch up. A base is closed before its file is copied or opened
// again.
const std::string kDoc = "d0c00000-0000-4000-8000-000000000001";

// The list of blocked identities belongs to no single base, so it is emptied both before and after
// each test; otherwise an identity blocked in one test would stay blocked in the next.
class NamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        KbSetBlockedIdentities({});
        anna = TestIdentity("Anna");
        kb = CreateKb(dir.file("n.kb"), anna, "Alt");
        ASSERT_TRUE(kb);
    }
    void TearDown() override { KbSetBlockedIdentities({}); }

    // The argument is pasted directly after FROM, so a caller may add a condition, as in "log
    // WHERE kind = 'mark'".
    long long Count(const std::string& table) { return QueryInt(TestDb(*kb), "SELECT count(*) FROM " + table); }

    // A document as the derived tables list it, with its current head.
    void Document(const std::string& document, const std::string& head) {
        // Both rows go in by SQL, without a real edit; author, replica, time and body are mere
        // fillers, since the tests here depend only on the document and its head.
        Stmt r(TestDb(*kb),
               "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, body) "
               "VALUES (?, ?, 'a', 'r', 't', '{}')");
        r.bindText(1, head);
        r.bindText(2, document);
        r.run();
        // Calling this again for the same document moves its head: the new revision is added
        // beside the old one, while the documents row is replaced.
        Stmt d(TestDb(*kb),
               "INSERT OR REPLACE INTO documents (document_uuid, revision_uuid, title, author, changed_at, deleted, "
               "conflict) VALUES (?, ?, '', 'a', 't', 0, 0)");
        d.bindText(1, document);
        d.bindText(2, head);
        d.run();
    }
    std::string ReadMark(const std::string& document) {
        return QueryText(TestDb(*kb), "SELECT revision_uuid FROM read_marks WHERE document_uuid = '" + document + "'");
    }

    // Members are destroyed in reverse order, so kb closes its database before the directory
    // object goes away. Keep dir declared ahead of kb.
    TempDir dir;
    Identity anna;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST_F(NamesTest, SetNameWritesARecordOnlyForAChange) {
    std::string err;
    // Creating the base with "Alt" already left one name record. Setting the same name succeeds
    // but adds none, so the count stays at 1.
    ASSERT_TRUE(kb->setName("Alt", err)) << err;
    EXPECT_EQ(Count("kb_names"), 1);
    ASSERT_TRUE(kb->setName("Neu", err)) << err;
    EXPECT_EQ(Count("kb_names"), 2);
    EXPECT_EQ(kb->name, "Neu");
    EXPECT_EQ(QueryText(TestDb(*kb), "SELECT value FROM metadata WHERE key = 'name'"), "Neu");

    // Each refused name must give its own message and leave both the records and the current name
    // alone. A name of blanks counts as missing, and 201 characters are already too many.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"   ", "Name fehlt"},
        {std::string(201, 'n'), "Name zu lang"},
        {"zwei\nZeilen", "Name mit Zeilenumbruch"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(kb->setName(c.first, err));
        EXPECT_EQ(err, c.second);
    }
    EXPECT_EQ(Count("kb_names"), 2);
    EXPECT_EQ(kb->name, "Neu");

    // A replica without name records writes its first one even for the same name.
    std::unique_ptr<KnowledgeBase> replica =
        KnowledgeBase::create(dir.file("replik.kb"), "Neu", anna, err, kb->databaseUuid);
    ASSERT_TRUE(replica) << err;
    ASSERT_TRUE(replica->setName("Neu", err)) << err;
    // The replica was created as "Neu", so a check against the current name alone would find no
    // change and leave the count at 0. The missing record has to count as a reason to write.
    EXPECT_EQ(QueryInt(TestDb(*replica), "SELECT count(*) FROM kb_names"), 1);
}

TEST_F(NamesTest, TheNewestNameRecordCounts) {
    // A name given on another replica at a later time arrives as a record.
    Identity bert = TestIdentity("Bert");
    std::string err;
    // Switching the open identity first makes the following name record one of Bert's, as if it
    // had come from his replica.
    ASSERT_TRUE(kb->setIdentity(bert, err)) << err;
    Transaction t(TestDb(*kb));
    KnowledgeBaseTestAccess::writeName(*kb, "Berts Name");
    // With a time in 2999, this record stays newer than anything the clock gives to the name Anna
    // sets below.
    KnowledgeBaseTestAccess::exec(
        *kb, "UPDATE kb_names SET created_at = '2999-01-01T00:00:00.000Z' WHERE name = 'Berts Name'");
    t.commit();
    ASSERT_TRUE(kb->setIdentity(anna, err)) << err;
    // The call succeeds although the name cannot win: Anna's record is written last, but Bert's
    // carries the later time, and time decides.
    ASSERT_TRUE(kb->setName("Annas späterer Versuch", err)) << err;
    Transaction t2(TestDb(*kb));
    KnowledgeBaseTestAccess::storeName(*kb);
    t2.commit();
    EXPECT_EQ(kb->name, "Berts Name");
    EXPECT_EQ(kb->latestName(), "Berts Name");
    // The old base has to be released before the call to OpenKb; a plain assignment would open the
    // file a second time while the first was still open.
    kb.reset();
    kb = OpenKb(dir.file("n.kb"), anna);
    EXPECT_EQ(kb->name, "Berts Name");
}

TEST_F(NamesTest, FavouritesAndReadMarksAreWrittenOnlyOnChange) {
    std::string err;
    // A document without a favourite row already counts as not marked, so clearing it is no change
    // and writes no record.
    ASSERT_TRUE(kb->setFavorite(kDoc, false, err)) << err;
    EXPECT_EQ(Count("personal_marks"), 0);
    ASSERT_TRUE(kb->setFavorite(kDoc, true, err)) << err;
    ASSERT_TRUE(kb->setFavorite(kDoc, true, err)) << err;
    EXPECT_EQ(Count("personal_marks"), 1);
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT favorite FROM local_state"), 1);
    ASSERT_TRUE(kb->setFavorite(kDoc, false, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT favorite FROM local_state"), 0);

    Document(kDoc, "aaaaaaaa-0000-4000-8000-000000000001");
    const std::string unknown = "d0c00000-0000-4000-8000-0000000000ff";
    // The unknown document has no row in documents and thus no head to record. It is passed over
    // without failing the call, and kDoc still gets its mark.
    ASSERT_TRUE(kb->markRead({unknown, kDoc}, true, err)) << err;
    ASSERT_TRUE(kb->markRead({kDoc}, true, err)) << err;
    EXPECT_EQ(Count("personal_marks WHERE kind = 'read'"), 1);
    EXPECT_EQ(ReadMark(kDoc), "aaaaaaaa-0000-4000-8000-000000000001");

    // A new head makes the read mark stale until the document is read again.
    Document(kDoc, "aaaaaaaa-0000-4000-8000-000000000002");
    // The stored mark names the revision ending in 1 while the head now ends in 2, so this call is
    // a change and writes a second record.
    ASSERT_TRUE(kb->markRead({kDoc}, true, err)) << err;
    EXPECT_EQ(ReadMark(kDoc), "aaaaaaaa-0000-4000-8000-000000000002");
    ASSERT_TRUE(kb->markRead({kDoc}, false, err)) << err;
    ASSERT_TRUE(kb->markRead({kDoc}, false, err)) << err;
    EXPECT_EQ(ReadMark(kDoc), "");
    // Five calls leave three records: read at the first head, read at the second, and unread. The
    // repeated read and the repeated unread add nothing.
    EXPECT_EQ(
        QueryColumn(TestDb(*kb), "SELECT value FROM personal_marks WHERE kind = 'read' ORDER BY rowid"),
        (std::vector<std::string>{"aaaaaaaa-0000-4000-8000-000000000001", "aaaaaaaa-0000-4000-8000-000000000002", ""}));
    for (const KbLogEntry& e : kb->logEntries(0))
        EXPECT_EQ(kb->verifyRecord(e.kind, e.recordUuid).state, KbSignatureInfo::Valid) << e.kind;
}

TEST_F(NamesTest, FailedMarkingLeavesNoMark) {
    Document(kDoc, "aaaaaaaa-0000-4000-8000-000000000001");
    // The trigger lets the first mark in, as the table is still empty, and aborts the second. The
    // failure therefore comes when one mark of the call is already written.
    KnowledgeBaseTestAccess::exec(
        *kb,
        "CREATE TRIGGER no_second BEFORE INSERT ON personal_marks WHEN (SELECT count(*) FROM personal_marks) > 0 "
        "BEGIN SELECT RAISE(ABORT, 'voll'); END;");
    const std::string other = "d0c00000-0000-4000-8000-000000000002";
    Document(other, "aaaaaaaa-0000-4000-8000-000000000003");
    std::string err;
    EXPECT_FALSE(kb->markRead({kDoc, other}, true, err));
    // The mark that did get in must vanish along with its derived row and its log entry: one
    // markRead call takes effect for all its documents or for none.
    EXPECT_EQ(Count("personal_marks"), 0);
    EXPECT_EQ(Count("read_marks"), 0);
    EXPECT_EQ(Count("log WHERE kind = 'mark'"), 0);
}

TEST_F(NamesTest, MarksFollowTheUserAcrossReplicasAndIdentities) {
    std::string err;
    Document(kDoc, "aaaaaaaa-0000-4000-8000-000000000001");
    ASSERT_TRUE(kb->markRead({kDoc}, true, err)) << err;
    ASSERT_TRUE(kb->setFavorite(kDoc, true, err)) << err;
    // The base is closed before its file is copied, so that the copy is not taken from an open
    // database.
    kb.reset();
    ASSERT_TRUE(KnowledgeBase::copyFile(dir.file("n.kb"), dir.file("b.kb"), err)) << err;

    auto sameUser = OpenKb(dir.file("b.kb"), Locked(anna));
    EXPECT_EQ(QueryText(TestDb(*sameUser), "SELECT revision_uuid FROM read_marks"),
              "aaaaaaaa-0000-4000-8000-000000000001");
    EXPECT_EQ(QueryInt(TestDb(*sameUser), "SELECT favorite FROM local_state"), 1);
    sameUser.reset();

    Identity bert = TestIdentity("Bert");
    auto otherUser = OpenKb(dir.file("b.kb"), bert);
    // The same file held Anna's rows a moment ago. Opening it as Bert empties the derived tables,
    // but her mark records stay, as the counts after the succession show.
    EXPECT_EQ(QueryInt(TestDb(*otherUser), "SELECT count(*) FROM read_marks"), 0);
    EXPECT_EQ(QueryInt(TestDb(*otherUser), "SELECT count(*) FROM local_state"), 0);

    // After a succession from Anna to Bert, Anna's marks count for Bert.
    IdentitySuccession s;
    std::string e;
    ASSERT_TRUE(Identity::succession(anna, bert, s, e)) << e;
    KnowledgeBase::SwitchReport report;
    otherUser.reset();
    // The switch starts from a base opened as Anna, the identity being replaced, and is given the
    // succession that links her to Bert.
    auto switching = OpenKb(dir.file("b.kb"), anna);
    ASSERT_TRUE(switching->switchIdentity(bert, s, report, err)) << err;
    // Closing and opening again as Bert shows that the marks carry over from what is stored in the
    // file, not from the state of the object that made the switch.
    switching.reset();
    otherUser = OpenKb(dir.file("b.kb"), bert);
    EXPECT_EQ(QueryInt(TestDb(*otherUser), "SELECT count(*) FROM read_marks"), 1);
    EXPECT_EQ(QueryInt(TestDb(*otherUser), "SELECT favorite FROM local_state"), 1);

    // Without any identity no mark applies.
    otherUser.reset();
    auto nobody = OpenKb(dir.file("b.kb"), Identity());
    EXPECT_EQ(QueryInt(TestDb(*nobody), "SELECT count(*) FROM read_marks"), 0);
}

TEST_F(NamesTest, TheNewestOwnMarkCounts) {
    // Marks written out of time order, as replication delivers them.
    std::string err;
    Transaction t(TestDb(*kb));
    KnowledgeBaseTestAccess::insertMark(*kb, kDoc, "favorite", "1");
    KnowledgeBaseTestAccess::insertMark(*kb, kDoc, "favorite", "0");
    // The "1" was written first but now has the later time. Going by row order would give 0; going
    // by time gives the expected 1.
    KnowledgeBaseTestAccess::exec(
        *kb, "UPDATE personal_marks SET created_at = '2999-01-01T00:00:00.000Z' WHERE value = '1'");
    // No documents row exists for kDoc in this test, yet the rebuild lists its read mark: the
    // derived rows come from the marks alone.
    KnowledgeBaseTestAccess::insertMark(*kb, kDoc, "read", "aaaaaaaa-0000-4000-8000-000000000001");
    KnowledgeBaseTestAccess::rebuildPersonal(*kb);
    t.commit();
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT favorite FROM local_state"), 1);
    EXPECT_EQ(ReadMark(kDoc), "aaaaaaaa-0000-4000-8000-000000000001");
}

TEST_F(NamesTest, ANewMarkIsLaterThanEveryOwnMarkOfItsDocument) {
    // A clock that went back, or two marks within one millisecond: the mark
    // written last must still be the newest, here at once and for a rebuild
    // on any replica. Another user's marks do not count and move nothing.
    Identity bert = TestIdentity("Bert");
    const std::string future = "2999-01-01T00:00:00.000Z";
    struct Case {
        const char* what;
        const Identity* writer;
        std::string after;  // the new mark's time must be at least this
    } const cases[] = {
        {"own mark ahead of the clock", &anna, "2999-01-01T00:00:00.001Z"},
        {"another user's mark ahead of the clock", &bert, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case keeps the marks of one case from influencing the other.
        const std::string document = KbNewUuid();
        std::string err;
        ASSERT_TRUE(kb->setFavorite(document, true, err)) << err;
        // Only the record is changed here. The derived row still says favourite, so the next call
        // sees a change and writes its mark.
        KnowledgeBaseTestAccess::exec(
            *kb, ("UPDATE personal_marks SET created_at = '" + future + "', identity_uuid = '" + c.writer->identity +
                  "' WHERE document_uuid = '" + document + "'")
                     .c_str());
        ASSERT_TRUE(kb->setFavorite(document, false, err)) << err;
        const std::string written =
            QueryText(TestDb(*kb),
                      "SELECT created_at FROM personal_marks WHERE document_uuid = '" + document + "' AND value = '0'");
        // Comparing text is enough, because these times have a fixed width and run from year to
        // millisecond. With an own mark at 00.000Z, the new one must carry at least 00.001Z.
        EXPECT_GE(written, c.after);
        if (c.after.empty()) {
            EXPECT_LT(written, future);
        }
        Transaction t(TestDb(*kb));
        KnowledgeBaseTestAccess::rebuildPersonal(*kb);
        t.commit();
        // In the first case the "0" wins by its later time. In the second, the "1" now belongs to
        // Bert, so the "0" is the only mark of Anna's left to count.
        EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT favorite FROM local_state WHERE document_uuid = '" + document + "'"),
                  0);
    }
}

TEST_F(NamesTest, EncryptionKeysListUsableRecipientsOpenIdentityFirst) {
    Identity zora = TestIdentity("Zora"), bert = TestIdentity("bert"), carl = TestIdentity("Carl"),
             carl2 = TestIdentity("Carl neu");
    std::string err;
    // Each identity leaves a key record as it is opened. Zora comes last and so is the open
    // identity when the list is read.
    for (const Identity* id : {&bert, &carl, &carl2, &zora}) ASSERT_TRUE(kb->setIdentity(*id, err)) << err;
    std::vector<std::string> names;
    for (const KbEncryptionKey& k : kb->encryptionKeys()) names.push_back(k.name);
    // After the open identity the names are sorted without regard to case; by byte value "bert"
    // would come after "Carl neu".
    EXPECT_EQ(names, (std::vector<std::string>{"Zora", "Anna", "bert", "Carl", "Carl neu"}));
    const KbEncryptionKey first = kb->encryptionKeys().front();
    std::string priv, pub;
    ASSERT_TRUE(zora.encryptionKeys(priv, pub));
    EXPECT_EQ(first.identity, zora.identity);
    EXPECT_EQ(first.publicKey, pub);
    EXPECT_EQ(first.record, QueryText(TestDb(*kb), "SELECT record_uuid FROM encryption_keys WHERE identity_uuid = '" +
                                                       zora.identity + "'"));

    // A replaced identity gives way to its successor; a blocked one and one
    // whose key record does not verify are no recipients.
    IdentitySuccession s;
    ASSERT_TRUE(Identity::succession(carl, carl2, s, err)) << err;
    Transaction t(TestDb(*kb));
    KnowledgeBaseTestAccess::insertSuccession(*kb, s);
    t.commit();
    KbSetBlockedIdentities({bert.identity});
    // Overwriting the signature with zero bytes makes Anna's key record fail verification while
    // the row itself stays in the table.
    KnowledgeBaseTestAccess::exec(
        *kb,
        ("UPDATE encryption_keys SET signature = zeroblob(64) WHERE identity_uuid = '" + anna.identity + "'").c_str());
    names.clear();
    for (const KbEncryptionKey& k : kb->encryptionKeys()) names.push_back(k.name);
    // Of the five, Anna drops out for her signature, bert as blocked and Carl as replaced. The
    // base was not reopened, so the list has to reflect these changes at the next call.
    EXPECT_EQ(names, (std::vector<std::string>{"Zora", "Carl neu"}));
}

}  // namespace

TEST_F(NamesTest, OpeningPutsBackPersonalRowsThatDoNotFollowTheMarks) {
    const std::string second = "d0c00000-0000-4000-8000-000000000002";
    const std::string third = "d0c00000-0000-4000-8000-000000000003";
    std::string err;
    Document(kDoc, "aaaaaaaa-0000-4000-8000-000000000001");
    Document(second, "aaaaaaaa-0000-4000-8000-000000000002");
    Document(third, "aaaaaaaa-0000-4000-8000-000000000003");
    ASSERT_TRUE(kb->markRead({kDoc, third}, true, err)) << err;
    ASSERT_TRUE(kb->setFavorite(second, true, err)) << err;
    ASSERT_TRUE(kb->setFavorite(third, true, err)) << err;
    ASSERT_TRUE(kb->setFavorite(third, false, err)) << err;
    // The lambda captures kb by reference, so after each reopening it reads the new base rather
    // than the one open when it was defined.
    auto rows = [&] {
        return std::make_pair(
            QueryColumn(TestDb(*kb), "SELECT document_uuid || favorite FROM local_state ORDER BY 1"),
            QueryColumn(TestDb(*kb), "SELECT document_uuid || revision_uuid FROM read_marks ORDER BY 1"));
    };
    const auto expected = rows();
    // local_state holds second with 1 and third with 0, since a cleared favourite keeps its row;
    // read_marks holds kDoc and third.
    ASSERT_EQ(expected.first.size(), 2u);
    ASSERT_EQ(expected.second.size(), 2u);

    // The damage covers missing rows, changed values and surplus rows. Some surplus rows sort
    // before or after all genuine ones, so a comparison that walks both sides in order is also
    // tested at its ends.
    const char* const damage[] = {
        "",
        "DELETE FROM read_marks WHERE document_uuid LIKE '%1'",
        "DELETE FROM local_state WHERE document_uuid LIKE '%3'",
        "UPDATE local_state SET favorite = 0 WHERE document_uuid LIKE '%2'",
        "UPDATE read_marks SET revision_uuid = 'x' WHERE document_uuid LIKE '%3'",
        "INSERT INTO read_marks VALUES ('d0c00000-0000-4000-8000-000000000002', 'y')",
        "INSERT INTO local_state VALUES ('ffffffff-0000-4000-8000-000000000009', 1)",
        "INSERT INTO read_marks VALUES ('00000000-0000-4000-8000-000000000000', 'z')",
        "INSERT INTO read_marks VALUES ('ffffffff-0000-4000-8000-000000000009', 'z')",
        "DELETE FROM local_state; DELETE FROM read_marks",
    };
    // Rows changed behind the store's back are put back once nothing proves
    // them current any more.
    for (const char* sql : damage) {
        KnowledgeBaseTestAccess::exec(*kb, sql);
        KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM local_settings WHERE key = 'personal_rows'");
        kb.reset();
        kb = OpenKb(dir.file("n.kb"), anna);
        ASSERT_TRUE(kb);
        // Each round starts from the rows the previous one restored, so damage does not add up,
        // and the statement in the message tells which kind was not repaired.
        EXPECT_EQ(rows(), expected) << sql;
    }
}
