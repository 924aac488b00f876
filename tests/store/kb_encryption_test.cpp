// Whole-file encryption: the remembered keys, encrypted creation and opening
// with the right and the wrong identity, switching encryption on and off,
// re-keying, and the two kinds of copies.
#include "tests/store/kb_fixture.h"

#include "core/files.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"
#include "tests/support/kb_consistency.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The length is given because the header of a plain SQLite file ends in a zero byte. Built from
// the literal alone, the string would stop before it and hold 15 bytes, and no comparison with the
// first 16 bytes of a file could match.
const std::string kPlainHeader("SQLite format 3\0", 16);

// Tries the file the way a program without a key would. The query is the real test: SQLite doesn't
// read the file's content when opening it, so a missing key first shows when a table is read.
bool PlainConnectionReads(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int rc = sqlite3_exec(db, "SELECT count(*) FROM metadata", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return rc == SQLITE_OK;
}

// Looks for the companions SQLite keeps next to a database as well: the write-ahead log, its
// shared memory and the rollback journal. A failed copy that cleaned up just the main file would
// still be noticed.
bool AnyFileAt(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (Utf8FileExists(path + suffix)) return true;
    }
    return false;
}

// Puts the outcome into one string, so a test can compare it with the expected message or with
// "opened". The knowledge base is closed again on return, but a successful opening has a lasting
// effect: the key of an encrypted file stays among the remembered ones until DbKeysClear.
std::string OpenError(const std::string& path, const Identity& identity) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    return kb ? std::string("opened") : err;
}

// The remembered keys belong to the process and not to a knowledge base. They are cleared before
// and after each test, or a key left by one test would open files in the next that ought to stay
// shut. Both identities have a password, which encrypting requires.
class EncryptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        DbKeysClear();
        anna = ProtectedIdentity("Anna");
        bert = ProtectedIdentity("Bert");
    }
    void TearDown() override { DbKeysClear(); }
    TempDir dir;
    Identity anna;
    Identity bert;
};

TEST_F(EncryptionTest, RememberedKeysAreUniqueMostRecentFirst) {
    DbKeysAdd("a");
    DbKeysAdd("b");
    DbKeysAdd("");
    // The empty key was added last and must leave no trace. Adding "a" again then moves it to the
    // front instead of listing it twice, so {"b", "a"} becomes {"a", "b"}.
    EXPECT_EQ(DbKeysAll(), (std::vector<std::string>{"b", "a"}));
    DbKeysAdd("a");
    EXPECT_EQ(DbKeysAll(), (std::vector<std::string>{"a", "b"}));
    DbKeysClear();
    EXPECT_TRUE(DbKeysAll().empty());
}

TEST_F(EncryptionTest, EncryptedFileOpensOnlyWithItsKey) {
    const std::string path = dir.file("geheim.kb");
    {
        auto kb = CreateKb(path, anna, "Geheimprojekt", true);
        ASSERT_TRUE(kb);
        EXPECT_TRUE(kb->encrypted);
        EXPECT_EQ(KnowledgeBaseTestAccess::databaseKey(*kb).size(), 32u);
    }
    EXPECT_TRUE(KnowledgeBase::isEncryptedFile(path));
    EXPECT_NE(ReadFileBytes(path).substr(0, 16), kPlainHeader);
    // The name was stored in the knowledge base, so finding it in the raw bytes would mean that
    // content had reached the file in the clear.
    EXPECT_EQ(ReadFileBytes(path).find("Geheimprojekt"), std::string::npos);
    EXPECT_FALSE(PlainConnectionReads(path));

    const std::string noKeyFits =
        "Verschlüsselte Datenbank, mit dieser ID nicht zu öffnen (mit einer anderen ID "
        "verschlüsselt oder keine Knowledge Base): " +
        path;
    const std::string unlockFirst = "Verschlüsselte Datenbank: zum Öffnen die ID entsperren: " + path;
    // Creating the file has remembered its key. Without clearing, the attempts below would succeed
    // whatever identity they bring.
    DbKeysClear();
    // The two messages tell the user different things. An unlocked identity has a key to offer,
    // and it doesn't fit; a locked or empty one has none to try, so the advice is to unlock first.
    EXPECT_EQ(OpenError(path, bert), noKeyFits);
    EXPECT_EQ(OpenError(path, Locked(anna)), unlockFirst);
    EXPECT_EQ(OpenError(path, Identity()), unlockFirst);
    KnowledgeBase::Probe probe;
    std::string err;
    EXPECT_FALSE(KnowledgeBase::probe(path, probe, err));
    EXPECT_EQ(err, unlockFirst);
    // The probe fails, yet it still reports that the file is encrypted. A caller can use this
    // field even when the call returns false.
    EXPECT_TRUE(probe.encrypted);

    {
        auto kb = OpenKb(path, anna);
        ASSERT_TRUE(kb);
        EXPECT_TRUE(kb->encrypted);
        EXPECT_EQ(kb->name, "Geheimprojekt");
    }
    // Opening remembered the key: now even without an unlocked identity.
    EXPECT_EQ(OpenError(path, Locked(anna)), "opened");
    ASSERT_TRUE(KnowledgeBase::probe(path, probe, err)) << err;
    EXPECT_EQ(probe.name, "Geheimprojekt");
    EXPECT_TRUE(probe.encrypted);
}

