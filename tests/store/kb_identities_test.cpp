// Identities in a knowledge base: published profiles and keys, successions
// and how they are followed, moving a file to another identity, forgetting
// rejections of unblocked identities, and the per-file settings.
#include "tests/store/kb_fixture.h"

#include "core/blocked_identities.h"
#include "core/signing_bytes.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A succession signed by both keys, as the identity code makes it.
IdentitySuccession Succession(const Identity& from, const Identity& to, const std::string& createdAt = KbNow()) {
    IdentitySuccession s;
    // The record's uuid is part of the signed bytes below, so it has to be set before signing,
    // like both identities and the creation time. The old name and the old public key are not
    // passed to KbSigningBytes.
    s.record = KbNewUuid();
    s.old_identity = from.identity;
    s.old_public_key = from.public_key;
    s.old_name = from.name;
    s.new_identity = to.identity;
    s.created_at = createdAt;
    const std::string bytes = KbSigningBytes("succ", "", s.record, {s.old_identity, s.new_identity, s.created_at});
    std::string err;
    // EXPECT instead of ASSERT, because ASSERT can only leave a function that returns void. Both
    // keys sign the same bytes.
    EXPECT_TRUE(from.sign(bytes, s.signature_old, err)) << err;
    EXPECT_TRUE(to.sign(bytes, s.signature_new, err)) << err;
    return s;
}

// Puts the record into the file directly, leaving the open identity as it is, so a test can build
// chains, forks and cycles step by step. The insert counts once the transaction is committed.
void Store(KnowledgeBase& kb, const IdentitySuccession& s) {
    Transaction t(TestDb(kb));
    KnowledgeBaseTestAccess::insertSuccession(kb, s);
    t.commit();
}

// Publishes the identity's profile in the file, as its first write would.
void Publish(KnowledgeBase& kb, const Identity& identity) {
    // A copy, not a reference: setIdentity replaces kb.identity, and the second call needs the
    // identity that was open before. A failing ASSERT leaves only this helper, not the calling
    // test.
    Identity open = kb.identity;
    std::string err;
    ASSERT_TRUE(kb.setIdentity(identity, err)) << err;
    ASSERT_TRUE(kb.setIdentity(open, err)) << err;
}

// Each test starts with a new file created and opened by Anna, whose profile is already published
// by the creation.
class IdentitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list of blocked identities belongs to the process, not to the file. It is emptied
        // before and after each test so that no test sees the blocks of another.
        KbSetBlockedIdentities({});
        anna = TestIdentity("Anna");
        kb = CreateKb(dir.file("i.kb"), anna);
        ASSERT_TRUE(kb);
    }
    void TearDown() override { KbSetBlockedIdentities({}); }
    // The text is appended to the query as it stands, so callers may add a condition, as in "log
    // WHERE kind = 'prof'".
    long long Count(const std::string& table) { return QueryInt(TestDb(*kb), "SELECT count(*) FROM " + table); }

    // Members are destroyed in reverse order: kb closes its file before dir goes away. Keep dir
    // declared first.
    TempDir dir;
    Identity anna;
    std::unique_ptr<KnowledgeBase> kb;
};

TEST_F(IdentitiesTest, ProfileIsWrittenAgainOnlyWhenNameOrPasswordChange) {
    std::string err;
    // Creating the file has already published this profile, so announcing it unchanged must add
    // nothing: the count stays at 1.
    ASSERT_TRUE(kb->announceIdentity(err)) << err;
    EXPECT_EQ(Count("identity_profiles"), 1);

    Identity renamed = anna;
    renamed.name = "Anna Berg";
    ASSERT_TRUE(kb->setIdentity(renamed, err)) << err;
    ASSERT_TRUE(kb->announceIdentity(err)) << err;
    EXPECT_EQ(Count("identity_profiles"), 2);
    std::string key;
    KbSignatureInfo info;
    ASSERT_TRUE(kb->profileKey(anna.identity, key, info));
    EXPECT_EQ(key, anna.public_key);
    EXPECT_EQ(info.identity, anna.identity);
    EXPECT_EQ(info.name, "Anna Berg");
    EXPECT_EQ(info.fingerprint, Identity::fingerprint(anna.public_key));
    EXPECT_FALSE(info.hasPassword);

    IdentityKdf cheap{8, 1, 1};
    ASSERT_TRUE(renamed.setPassword("pw", err, cheap)) << err;
    ASSERT_TRUE(kb->setIdentity(renamed, err)) << err;
    // This time no announceIdentity is needed: setIdentity alone writes the third profile, since
    // the password flag differs from the newest one.
    EXPECT_EQ(Count("identity_profiles"), 3);
    ASSERT_TRUE(kb->profileKey(anna.identity, key, info));
    EXPECT_TRUE(info.hasPassword);
    // The key did not change with the profile: one key record.
    EXPECT_EQ(Count("encryption_keys"), 1);
    // Every profile has its own log entry: the first one, the new name and the password make 3.
    EXPECT_EQ(Count("log WHERE kind = 'prof'"), 3);
}

