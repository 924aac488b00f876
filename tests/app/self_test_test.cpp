// The library self-test: it passes with the libraries of this build, and each
// check reports its own failure line.
#include "app/self_test.h"
#include "app/self_test_internal.h"

#include "core/identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the library self-test as a whole, then calls its single checks with good and with altered
// input. Constants from the internal header serve as the good case; changed setups, digests and
// key vectors are the bad ones. A check returns a bool and puts its reason into the error string,
// so the tests compare both. The password check works on the Identity that the Ed25519 check
// fills, so the two must run in that order.
TEST(LibrarySelfTest, PassesWithTheLinkedLibraries) {
    std::string error = "left over";
    EXPECT_TRUE(LibrarySelfTest(error)) << error;
}

TEST(LibrarySelfTest, SqliteChecksReportWhatFailed) {
    struct Case {
        const char* what;
        const char* setup;
        const char* query;
        bool ok;
        const char* error;
    };
    // A failing setup passes on SQLite's own message, while trouble with the query ends in one
    // fixed text, whether it does not prepare, yields no row or counts wrongly. A count of 2 fails
    // just as a count of 0 does.
    const Case cases[] = {
        {"the program's own texts", kSelfTestSqliteSetup, kSelfTestSqliteQuery, true, ""},
        {"module missing", "CREATE VIRTUAL TABLE t USING fts9(a);", kSelfTestSqliteQuery, false,
         "SQLite/FTS5: no such module: fts9"},
        {"setup fails after a good statement", "CREATE TABLE a(x); INSERT INTO nowhere VALUES (1);",
         kSelfTestSqliteQuery, false, "SQLite/FTS5: no such table: nowhere"},
        {"the word is not found", kSelfTestSqliteSetup, "SELECT count(*) FROM t WHERE t MATCH 'wiki'", false,
         "SQLite/FTS5: Suche findet das Dokument nicht"},
        {"the query does not prepare", kSelfTestSqliteSetup, "SELECT count(*) FROM nowhere", false,
         "SQLite/FTS5: Suche findet das Dokument nicht"},
        {"the query yields no row", kSelfTestSqliteSetup, "SELECT 1 FROM t WHERE 0", false,
         "SQLite/FTS5: Suche findet das Dokument nicht"},
        {"two documents match",
         "CREATE VIRTUAL TABLE t USING fts5(b); INSERT INTO t VALUES ('knowledge'), ('Knowledge');",
         kSelfTestSqliteQuery, false, "SQLite/FTS5: Suche findet das Dokument nicht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(SelfTestSqlite(c.setup, c.query, error), c.ok);
        EXPECT_EQ(error, c.error);
    }
}

TEST(LibrarySelfTest, Sha256ComparesTheDigest) {
    std::string error;
    EXPECT_TRUE(SelfTestSha256("", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", error));
    EXPECT_FALSE(SelfTestSha256("abd", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", error));
    EXPECT_EQ(error, "OpenSSL: SHA-256 liefert einen falschen Wert");
}

TEST(LibrarySelfTest, Ed25519ChecksCompareWithTheKnownAnswer) {
    // Each copy differs from the good vector in one place, so a failing row points at that part.
    // The table below holds references to the copies, which must therefore live as long as it
    // does.
    SelfTestEd25519Vector wrongKey = kSelfTestEd25519;
    wrongKey.publicKeyBase64[0] = 'A';
    SelfTestEd25519Vector wrongSignature = kSelfTestEd25519;
    wrongSignature.signaturePrefix[7] = 'h';
    SelfTestEd25519Vector shortKey = kSelfTestEd25519;
    shortKey.privateKey.pop_back();
    struct Case {
        const char* what;
        const SelfTestEd25519Vector& vector;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"the published vector", kSelfTestEd25519, true, ""},
        {"another public key", wrongKey, false, "OpenSSL: Ed25519 "},
        {"another signature", wrongSignature, false, "OpenSSL: Ed25519 "},
        {"unusable private key", shortKey, false, "OpenSSL: Ed25519 ungültiger privater Schlüssel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Identity identity;
        std::string error;
        EXPECT_EQ(SelfTestEd25519(c.vector, identity, error), c.ok);
        EXPECT_EQ(error, c.error);
    }
}

TEST(LibrarySelfTest, PasswordCheckProtectsTheProbeOrSaysWhyNot) {
    Identity identity;
    std::string error;
    ASSERT_TRUE(SelfTestEd25519(kSelfTestEd25519, identity, error)) << error;
    // Copied before the password check works on the original, so the second call starts from what
    // the Ed25519 check delivered.
    Identity locked = identity;
    EXPECT_TRUE(SelfTestPasswordProtection(identity, error)) << error;
    EXPECT_EQ(identity.protection, 1);
    // A wiped identity counts as locked, and the check reports that reason behind its own prefix.
    locked.wipe();
    EXPECT_FALSE(SelfTestPasswordProtection(locked, error));
    EXPECT_EQ(error, "OpenSSL: Argon2id/AES-GCM ID ist gesperrt");
}

}  // namespace