TEST_F(EncryptionTest, ForeignBytesCountAsEncrypted) {
    const std::string path = dir.file("text.kb");
    // Text without the SQLite header can't be told apart from an encrypted database, since that
    // has no readable header either. This is why the message for a key that doesn't fit mentions
    // both possibilities.
    WriteFileBytes(path, "Das ist keine Datenbank, nur Text.\n");
    EXPECT_TRUE(KnowledgeBase::isEncryptedFile(path));
    EXPECT_EQ(OpenError(path, Locked(anna)), "Verschlüsselte Datenbank: zum Öffnen die ID entsperren: " + path);
    EXPECT_EQ(OpenError(path, anna),
              "Verschlüsselte Datenbank, mit dieser ID nicht zu öffnen (mit einer anderen ID verschlüsselt oder keine "
              "Knowledge Base): " +
                  path);
    // Four bytes are too few to hold the header, so such a file doesn't count as encrypted, and
    // neither does one that doesn't exist.
    WriteFileBytes(path, "kurz");
    EXPECT_FALSE(KnowledgeBase::isEncryptedFile(path));
    EXPECT_FALSE(KnowledgeBase::isEncryptedFile(dir.file("fehlt.kb")));
}

TEST_F(EncryptionTest, SwitchingEncryptionOnAndOff) {
    const std::string path = dir.file("wechsel.kb");
    auto kb = CreateKb(path, anna, "Wechsel");
    ASSERT_TRUE(kb);
    std::string err;
    ASSERT_TRUE(kb->setEncrypted(true, err)) << err;
    EXPECT_TRUE(kb->encrypted);
    // Switching replaces the file by a re-keyed copy, so the journal mode has to be in force again
    // on the connection to the new file.
    EXPECT_EQ(QueryText(TestDb(*kb), "PRAGMA journal_mode"), "wal");
    std::string name;
    // A write after the switch, through the same instance. The name is read back after reopening,
    // which shows that the write went into the new file and not into the one it replaced.
    ASSERT_TRUE(kb->setName("Verschlüsselt", err)) << err;
    kb.reset();
    EXPECT_NE(ReadFileBytes(path).substr(0, 16), kPlainHeader);
    EXPECT_FALSE(PlainConnectionReads(path));
    DbKeysClear();
    EXPECT_NE(OpenError(path, bert), "opened");

    kb = OpenKb(path, anna);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->name, "Verschlüsselt");
    ASSERT_TRUE(kb->setEncrypted(false, err)) << err;
    EXPECT_FALSE(kb->encrypted);
    // After decrypting, the instance must not hold on to the old key, since the file it now works
    // on has none.
    EXPECT_TRUE(KnowledgeBaseTestAccess::databaseKey(*kb).empty());
    kb.reset();
    EXPECT_EQ(ReadFileBytes(path).substr(0, 16), kPlainHeader);
    EXPECT_TRUE(PlainConnectionReads(path));
}