TEST_F(IdentitiesTest, ProfileWithoutEncryptionKeyGetsItsKeyAtTheNextWrite) {
    // A file whose profile is current but whose key record is missing, as
    // older versions or a failed save left them.
    KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE kind = 'ekey'; DELETE FROM encryption_keys;");
    ASSERT_TRUE(kb->encryptionKeys().empty());

    std::string err;
    // The profile is still current, so the key has to be checked on its own; otherwise an
    // unchanged profile would end the work early and the key would stay absent.
    ASSERT_TRUE(kb->announceIdentity(err)) << err;
    EXPECT_EQ(Count("identity_profiles"), 1);
    EXPECT_EQ(Count("encryption_keys"), 1);
    EXPECT_EQ(Count("log WHERE kind = 'ekey'"), 1);
    const std::vector<KbEncryptionKey> keys = kb->encryptionKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].identity, anna.identity);
    EXPECT_EQ(keys[0].name, "Anna");

    // Any signed write makes sure of it, and only once.
    KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE kind = 'ekey'; DELETE FROM encryption_keys;");
    ASSERT_TRUE(kb->setName("Neuer Name", err)) << err;
    ASSERT_TRUE(kb->setFavorite("11111111-2222-4333-8444-555555555555", true, err)) << err;
    EXPECT_EQ(Count("encryption_keys"), 1);
    // The first prof and kbnm come from creating the file. setName then writes ekey before its own
    // kbnm, and setFavorite adds only mark, because the key is there by then.
    EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT kind FROM log ORDER BY seq"),
              (std::vector<std::string>{"prof", "kbnm", "ekey", "kbnm", "mark"}));
}

