// Known-answer checks of the libraries the program stands on, and their versions.
#include "app/self_test.h"

#include "app/self_test_internal.h"
#include "core/catch_reason.h"
#include "core/identity.h"
#include "core/sha256.h"
#include "core/uuid.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <exception>
#include <memory>

// Puts small jobs through SQLite, the JSON library and OpenSSL and compares the results with fixed
// answers. LibrarySelfTest chains the checks; each reports through its return value and sets the
// error text when it fails. The checks are independent except for the last two: the identity that
// the Ed25519 check builds is the one the password check then protects. LibraryVersions stands
// apart and needs no check to have run.
const char* const kSelfTestSqliteSetup =
    "CREATE VIRTUAL TABLE t USING fts5(title, body);"
    "INSERT INTO t VALUES ('Grüße', 'Wissen über Knowledge Bases');";
// Lower case on purpose: the index must fold case to find "Knowledge".
const char* const kSelfTestSqliteQuery = "SELECT count(*) FROM t WHERE t MATCH 'knowledge'";

// Test 1 of RFC 8032, section 7.1 (the empty message).
const SelfTestEd25519Vector kSelfTestEd25519 = {
    std::string("\x9d\x61\xb1\x9d\xef\xfd\x5a\x60\xba\x84\x4a\xf4\x92\xec\x2c\xc4"
                "\x44\x49\xc5\x69\x7b\x32\x69\x19\x70\x3b\xac\x03\x1c\xae\x7f\x60",
                32),
    "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
    "5VZDAMNg",
};

namespace {

// sqlite3_close refuses to close a connection that still has unfinalized statements, so a
// statement's owner must go out of scope before the owner of its database.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
// The message text of sqlite3_exec comes from SQLite's own allocator; plain delete or free would
// be the wrong release.
struct SqliteMessageFree {
    void operator()(char* message) const { sqlite3_free(message); }
};

}  // namespace

bool SelfTestSqlite(const char* setupSql, const char* querySql, std::string& error) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open(":memory:", &raw);
    std::unique_ptr<sqlite3, DbCloser> db(raw);  // closed also when the open failed
    if (rc != SQLITE_OK) {
        error = "SQLite: Datenbank im Speicher nicht geöffnet";
        return false;
    }
    char* rawMessage = nullptr;
    // Runs the statements of setupSql in turn and stops at the first error. In a library built
    // without FTS5 the CREATE VIRTUAL TABLE already fails, and SQLite's message then ends up in
    // the error text.
    rc = sqlite3_exec(db.get(), setupSql, nullptr, nullptr, &rawMessage);
    // Takes ownership before rc is looked at, so the message is released on both paths. It is null
    // on success, and the error branch allows for null as well.
    std::unique_ptr<char, SqliteMessageFree> message(rawMessage);
    if (rc != SQLITE_OK) {
        error = std::string("SQLite/FTS5: ") + (message ? message.get() : "unbekannter Fehler");
        return false;
    }
    sqlite3_stmt* rawStmt = nullptr;
    bool found = false;
    // A query that cannot be prepared leaves found false and so gives the same error line as a
    // search without a hit.
    if (sqlite3_prepare_v2(db.get(), querySql, -1, &rawStmt, nullptr) == SQLITE_OK) {
        std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt(rawStmt);
        // A count query yields a row even when nothing matches, so the value decides: the single
        // document of the fixed setup gives 1, a missed match gives 0 and fails.
        found = sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_int64(stmt.get(), 0) == 1;
    }
    if (!found) {
        error = "SQLite/FTS5: Suche findet das Dokument nicht";
        return false;
    }
    return true;
}

bool SelfTestJson(std::string& error) {
    // The JSON library's exceptions derive from std::exception.
    return CatchReason(error, "JSON: ", [&] {
        nlohmann::json object;
        object["format"] = "kbd";
        object["version"] = 1;
        object["title"] = "Grüße";
        // Goes through text and back, so both the writer and the parser must keep the umlauts and
        // the integer.
        nlohmann::json back = nlohmann::json::parse(object.dump());
        const nlohmann::json& title = back.at("title");
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string. A missing key makes at() throw, which takes the way through CatchReason instead
        // of this error line.
        if (!title.is_string() || title.get<std::string>() != "Grüße" || back.at("version").get<int>() != 1) {
            error = "JSON: Rundreise liefert andere Werte";
            return false;
        }
        return true;
    });
}