// A knowledge base opened through a symbolic link: the file it names is
// encrypted, the link stays, and no clear copy remains anywhere.
TEST_F(EncryptionTest, SwitchingThroughALinkReplacesTheFileItNames) {
    const std::string real = dir.file("echt.kb");
    const std::string link = dir.file("verweis.kb");
    // The instance is a temporary and closes at the end of this statement, so the file is complete
    // and free before the link to it is made.
    ASSERT_TRUE(CreateKb(real, anna, "Verweis"));
    std::filesystem::create_symlink(real, link);
    auto kb = OpenKb(link, anna);
    ASSERT_TRUE(kb);
    std::string err;
    ASSERT_TRUE(kb->setEncrypted(true, err)) << err;
    // Written after the switch while the file is open through the link. Opening the real path
    // below and finding this name shows that the connection followed the file and that link and
    // target haven't become two databases.
    ASSERT_TRUE(kb->setName("Verschlüsselt", err)) << err;
    kb.reset();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFileBytes(real).substr(0, 16), kPlainHeader);
    EXPECT_FALSE(PlainConnectionReads(real));
    kb = OpenKb(real, anna);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->name, "Verschlüsselt");
}

TEST_F(EncryptionTest, SwitchingRefusalsAndNoOps) {
    Identity open = TestIdentity("Ohne Passwort");
    auto plain = CreateKb(dir.file("p.kb"), open);
    std::string err;
    EXPECT_FALSE(plain->setEncrypted(true, err));
    EXPECT_EQ(err, "Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)");
    // Asking for the state the file already has succeeds without a key or password. The same
    // identity was just refused for encrypting.
    EXPECT_TRUE(plain->setEncrypted(false, err));
    EXPECT_TRUE(plain->rekey(Locked(open), err));  // a plain file is left alone
    plain.reset();

    CreateKb(dir.file("e.kb"), anna, "E", true).reset();
    // Opening with the locked identity works because creating the file has left its key among the
    // remembered ones. This gives an instance that can read an encrypted file but has no unlocked
    // identity for changing it.
    auto locked = OpenKb(dir.file("e.kb"), Locked(anna));
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->setEncrypted(true, err));  // already so: nothing to do
    EXPECT_FALSE(locked->setEncrypted(false, err));
    EXPECT_EQ(err, "Nur lesbar: dazu die ID entsperren");
    // Bert is locked, so his key can't be had, and the call must stop before touching the file.
    // The check below confirms that the knowledge base is still encrypted.
    EXPECT_FALSE(locked->rekey(Locked(bert), err));
    EXPECT_EQ(err, "Schlüssel der neuen ID nicht verfügbar");
    EXPECT_TRUE(locked->encrypted);
}

TEST_F(EncryptionTest, RekeyMovesTheFileToAnotherIdentity) {
    const std::string path = dir.file("r.kb");
    auto kb = CreateKb(path, anna, "R", true);
    std::string err;
    ASSERT_TRUE(kb->rekey(bert, err)) << err;
    // The key is asked of the identity a second time and must come out the same as the one now in
    // use. If it didn't, Bert could not open the file again once the remembered keys are gone.
    std::string bertKey;
    ASSERT_TRUE(bert.databaseKey(bertKey));
    EXPECT_EQ(KnowledgeBaseTestAccess::databaseKey(*kb), bertKey);
    // Re-keying also remembers the new key, at the front of the list where the most recent one
    // belongs.
    EXPECT_EQ(DbKeysAll().front(), bertKey);
    kb.reset();
    DbKeysClear();
    EXPECT_NE(OpenError(path, anna), "opened");
    EXPECT_EQ(OpenError(path, bert), "opened");
}