// Saves one after another ask the file for the profile only when something
// was written in between; whatever took the newest profile or key from the
// open identity in between, the next save publishes them again.
TEST_F(IdentitiesTest, SaveAfterAnyOtherWritePublishesTheProfileAgainWhereNeeded) {
    const std::string path = dir.file("i.kb");
    Identity elsewhere = anna;
    elsewhere.name = "Anna Berg";
    KbdDocument document;
    document.title = "Notiz";
    KbdDocument tooLarge;
    // 17 * 1024 * 1024 = 17,825,792 characters in a single run, more than createDocument accepts.
    // The last case below relies on this refusal.
    tooLarge.body.emplace_back().runs.emplace_back().text = std::string(17 * 1024 * 1024, 'x');
    // The same identity under another name, through a connection of its own
    // in this process, as a replication or a second window writes.
    const auto renamedElsewhere = [&] {
        // This connection is opened under the name "Anna Berg", so its save makes that the newest
        // profile in the file. It is closed again when the lambda ends.
        auto other = OpenKb(path, elsewhere);
        ASSERT_TRUE(other);
        std::string uuid, err;
        ASSERT_TRUE(other->createDocument(document, uuid, err)) << err;
    };
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    // The cases run one after another on the same file and inherit what earlier ones wrote. That
    // is why the loop compares counts with values it has just read, not with fixed numbers.
    const std::vector<Case> cases = {
        {"another connection", renamedElsewhere},
        {"this connection", [&] { KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM identity_profiles"); }},
        {"this connection, the key", [&] { KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM encryption_keys"); }},
        {"a save that failed after publishing",
         [&] {
             // The newest profile must be "Anna Berg" first, so that the failing save has
             // something to publish. If that publishing were remembered although the save failed,
             // the next save would skip it and the name would stay "Anna Berg".
             renamedElsewhere();
             std::string uuid, err;
             EXPECT_FALSE(kb->createDocument(tooLarge, uuid, err));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string uuid, err;
        // Two saves bring profile and key up to date; the third, after counting, must then add
        // neither.
        ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        const long long profiles = Count("identity_profiles"), keys = Count("encryption_keys");
        ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        EXPECT_EQ(Count("identity_profiles"), profiles);
        EXPECT_EQ(Count("encryption_keys"), keys);

        c.between();
        // Keeps the next profile from sharing its time with one written just before, which would
        // leave open which of them is the newest.
        WaitForTheNextMillisecond();
        ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        std::string key;
        KbSignatureInfo info;
        ASSERT_TRUE(kb->profileKey(anna.identity, key, info));
        EXPECT_EQ(info.name, "Anna");
        ASSERT_FALSE(kb->encryptionKeys().empty());
        EXPECT_EQ(kb->encryptionKeys().front().identity, anna.identity);
    }
}

TEST_F(IdentitiesTest, ProfileWhoseKeyDoesNotYieldItsIdentityIsNotTrusted) {
    Identity bert = TestIdentity("Bert");
    // The record claims Bert's uuid but carries Anna's public key. An identity follows from its
    // key, so the two cannot belong together.
    KnowledgeBaseTestAccess::storeRecord(*kb, KbRecord("prof", KbNewUuid(),
                                                       {{"identity_uuid", bert.identity},
                                                        {"public_key", anna.public_key},
                                                        {"name", "Falsch"},
                                                        {"has_password", "0"},
                                                        {"created_at", KbNow()},
                                                        {"signature", std::string(64, 'x')}}));
    // A marker value: a lookup that fails must leave the caller's key untouched.
    std::string key = "unverändert";
    KbSignatureInfo info;
    EXPECT_FALSE(kb->profileKey(bert.identity, key, info));
    EXPECT_EQ(key, "unverändert");
    EXPECT_FALSE(kb->profileKey("00000000-0000-4000-8000-000000000000", key, info));
}

TEST_F(IdentitiesTest, LatestIdentityFollowsValidSuccessions) {
    Identity b = TestIdentity("B"), c = TestIdentity("C"), d = TestIdentity("D"), e = TestIdentity("E");
    // A succession carries the old public key but not the new one, so the successors' profiles are
    // put into the file, where their keys can be found.
    for (const Identity* id : {&b, &c, &d, &e}) Publish(*kb, *id);
    const std::string& a = anna.identity;
    EXPECT_EQ(kb->latestIdentity(a), a);

    // Makes the chain A to B to C. The walk has to reach its end from the start as well as from
    // the middle.
    Store(*kb, Succession(anna, b));
    Store(*kb, Succession(b, c));
    EXPECT_EQ(kb->latestIdentity(a), c.identity);
    EXPECT_EQ(kb->latestIdentity(b.identity), c.identity);

    // Two successors of C: only the open identity is a choice without guessing.
    Store(*kb, Succession(c, d));
    Store(*kb, Succession(c, e));
    EXPECT_EQ(kb->latestIdentity(a), c.identity);
    std::string err;
    // With E open the fork at C is decided, and the walk goes A, B, C, E. With Anna open it
    // stopped at C.
    ASSERT_TRUE(kb->setIdentity(e, err)) << err;
    EXPECT_EQ(kb->latestIdentity(a), e.identity);

    // A blocked successor is not followed; neither is one whose signature fails.
    KbSetBlockedIdentities({d.identity});
    // Anna is opened again so that E can no longer win by being the open identity. It is now
    // chosen because blocking D leaves a single successor.
    ASSERT_TRUE(kb->setIdentity(anna, err)) << err;
    EXPECT_EQ(kb->latestIdentity(a), e.identity);
    KnowledgeBaseTestAccess::exec(
        *kb, ("UPDATE identity_successions SET signature_new = zeroblob(64) WHERE new_identity = '" + e.identity + "'")
                 .c_str());
    KbSetBlockedIdentities({});
    EXPECT_NE(kb->verifyRecord("succ", QueryText(TestDb(*kb),
                                                 "SELECT record_uuid FROM identity_successions WHERE "
                                                 "new_identity = '" +
                                                     e.identity + "'"))
                  .state,
              KbSignatureInfo::Valid);
    // D is no longer blocked and E's signature fails, so again one successor of C remains, this
    // time D.
    EXPECT_EQ(kb->latestIdentity(a), d.identity);
}

TEST_F(IdentitiesTest, LatestIdentityStopsInACycle) {
    Identity b = TestIdentity("B");
    Publish(*kb, b);
    Store(*kb, Succession(anna, b));
    Store(*kb, Succession(b, anna));
    // The walk stops before it would return to an identity it has already visited: from A it ends
    // at B, from B at A. Without that rule it would not end.
    EXPECT_EQ(kb->latestIdentity(anna.identity), b.identity);
    EXPECT_EQ(kb->latestIdentity(b.identity), anna.identity);
}

TEST_F(IdentitiesTest, SuccessionsAreStoredOnceAndOnlyBetweenKnownIdentities) {
    Identity b = TestIdentity("B"), stranger = TestIdentity("Fremd");
    Publish(*kb, b);
    Identity carrier = b;
    // Only the first can be stored: the stranger has no profile in this file, and it takes part in
    // the other two, once as the old and once as the new identity.
    carrier.successions = {Succession(anna, b), Succession(stranger, b), Succession(b, stranger)};
    Transaction t(TestDb(*kb));
    KnowledgeBaseTestAccess::insertSuccessions(*kb, carrier);
    // The second call must find the record already there and write neither a row nor a log entry.
    KnowledgeBaseTestAccess::insertSuccessions(*kb, carrier);
    t.commit();
    EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT old_identity FROM identity_successions"),
              std::vector<std::string>{anna.identity});
    EXPECT_EQ(Count("log WHERE kind = 'succ'"), 1);
    EXPECT_EQ(kb->verifyRecord("succ", carrier.successions[0].record).state, KbSignatureInfo::Valid);
}

TEST_F(IdentitiesTest, SwitchIdentityMovesMarksAndKeysToTheNewIdentity) {
    std::string err;
    const std::string document = "11111111-2222-4333-8444-555555555555";
    ASSERT_TRUE(kb->setFavorite(document, true, err)) << err;
    Identity bert = TestIdentity("Bert");
    KnowledgeBase::SwitchReport report;

    // A locked identity is refused before anything changes, so the file stays open under Anna.
    EXPECT_FALSE(kb->switchIdentity(Locked(bert), Succession(anna, bert), report, err));
    EXPECT_EQ(err, "Die neue ID ist nicht entsperrt");
    EXPECT_EQ(kb->identity.identity, anna.identity);

    ASSERT_TRUE(kb->switchIdentity(bert, Succession(anna, bert), report, err)) << err;
    EXPECT_EQ(kb->identity.identity, bert.identity);
    EXPECT_EQ(report.resealed, 0);
    EXPECT_EQ(Count("identity_successions"), 1);
    EXPECT_EQ(
        QueryInt(TestDb(*kb), "SELECT count(*) FROM encryption_keys WHERE identity_uuid = '" + bert.identity + "'"), 1);
    // Anna's favourite still counts for Bert; and keys go to the successor.
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT favorite FROM local_state WHERE document_uuid = '" + document + "'"), 1);
    // Anna's key was published too, but she has a successor, so only Bert's is handed out.
    const std::vector<KbEncryptionKey> keys = kb->encryptionKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].identity, bert.identity);

    // A succession that does not go from the old to the new identity is not stored.
    Identity carla = TestIdentity("Carla");
    // Bert is open now, so a succession from Anna to Carla does not fit. The switch itself still
    // succeeds; only the record is left out, and the count stays at 1.
    ASSERT_TRUE(kb->switchIdentity(carla, Succession(anna, carla), report, err)) << err;
    EXPECT_EQ(Count("identity_successions"), 1);

    // The same identity again is a plain setIdentity.
    ASSERT_TRUE(kb->switchIdentity(carla, IdentitySuccession(), report, err)) << err;
    EXPECT_EQ(Count("identity_profiles WHERE identity_uuid = '" + carla.identity + "'"), 1);

    // Here the open identity is the locked one. Bert is unlocked, yet the switch is refused
    // because this connection cannot write.
    auto readOnly = OpenKb(dir.file("i.kb"), Locked(carla));
    EXPECT_FALSE(readOnly->switchIdentity(bert, IdentitySuccession(), report, err));
    EXPECT_EQ(err, "Nur lesbar: die ID ist gesperrt");
}

TEST_F(IdentitiesTest, SwitchIdentityRekeysAnEncryptedFile) {
    // Database keys are kept for the whole process; any left from earlier tests are dropped here.
    DbKeysClear();
    Identity owner = ProtectedIdentity("Owner");
    Identity next = ProtectedIdentity("Next");
    const std::string path = dir.file("e.kb");
    auto encrypted = CreateKb(path, owner, "E", true);
    KnowledgeBase::SwitchReport report;
    std::string err;
    ASSERT_TRUE(encrypted->switchIdentity(next, Succession(owner, next), report, err)) << err;
    // The file is closed and the remembered keys are dropped before opening it again. Otherwise a
    // remembered key could open the file for the old owner and hide whether the switch changed the
    // access.
    encrypted.reset();
    DbKeysClear();
    EXPECT_FALSE(KnowledgeBase::open(path, owner, err));
    EXPECT_TRUE(OpenKb(path, next));
    DbKeysClear();
}

TEST_F(IdentitiesTest, AdoptPredecessorsOnlyForTheOpenIdentity) {
    Identity bert = TestIdentity("Bert");
    KnowledgeBase::SwitchReport report;
    std::string err;
    EXPECT_FALSE(kb->adoptPredecessors(bert, report, err));
    EXPECT_EQ(err, "Die Datenbank ist mit einer anderen ID geöffnet");

    // The identity's successions between identities known here are stored.
    Identity old = TestIdentity("Alt");
    Publish(*kb, old);
    Identity renewed = anna;
    // The open identity is the new side here: it brings along the record of the identity it
    // replaced, whose profile was published above so that both sides are known.
    renewed.successions = {Succession(old, anna)};
    ASSERT_TRUE(kb->adoptPredecessors(renewed, report, err)) << err;
    EXPECT_EQ(Count("identity_successions"), 1);
    EXPECT_TRUE(KnowledgeBaseTestAccess::predecessors(*kb).empty());
    EXPECT_EQ(kb->latestIdentity(old.identity), anna.identity);
}

TEST_F(IdentitiesTest, RejectionsOfUnblockedIdentitiesAreForgotten) {
    const std::string blocked = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string lifted = "aaaaaaaa-0000-4000-8000-000000000002";
    // The blocked identity is named only inside the reason text, so that wording decides which
    // rows can be matched to a block.
    KnowledgeBaseTestAccess::exec(
        *kb, ("INSERT INTO rejected_records VALUES ('rev', 'r1', 'ID auf diesem Rechner gesperrt: " + blocked +
              "', 't'), ('rev', 'r2', 'ID auf diesem Rechner gesperrt: " + lifted +
              "', 't'), ('rev', 'r3', 'Vorgänger abgelehnt', 't'), ('rev', 'r4', 'Signatur ungültig', 't');"
              "INSERT INTO replication_partners (replica_uuid, path, cursor_seq, cursor_record) "
              "VALUES ('p', '/p.kb', 42, 'rev:x');")
                 .c_str());
    KbSetBlockedIdentities({blocked});
    kb->forgetLiftedBlocks();
    // r2 goes because its identity is no longer blocked. r3 goes too, as the rejected predecessor
    // may have been one of those now forgotten. r1 is still blocked, and the invalid signature of
    // r4 has nothing to do with blocks.
    EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT record_uuid FROM rejected_records ORDER BY record_uuid"),
              (std::vector<std::string>{"r1", "r4"}));
    // The cursor goes from 42 back to 0 so that the partner's records are read from the start.
    // Otherwise forgotten records before position 42 would not be looked at again.
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT cursor_seq FROM replication_partners"), 0);
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT cursor_record IS NULL FROM replication_partners"), 1);

    // Nothing lifted: nothing changes, cursors included.
    KnowledgeBaseTestAccess::exec(*kb, "UPDATE replication_partners SET cursor_seq = 7");
    kb->forgetLiftedBlocks();
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT cursor_seq FROM replication_partners"), 7);

    KbSetBlockedIdentities({});
    kb->forgetLiftedBlocks();
    EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT record_uuid FROM rejected_records"), std::vector<std::string>{"r4"});
}

TEST_F(IdentitiesTest, NetReplicationAndReplicaUuid) {
    std::string err;
    EXPECT_FALSE(kb->netReplication());
    ASSERT_TRUE(kb->setNetReplication(true, err)) << err;
    EXPECT_TRUE(kb->netReplication());
    ASSERT_TRUE(kb->setNetReplication(false, err)) << err;
    EXPECT_FALSE(kb->netReplication());
    // Switching off overwrites the one row with "0" instead of deleting it.
    EXPECT_EQ(QueryColumn(TestDb(*kb), "SELECT value FROM local_settings WHERE key = 'net_replication'"),
              std::vector<std::string>{"0"});

    const std::string before = kb->replicaUuid;
    ASSERT_TRUE(kb->renewReplicaUuid(err)) << err;
    EXPECT_NE(kb->replicaUuid, before);
    // The open object and the file must agree on the new uuid.
    EXPECT_EQ(QueryText(TestDb(*kb), "SELECT value FROM metadata WHERE key = 'replica_uuid'"), kb->replicaUuid);
}

}  // namespace