bool SelfTestSha256(const std::string& input, const std::string& expectedHex, std::string& error) {
    // Compared as text, so expectedHex must have the letter case that Sha256::hex produces.
    if (Sha256::hex(input) != expectedHex) {
        error = "OpenSSL: SHA-256 liefert einen falschen Wert";
        return false;
    }
    return true;
}

bool SelfTestUuids(std::string& error) {
    Uuid first = Uuid::generate();
    Uuid second = Uuid::generate();
    // Equal values reveal a random source that repeats itself. The version sits in the upper four
    // bits of byte 6: 0x4A >> 4 is 4 and passes, 0x1A >> 4 is 1 and fails.
    if (first == second || (first.bytes[6] >> 4) != 4) {
        error = "OpenSSL: UUIDs nicht zufällig";
        return false;
    }
    return true;
}

bool SelfTestEd25519(const SelfTestEd25519Vector& vector, Identity& identity, std::string& error) {
    const std::string prefix = "OpenSSL: Ed25519 ";
    std::string reason;
    if (!Identity::fromPrivateKey("Probe", vector.privateKey, identity, reason)) {
        error = prefix + reason;
        return false;
    }
    // Checked before signing, so a wrong derivation of the public key is caught on its own.
    if (Identity::base64Encode(identity.public_key) != vector.publicKeyBase64) {
        error = prefix;
        return false;
    }
    // The fixed vector holds 8 Base64 characters of 6 bits each, so the comparison covers the
    // first 48 bits, or 6 bytes, of the signature. Verifying then takes in the whole of it. The
    // message signed and the one verified must both be the one the vector was made for.
    std::string signature;
    if (!identity.sign("", signature, reason)) {
        error = prefix + reason;
        return false;
    }
    // Ed25519 signatures are deterministic: a different nonce derivation
    // shows in the first characters already.
    if (Identity::base64Encode(signature).compare(0, vector.signaturePrefix.size(), vector.signaturePrefix) != 0 ||
        !Identity::verify(identity.public_key, "", signature)) {
        error = prefix;
        return false;
    }
    return true;
}

bool SelfTestPasswordProtection(Identity& identity, std::string& error) {
    // Argon2id's time and memory grow with these costs. The check runs at program start, so higher
    // values would delay every mode.
    IdentityKdf smallest;
    smallest.memcost = 64;
    smallest.iterations = 1;
    smallest.lanes = 1;
    std::string reason;
    if (!identity.setPassword("lomp", reason, smallest)) {
        error = "OpenSSL: Argon2id/AES-GCM " + reason;
        return false;
    }
    return true;
}

// The SQLite check works with return codes and stands outside CatchReason, and the JSON check
// brings its own. The OpenSSL checks share one, because making UUIDs may throw.
bool LibrarySelfTest(std::string& error) {
    if (!SelfTestSqlite(kSelfTestSqliteSetup, kSelfTestSqliteQuery, error)) return false;
    if (!SelfTestJson(error)) return false;
    return CatchReason(error, "OpenSSL: ", [&] {
        // The published example digest of the SHA-256 standard.
        if (!SelfTestSha256("abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", error))
            return false;
        if (!SelfTestUuids(error)) return false;
        // Thrown away at the end; its destructor wipes the private key.
        Identity probe;
        // Must come before the password check: probe has no key until this call fills it.
        if (!SelfTestEd25519(kSelfTestEd25519, probe, error)) return false;
        return SelfTestPasswordProtection(probe, error);
    });
}

std::string LibraryVersions() {
    std::string text = "SQLite ";
    text += sqlite3_libversion();
    text += " (";
    // Exported by SQLite3 Multiple Ciphers and not by plain SQLite, so the program links only
    // against a build that has this extension.
    text += sqlite3mc_version();
    text += "), JSON ";
    // These numbers are macros fixed when the program is compiled, as the JSON library is headers
    // only. The SQLite and OpenSSL texts are asked for at run time and can change with a shared
    // library.
    text += std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." + std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
            std::to_string(NLOHMANN_JSON_VERSION_PATCH);
    text += ", ";
    text += OpenSSL_version(OPENSSL_VERSION);
    return text;
}