TEST_F(EncryptionTest, FileCopyIsAFurtherReplicaWithTheSameKey) {
    const std::string source = dir.file("quelle.kb");
    auto kb = CreateKb(source, anna, "Quelle", true);
    KbPartner partner;
    partner.replicaUuid = "3e6b4b0c-9d77-4c35-9d9a-2f6f8e0f1a11";
    partner.path = "/anderswo.kb";
    // The partner is there to be lost: a copy must not take over the exchange partners of its
    // source, and without an entry the check for an empty list would prove nothing.
    KnowledgeBaseTestAccess::writePartner(*kb, partner);
    const std::string databaseUuid = kb->databaseUuid;
    const std::string replicaUuid = kb->replicaUuid;
    kb.reset();

    std::string err;
    const std::string target = dir.file("kopie.kb");
    // copyFile is given no identity. It can open the encrypted source because the key is still
    // remembered from creating it; at the end of the test the same call fails once the keys are
    // cleared.
    ASSERT_TRUE(KnowledgeBase::copyFile(source, target, err)) << err;
    EXPECT_NE(ReadFileBytes(target).substr(0, 16), kPlainHeader);
    DbKeysClear();
    auto copy = OpenKb(target, anna);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->encrypted);
    // Same database, different replica: the copy stays a further replica of the same knowledge
    // base, but needs an id of its own so that the two files can be told apart.
    EXPECT_EQ(copy->databaseUuid, databaseUuid);
    EXPECT_NE(copy->replicaUuid, replicaUuid);
    EXPECT_TRUE(copy->partners().empty());
    EXPECT_EQ(copy->name, "Quelle");
    copy.reset();

    // An existing target is never touched.
    WriteFileBytes(dir.file("belegt.kb"), "meins");
    EXPECT_FALSE(KnowledgeBase::copyFile(source, dir.file("belegt.kb"), err));
    EXPECT_EQ(err, "Datei gibt es schon: " + dir.file("belegt.kb"));
    EXPECT_EQ(ReadFileBytes(dir.file("belegt.kb")), "meins");

    // Without a remembered key an encrypted file of another identity cannot be copied.
    DbKeysClear();
    EXPECT_FALSE(KnowledgeBase::copyFile(source, dir.file("nein.kb"), err));
    EXPECT_EQ(err, "Verschlüsselte Datenbank: zum Öffnen die ID entsperren: " + source);
    EXPECT_FALSE(AnyFileAt(dir.file("nein.kb")));
}

TEST_F(EncryptionTest, CopyAsNewIsAnIndependentKnowledgeBaseOfTheCopyingIdentity) {
    // Bert's encrypted knowledge base, with records of his and one of Anna's.
    const std::string source = dir.file("bert.kb");
    std::string sourceDatabase;
    {
        auto kb = CreateKb(source, bert, "Berts Notizen", true);
        std::string err;
        ASSERT_TRUE(kb->setFavorite("11111111-2222-4333-8444-555555555555", true, err)) << err;
        // Enough records that the copy signs them anew on several threads.
        for (int i = 0; i < 300; ++i) {
            // 24 fixed characters and 12 digits make 36, and the array has one more for the
            // terminating zero. For i = 7 the last group is 000000000007, so each mark gets a
            // different uuid of the right shape.
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "22222222-2222-4333-8444-%012d", i);
            ASSERT_TRUE(kb->setFavorite(uuid, true, err)) << err;
        }
        // From here on the instance writes as Anna. The source thus holds marks of two identities,
        // and the copy has to come out right for both kinds.
        ASSERT_TRUE(kb->setIdentity(anna, err)) << err;
        ASSERT_TRUE(kb->setFavorite("11111111-2222-4333-8444-666666666666", true, err)) << err;
        sourceDatabase = kb->databaseUuid;
    }

    struct Case {
        KnowledgeBase::Encryption encryption;
        bool encrypted;
    };
    for (const Case& c : {Case{KnowledgeBase::Encryption::Keep, true}, Case{KnowledgeBase::Encryption::Plain, false},
                          Case{KnowledgeBase::Encryption::Encrypted, true}}) {
        DbKeysClear();
        // Bert's key is the one remembered here, which opens the source, while Anna is the one
        // copying. Clearing first keeps keys from earlier rounds out of it.
        KnowledgeBase::rememberKey(bert);
        const std::string target = dir.file("kopie" + std::to_string(static_cast<int>(c.encryption)) + ".kb");
        std::string err;
        ASSERT_TRUE(KnowledgeBase::copyAsNew(source, target, "Annas Kopie", anna, err, c.encryption)) << err;
        EXPECT_EQ(ReadFileBytes(target).substr(0, 16) != kPlainHeader, c.encrypted);

        // Cleared again before opening, so that Anna's own key has to open the encrypted copies. A
        // copy still under Bert's key would fail here instead of being opened by the remembered
        // one.
        DbKeysClear();
        auto copy = OpenKb(target, anna);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->encrypted, c.encrypted);
        EXPECT_NE(copy->databaseUuid, sourceDatabase);
        EXPECT_EQ(copy->name, "Annas Kopie");
        EXPECT_EQ(QueryColumn(TestDb(*copy), "SELECT identity_uuid FROM identity_profiles"),
                  std::vector<std::string>{anna.identity});
        EXPECT_EQ(QueryColumn(TestDb(*copy), "SELECT name FROM kb_names"), std::vector<std::string>{"Annas Kopie"});
        EXPECT_EQ(QueryColumn(TestDb(*copy), "SELECT DISTINCT identity_uuid FROM personal_marks"),
                  std::vector<std::string>{anna.identity});
        const std::vector<KbLogEntry> log = copy->logEntries(0);
        ASSERT_FALSE(log.empty());
        // The profile of the identity has to be the first entry of the log, ahead of the records
        // signed by that identity. The loop below then verifies each entry, which shows that the
        // copy carries valid signatures throughout.
        EXPECT_EQ(log.front().kind, "prof");
        for (const KbLogEntry& e : log)
            EXPECT_EQ(copy->verifyRecord(e.kind, e.recordUuid).state, KbSignatureInfo::Valid) << e.kind;
        if (c.encrypted) {
            copy.reset();
            DbKeysClear();
            EXPECT_NE(OpenError(target, bert), "opened");
        }
    }
}

// A file larger than the parts the copy writes back as it goes (32 MiB) is
// copied whole: every byte of its blobs is in the copy, in its place.
TEST_F(EncryptionTest, CopyAsNewOfAFileOfSeveralPartsHasEveryByte) {
    const std::string source = dir.file("gross.kb");
    std::vector<std::string> ids(3), blobs(3);
    {
        auto kb = CreateKb(source, anna, "Groß", false);
        ASSERT_TRUE(kb);
        std::string err;
        for (size_t b = 0; b < blobs.size(); ++b) {
            // 25 MiB each, 75 MiB together. The check on the file size below makes sure the source
            // is larger than 64 MiB, so more than two parts of 32 MiB are needed to copy it.
            blobs[b].resize(size_t{25} << 20);
            // The bytes depend on the position and on the blob, so the three blobs differ. At
            // position 1, blob 0 holds 131 >> 3 = 16, blob 1 holds 138 >> 3 = 17 and blob 2 holds
            // 145 >> 3 = 18.
            for (size_t at = 0; at < blobs[b].size(); ++at) blobs[b][at] = static_cast<char>((at * 131 + b * 7) >> 3);
            ASSERT_TRUE(kb->addBlob(blobs[b], ids[b], err)) << err;
        }
    }
    ASSERT_GT(Utf8FileSize(source), int64_t{64} << 20);
    const std::string target = dir.file("gross-kopie.kb");
    std::string err;
    ASSERT_TRUE(KnowledgeBase::copyAsNew(source, target, "Kopie", anna, err, KnowledgeBase::Encryption::Keep)) << err;
    auto copy = OpenKb(target, anna);
    ASSERT_TRUE(copy);
    for (size_t b = 0; b < blobs.size(); ++b) {
        std::string bytes;
        ASSERT_TRUE(copy->readBlob(ids[b], bytes, err)) << err;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both values on a failure, and
        // these are 25 MiB long.
        EXPECT_TRUE(bytes == blobs[b]) << "blob " << b;
    }
    EXPECT_TRUE(KbConsistencyProblems(*copy).empty());
}

// Each way a copy is made (the file's bytes, pages under another key, pages
// written anew into or out of the cipher) takes what another connection has
// just written and not yet written back from its log, and leaves the source
// as it was.
TEST_F(EncryptionTest, CopyAsNewTakesWhatAnotherConnectionHasJustWritten) {
    struct Case {
        const char* name;
        bool sourceEncrypted;
        KnowledgeBase::Encryption encryption;
        bool byBert;  // copied by another identity: another key
        bool encrypted;
    };
    const Case cases[] = {
        {"plain as it is", false, KnowledgeBase::Encryption::Keep, false, false},
        {"plain into the cipher", false, KnowledgeBase::Encryption::Encrypted, false, true},
        {"encrypted under the same key", true, KnowledgeBase::Encryption::Keep, false, true},
        {"encrypted under another key", true, KnowledgeBase::Encryption::Keep, true, true},
        {"encrypted out of the cipher", true, KnowledgeBase::Encryption::Plain, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbKeysClear();
        const std::string source = dir.file("quelle" + std::to_string(n) + ".kb");
        const std::string target = dir.file("kopie" + std::to_string(n++) + ".kb");
        auto writer = CreateKb(source, anna, "Quelle", c.sourceEncrypted);
        ASSERT_TRUE(writer);
        // Turns off the automatic writing back of the log, so the documents created next stay in
        // the -wal file as long as the writer is open. A copy that took the main file alone would
        // miss them.
        KnowledgeBaseTestAccess::exec(*writer, "PRAGMA wal_autocheckpoint = 0");
        std::string err;
        for (int i = 0; i < 20; ++i) {
            std::string uuid;
            ASSERT_TRUE(writer->createDocument(TextDocument("Eben " + std::to_string(i), "Text"), uuid, err)) << err;
        }
        // Confirms the setup: with an empty log, the case would pass without testing what it is
        // for.
        ASSERT_GT(Utf8FileSize(source + "-wal"), 0);
        const Identity& copier = c.byBert ? bert : anna;
        ASSERT_TRUE(KnowledgeBase::copyAsNew(source, target, "Kopie", copier, err, c.encryption)) << err;
        // The copy is built beside its target under the name with ".neu" and must be gone from
        // there at the end. No log may be left either, so the target is complete as a single file.
        EXPECT_FALSE(Utf8FileExists(target + ".neu"));
        EXPECT_FALSE(Utf8FileExists(target + "-wal"));

        DbKeysClear();
        auto copy = OpenKb(target, copier);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->encrypted, c.encrypted);
        EXPECT_NE(copy->databaseUuid, writer->databaseUuid);
        EXPECT_NE(copy->replicaUuid, writer->replicaUuid);
        EXPECT_EQ(copy->name, "Kopie");
        // The writer is still open and has not been closed in between, so the twenty documents can
        // have come into the copy by no other way than through its log.
        EXPECT_EQ(copy->documents(KnowledgeBase::View::All).size(), 20u);
        EXPECT_TRUE(KbConsistencyProblems(*copy).empty());
        EXPECT_EQ(writer->name, "Quelle");
        EXPECT_EQ(writer->documents(KnowledgeBase::View::All).size(), 20u);
        std::string uuid;
        // The source must not just look unchanged but still take writes through the connection
        // that was open during the copy.
        EXPECT_TRUE(writer->createDocument(TextDocument("Danach", "Text"), uuid, err)) << err;
    }
}

TEST_F(EncryptionTest, FailedCopyAsNewLeavesNothing) {
    const std::string source = dir.file("quelle.kb");
    {
        auto kb = CreateKb(source, anna, "Quelle");
        // The trigger stands in the source file and makes it fail when a name is deleted, which
        // copying under a new name has to do. The copy thus breaks off while it is being worked
        // on, and not at a check made beforehand.
        KnowledgeBaseTestAccess::exec(
            *kb, "CREATE TRIGGER keep_names BEFORE DELETE ON kb_names BEGIN SELECT RAISE(ABORT, 'kaputt'); END;");
    }
    const std::string target = dir.file("kopie.kb");
    std::string err;
    EXPECT_FALSE(KnowledgeBase::copyAsNew(source, target, "Kopie", anna, err));
    EXPECT_EQ(err, "SQLite: kaputt");
    EXPECT_FALSE(AnyFileAt(target));

    Identity open = TestIdentity("Ohne Passwort");
    // The trigger is still in the source, yet the messages from here on are about the password,
    // the lock and the name. These conditions are therefore checked before the step that would run
    // into it.
    EXPECT_FALSE(KnowledgeBase::copyAsNew(source, target, "Kopie", open, err, KnowledgeBase::Encryption::Encrypted));
    EXPECT_EQ(err, "Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)");
    EXPECT_FALSE(KnowledgeBase::copyAsNew(source, target, "Kopie", Locked(anna), err));
    EXPECT_EQ(err, "Nur lesbar: zum Kopieren die ID entsperren");
    EXPECT_FALSE(KnowledgeBase::copyAsNew(source, target, "", anna, err));
    EXPECT_EQ(err, "Name fehlt");
    EXPECT_FALSE(AnyFileAt(target));
}

}  // namespace
