// The identity file: exact format, round trips, locked loading, every refusal
// with its message, and writes that never leave a half-made file.
#include "core/crypto.h"
#include "core/identity.h"
#include "core/files.h"
#include "core/json.h"

#include "tests/core/hex_util.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

namespace {

using nlohmann::ordered_json;

// Exercises saving an identity as JSON and loading it again: the exact text, round trips with and
// without a password, the refusal of damaged input and the state of the disk after a failed write.
// Known() gives a fixed identity, so output can be compared byte for byte, and LoadError() runs a
// load that must fail and returns its message. Saving writes a sibling ending in ".tmp" and
// renames it over the target, which the failure tests build on. Two tests lower limits of the
// whole process and restore them before checking results. The small costs here keep the password
// tests quick.
const IdentityKdf kFast{8, 1, 1};
// The public key and the identity in the exact-format test follow from this private key, so
// changing it means changing those literals too.
const std::string kRfcKey = FromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");

// Returns a new, unprotected identity on each call, so tests can alter theirs freely. The creation
// time is overwritten with a constant after the key is set, since the saved text would otherwise
// differ from run to run. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
Identity Known() {
    Identity id;
    std::string err;
    EXPECT_TRUE(Identity::fromPrivateKey("Jörg", kRfcKey, id, err)) << err;
    id.created_at = "2026-01-02T03:04:05.678Z";
    return id;
}

// Returns the permission bits alone, without the file type. The struct starts zeroed, so a failed
// stat is reported and then yields 0.
int ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Fails the calling test if the load succeeds, and otherwise hands back the message. The loaded
// identity is thrown away, so what a failed load does to its target has a test of its own.
std::string LoadError(const std::string& path) {
    Identity out;
    std::string err;
    EXPECT_FALSE(Identity::load(path, out, err)) << path;
    return err;
}

TEST(IdentityFile, WritesTheExactFormat) {
    TempDir dir;
    const std::string path = dir.file("default.id");
    std::string err;
    ASSERT_TRUE(Known().save(path, err)) << err;
    // The comparison covers the member order, the indent of two blanks, the final line break and
    // the name written as UTF-8 without escapes. Any change to the writer that touches one of
    // these shows up here.
    EXPECT_EQ(ReadFileBytes(path),
              "{\n"
              "  \"format\": \"Tavri-ID\",\n"
              "  \"version\": 1,\n"
              "  \"identity\": \"21fe31df-a154-8261-a26b-f854046fd227\",\n"
              "  \"name\": \"Jörg\",\n"
              "  \"created_at\": \"2026-01-02T03:04:05.678Z\",\n"
              "  \"public_key\": \"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\",\n"
              "  \"private_key\": {\n"
              "    \"protection\": \"none\",\n"
              "    \"key\": \"nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=\"\n"
              "  }\n"
              "}\n");
    // The private key stands unencrypted in the file, so only the owner may read it.
    EXPECT_EQ(ModeOf(path), 0600);
    // The sibling became the target through the rename; one still there would be a second copy of
    // the key.
    EXPECT_FALSE(Utf8FileExists(path + ".tmp"));
}

TEST(IdentityFile, UnprotectedRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("a.id");
    Identity id = Known();
    std::string err;
    ASSERT_TRUE(id.save(path, err)) << err;
    Identity loaded;
    ASSERT_TRUE(Identity::load(path, loaded, err)) << err;
    EXPECT_EQ(loaded.identity, id.identity);
    EXPECT_EQ(loaded.name, id.name);
    EXPECT_EQ(loaded.created_at, id.created_at);
    EXPECT_EQ(loaded.public_key, id.public_key);
    EXPECT_EQ(loaded.private_key, id.private_key);
    // 0 stands for a key stored in the clear; the protected file in the next test loads with 1.
    EXPECT_EQ(loaded.protection, 0);
    EXPECT_TRUE(loaded.successions.empty());
}

TEST(IdentityFile, ProtectedIdentityLoadsLockedAndUnlocks) {
    TempDir dir;
    const std::string path = dir.file("p.id");
    Identity id = Known();
    std::string err;
    ASSERT_TRUE(id.setPassword("Passwort", err, kFast)) << err;
    ASSERT_TRUE(id.save(path, err)) << err;
    const std::string text = ReadFileBytes(path);
    // The search uses the Base64 form, as that is how an unprotected key would appear in the text.
    EXPECT_EQ(text.find(CryptoBase64(kRfcKey)), std::string::npos);
    // ordered_json keeps the order of the file, so the list below checks the sequence of the
    // members as well as their names.
    ordered_json j = ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j["private_key"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"protection", "memcost", "iterations", "lanes", "salt", "nonce",
                                              "ciphertext"}));
    EXPECT_EQ(j["private_key"]["protection"], "argon2id-aes256gcm");

    Identity loaded;
    ASSERT_TRUE(Identity::load(path, loaded, err)) << err;
    // Loading takes no password, so the identity arrives locked: the public parts and the
    // encrypted key are there, the private key is empty until unlock().
    EXPECT_TRUE(loaded.private_key.empty());
    EXPECT_EQ(loaded.protection, 1);
    EXPECT_EQ(loaded.identity, id.identity);
    EXPECT_EQ(loaded.kdf.memcost, 8u);
    EXPECT_EQ(loaded.salt, id.salt);
    EXPECT_EQ(loaded.nonce, id.nonce);
    EXPECT_EQ(loaded.ciphertext, id.ciphertext);

    // A locked identity saves its protected form unchanged.
    ASSERT_TRUE(loaded.save(dir.file("again.id"), err)) << err;
    // Equal bytes are possible only because salt, nonce and ciphertext are kept from loading and
    // written back. Without the password the key could not be encrypted again.
    EXPECT_EQ(ReadFileBytes(dir.file("again.id")), text);

    // A wrong password must leave the encrypted parts intact, since the second attempt works on
    // the same object.
    EXPECT_FALSE(loaded.unlock("falsch", err));
    EXPECT_EQ(err, "falsches Passwort");
    ASSERT_TRUE(loaded.unlock("Passwort", err)) << err;
    EXPECT_EQ(loaded.private_key, kRfcKey);
}

TEST(IdentityFile, SaveRefusals) {
    TempDir dir;
    std::string err;
    EXPECT_FALSE(Identity().save(dir.file("x.id"), err));
    EXPECT_EQ(err, "keine Identität");
    Identity locked = Known();
    // This identity has no password, so after wipe() there is neither a plain nor an encrypted key
    // to write. A locked one, by contrast, can still be saved.
    locked.wipe();
    EXPECT_FALSE(locked.save(dir.file("x.id"), err));
    EXPECT_EQ(err, "privater Schlüssel fehlt");
    // A name that is not UTF-8 is refused, not altered; the old file stays.
    ASSERT_TRUE(Known().save(dir.file("x.id"), err));
    const std::string before = ReadFileBytes(dir.file("x.id"));
    Identity bad = Known();
    // The byte 0xff occurs nowhere in valid UTF-8.
    bad.name = "a\xff";
    EXPECT_FALSE(bad.save(dir.file("x.id"), err));
    // rfind with position 0 tests whether the message starts with this text; a reason may follow
    // the path.
    EXPECT_EQ(err.rfind("ID-Datei nicht geschrieben: " + dir.file("x.id"), 0), 0u) << err;
    EXPECT_EQ(ReadFileBytes(dir.file("x.id")), before);
    // No folder to write into.
    EXPECT_FALSE(Known().save(dir.file("fehlt/x.id"), err));
    // The message names the sibling, because that is the file whose opening failed. Failures after
    // the opening use the other wording, "nicht geschrieben", and name the target.
    EXPECT_EQ(err, "ID-Datei nicht schreibbar: " + dir.file("fehlt/x.id") + ".tmp");
}

TEST(IdentityFile, AFailedSaveRemovesTheSiblingAndKeepsTheOldFile) {
    TempDir dir;
    std::string err;
    // The rename fails: a folder stands at the target.
    const std::string folderTarget = dir.file("ordner.id");
    // A file cannot be renamed over a folder, so the sibling is written in full and only the last
    // step fails.
    ASSERT_TRUE(Utf8CreateDirectories(folderTarget + "/inhalt"));
    EXPECT_FALSE(Known().save(folderTarget, err));
    EXPECT_EQ(err, "ID-Datei nicht geschrieben: " + folderTarget);
    EXPECT_FALSE(Utf8FileExists(folderTarget + ".tmp"));

    // The write fails part way: the file-size limit stops it.
    const std::string path = dir.file("alt.id");
    Identity old = Known();
    ASSERT_TRUE(old.save(path, err));
    const std::string before = ReadFileBytes(path);
    Identity big = Known();
    // The long name makes the JSON larger than the limit of 1000 bytes set below, so the write is
    // cut off after the sibling has been opened.
    big.name = std::string(4000, 'n');
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is hit. Ignored, it lets the write
    // return an error that save() can handle.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = big.save(path, err);
    // Limit and signal handler are restored before the first check, because the test report itself
    // may be written to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "ID-Datei nicht geschrieben: " + path);
    EXPECT_FALSE(Utf8FileExists(path + ".tmp"));
    // The old identity survives byte for byte, as the target is touched only by the rename that
    // never came.
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(IdentityFile, ALeftoverSiblingGetsThePrivateMode) {
    TempDir dir;
    const std::string path = dir.file("a.id");
    WriteFileBytes(path + ".tmp", "alt");
    // The mode given when opening applies only to newly created files. A sibling left from an
    // earlier run keeps its 0644 unless save() deals with it, and the rename would carry that mode
    // to the target.
    ASSERT_EQ(chmod((path + ".tmp").c_str(), 0644), 0);
    std::string err;
    ASSERT_TRUE(Known().save(path, err)) << err;
    EXPECT_EQ(ModeOf(path), 0600);
}

TEST(IdentityFile, SuccessionsAreWrittenAndChecked) {
    TempDir dir;
    Identity a, b, c;
    std::string err;
    ASSERT_TRUE(Identity::create("a", a, err));
    ASSERT_TRUE(Identity::create("b", b, err));
    ASSERT_TRUE(Identity::create("c", c, err));
    IdentitySuccession ab, bc;
    // The call joins the first identity as the old one to the second as the new one.
    ASSERT_TRUE(Identity::succession(a, b, ab, err));
    ASSERT_TRUE(Identity::succession(b, c, bc, err));

    // The chain runs from a over b to c, so it ends at the identity that the file belongs to.
    c.successions = {ab, bc};
    ASSERT_TRUE(c.save(dir.file("c.id"), err)) << err;
    // The member for a carried old key is left out of the file when no such key is held.
    EXPECT_EQ(ReadFileBytes(dir.file("c.id")).find("old_private_key"), std::string::npos);
    Identity loaded;
    ASSERT_TRUE(Identity::load(dir.file("c.id"), loaded, err)) << err;
    ASSERT_EQ(loaded.successions.size(), 2u);
    EXPECT_EQ(loaded.successions[0].record, ab.record);
    EXPECT_EQ(loaded.successions[0].signature_new, ab.signature_new);
    EXPECT_EQ(loaded.successions[1].old_public_key, b.public_key);

    // A link that leads nowhere in this file.
    c.successions = {ab};
    // Saving does not check the chain; loading does. The link from a ends at b, and nothing leads
    // on from b to c, so the message names a.
    ASSERT_TRUE(c.save(dir.file("bad.id"), err));
    EXPECT_EQ(LoadError(dir.file("bad.id")),
              "ID-Datei " + dir.file("bad.id") + ": Übergang von " + a.identity + " nicht gültig signiert");
    // A succession away from the file's own identity.
    b.successions = {ab, bc};
    // The link from a to b is fine in a file of b, but the one from b leads away to c, so this
    // time the message names b.
    ASSERT_TRUE(b.save(dir.file("b.id"), err));
    EXPECT_EQ(LoadError(dir.file("b.id")),
              "ID-Datei " + dir.file("b.id") + ": Übergang von " + b.identity + " nicht gültig signiert");

    // A carried old key of 60 bytes is written and read back.
    c.successions = {bc};
    // The field is set after signing and filled with plain filler, yet the file loads. The
    // signatures therefore do not cover it, and loading does not try to open it.
    c.successions[0].old_private_key = std::string(60, 'k');
    ASSERT_TRUE(c.save(dir.file("k.id"), err));
    ASSERT_TRUE(Identity::load(dir.file("k.id"), loaded, err)) << err;
    EXPECT_EQ(loaded.successions[0].old_private_key, std::string(60, 'k'));
}

// Each case edits the JSON of a valid file and names the message after the prefix.
TEST(IdentityFile, RefusesDamagedFilesWithTheirMessage) {
    TempDir dir;
    Identity base = Known();
    std::string err;
    Identity protectedId = Known();
    ASSERT_TRUE(protectedId.setPassword("pw", err, kFast));
    Identity other;
    ASSERT_TRUE(Identity::create("x", other, err));
    IdentitySuccession link;
    ASSERT_TRUE(Identity::succession(other, base, link, err));
    // One valid link from another identity gives the succession cases below something to damage.
    base.successions = {link};
    ASSERT_TRUE(base.save(dir.file("plain.id"), err));
    ASSERT_TRUE(protectedId.save(dir.file("prot.id"), err));
    const ordered_json plain = ordered_json::parse(ReadFileBytes(dir.file("plain.id")));
    const ordered_json prot = ordered_json::parse(ReadFileBytes(dir.file("prot.id")));
    // This is a well-formed key that belongs to someone else, so only the comparison with the
    // public key can reject it.
    const std::string otherKey = CryptoBase64(other.private_key);

    struct Case {
        const char* what;
        // Selects the password-protected file, which the cases on Argon2 values, salt, nonce and
        // ciphertext need.
        bool useProtected;
        // Taking the document by reference lets a case replace it as a whole, as the array case
        // does.
        std::function<void(ordered_json&)> change;
        std::string message;  // after the prefix; empty: starts with the library's "[json.exception"
    };
    // Several values sit just past a limit or would pass a careless check. The JSON library treats
    // 1.0 and 1 as equal, so the version needs a test of its type. 4294967304 is 2^32 + 8 and
    // would become the valid 8 if cut to 32 bits. Two lanes with a memcost of 8 fail because
    // Argon2 needs 8 per lane, here 16. The changed creation time of the link shows that its
    // signatures cover that field.
    const std::vector<Case> cases = {
        {"format", false, [](ordered_json& j) { j["format"] = "Tavri-Id"; }, "keine ID-Datei von Tavri"},
        {"no format", false, [](ordered_json& j) { j.erase("format"); }, "keine ID-Datei von Tavri"},
        {"array", false, [](ordered_json& j) { j = ordered_json::array({1}); }, "keine ID-Datei von Tavri"},
        {"version 2", false, [](ordered_json& j) { j["version"] = 2; }, "Version 2 wird nicht unterstützt"},
        {"version 1.0", false, [](ordered_json& j) { j["version"] = 1.0; }, "Version 1.0 wird nicht unterstützt"},
        {"version text", false, [](ordered_json& j) { j["version"] = "1"; }, "Version \"1\" wird nicht unterstützt"},
        {"no version", false, [](ordered_json& j) { j.erase("version"); }, ""},
        {"no name", false, [](ordered_json& j) { j.erase("name"); }, ""},
        {"name a number", false, [](ordered_json& j) { j["name"] = 5; }, ""},
        {"public key short", false, [](ordered_json& j) { j["public_key"] = CryptoBase64(std::string(31, 'p')); },
         "öffentlicher Schlüssel ungültig"},
        {"public key line break", false,
         [](ordered_json& j) {
             // The break turns 44 characters into 45, and the strict decoder accepts neither that
             // length nor the line break itself.
             std::string s = j["public_key"];
             j["public_key"] = s.substr(0, 20) + "\n" + s.substr(20);
         },
         "öffentlicher Schlüssel ungültig"},
        {"identity upper case", false,
         [](ordered_json& j) {
             std::string s = j["identity"];
             // The identity is compared as text, so the same digits in upper case no longer match
             // the one derived from the key.
             for (char& ch : s) ch = static_cast<char>(toupper(ch));
             j["identity"] = s;
         },
         "Identität passt nicht zum Schlüssel"},
        {"other private key", false, [&](ordered_json& j) { j["private_key"]["key"] = otherKey; },
         "privater Schlüssel passt nicht zum öffentlichen"},
        {"private key not Base64", false, [](ordered_json& j) { j["private_key"]["key"] = "!!!!"; },
         "privater Schlüssel passt nicht zum öffentlichen"},
        {"protection case", false, [](ordered_json& j) { j["private_key"]["protection"] = "None"; },
         "unbekannter Schutz \"None\""},
        {"memcost high", true, [](ordered_json& j) { j["private_key"]["memcost"] = 1048577; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"memcost beyond 32 bits", true, [](ordered_json& j) { j["private_key"]["memcost"] = 4294967304ull; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"memcost negative", true, [](ordered_json& j) { j["private_key"]["memcost"] = -8; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"iterations 0", true, [](ordered_json& j) { j["private_key"]["iterations"] = 0; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"iterations 101", true, [](ordered_json& j) { j["private_key"]["iterations"] = 101; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"lanes 0", true, [](ordered_json& j) { j["private_key"]["lanes"] = 0; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"lanes 65", true, [](ordered_json& j) { j["private_key"]["lanes"] = 65; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"memcost below lanes", true, [](ordered_json& j) { j["private_key"]["lanes"] = 2; },
         "Werte für Argon2 außerhalb der Grenzen"},
        {"ciphertext 47", true,
         [](ordered_json& j) { j["private_key"]["ciphertext"] = CryptoBase64(std::string(47, 'c')); },
         "verschlüsselter Schlüssel ungültig"},
        {"ciphertext 49", true,
         [](ordered_json& j) { j["private_key"]["ciphertext"] = CryptoBase64(std::string(49, 'c')); },
         "verschlüsselter Schlüssel ungültig"},
        {"nonce 16", true, [](ordered_json& j) { j["private_key"]["nonce"] = CryptoBase64(std::string(16, 'n')); },
         "verschlüsselter Schlüssel ungültig"},
        {"salt 15", true, [](ordered_json& j) { j["private_key"]["salt"] = CryptoBase64(std::string(15, 's')); },
         "verschlüsselter Schlüssel ungültig"},
        {"succession Base64", false, [](ordered_json& j) { j["successions"][0]["signature_old"] = "QQ="; },
         "Übergang ungültig"},
        {"succession old key 59", false,
         [](ordered_json& j) { j["successions"][0]["old_private_key"] = CryptoBase64(std::string(59, 'k')); },
         "Übergang ungültig"},
        {"succession member missing", false, [](ordered_json& j) { j["successions"][0].erase("record"); }, ""},
        {"succession changed", false, [](ordered_json& j) { j["successions"][0]["created_at"] = "2000"; },
         "Übergang von " + other.identity + " nicht gültig signiert"},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so the edits do not add up.
        ordered_json j = c.useProtected ? prot : plain;
        c.change(j);
        const std::string path = dir.file("case.id");
        // The edited document is written out as valid JSON again, so the loader gets past parsing
        // and reaches the check that the case is about.
        WriteFileBytes(path, j.dump(2));
        const std::string prefix = "ID-Datei " + path + ": ";
        const std::string got = LoadError(path);
        // What follows this marker is the wording of the JSON library, so only the start of the
        // message is compared. The messages of the loader itself are compared in full.
        if (c.message.empty())
            EXPECT_EQ(got.rfind(prefix + "[json.exception", 0), 0u) << c.what << ": " << got;
        else
            EXPECT_EQ(got, prefix + c.message) << c.what;
    }
}

TEST(IdentityFile, RefusesFilesItCannotReadOrParse) {
    TempDir dir;
    EXPECT_EQ(LoadError(dir.file("fehlt.id")), "ID-Datei nicht gefunden: " + dir.file("fehlt.id"));
    // A folder is reported like a missing file, although something stands at the path.
    EXPECT_EQ(LoadError(dir.path()), "ID-Datei nicht gefunden: " + dir.path());

    const std::string path = dir.file("x.id");
    // The object is never closed, so parsing stops at the end of the text.
    WriteFileBytes(path, "{\"format\": \"Tavri-ID\",");
    EXPECT_EQ(LoadError(path).rfind("ID-Datei " + path + ": [json.exception.parse_error", 0), 0u);
    // The JSON library can be told to skip comments; the loader must not allow it.
    WriteFileBytes(path, "{\"format\": \"Tavri-ID\", // Kommentar\n}");
    EXPECT_EQ(LoadError(path).rfind("ID-Datei " + path + ": [json.exception.parse_error", 0), 0u);
    // Nesting far beyond the limit is refused before parsing, with the
    // reader's normal prefix.
    WriteFileBytes(path, "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}");
    // The file has 10006 bytes, far below the size limit, so the refusal is due to the nesting
    // alone. The limit protects the stack from input that goes ever deeper.
    const std::string deep = LoadError(path);
    EXPECT_EQ(deep.rfind("ID-Datei " + path + ": ", 0), 0u);
    EXPECT_NE(deep.find("verschachtelt"), std::string::npos) << deep;

    // A file that is there but cannot be opened: no descriptor is left (root
    // reads any mode, so the limit of open files stands in for the refusal).
    std::string saveErr;
    // A valid file comes first, so that the failed opening is the only possible reason for the
    // refusal.
    ASSERT_TRUE(Known().save(path, saveErr)) << saveErr;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // With a limit of 0 no new descriptor can be opened, while those already open keep working.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    Identity out;
    std::string err;
    // The result is stored and checked only after the limit is back, since reporting a failure may
    // need to open files.
    const bool loaded = Identity::load(path, out, err);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(loaded);
    // The wording differs from that for a missing file, so a user is not told that an existing
    // identity is gone.
    EXPECT_EQ(err, "ID-Datei nicht lesbar: " + path);
}

TEST(IdentityFile, SizeLimitIs64KiB) {
    TempDir dir;
    std::string err;
    const std::string path = dir.file("a.id");
    ASSERT_TRUE(Known().save(path, err));
    std::string text = ReadFileBytes(path);
    // Blanks after the object keep it valid JSON of exactly the limit.
    WriteFileBytes(path, text + std::string(65536 - text.size(), ' '));
    Identity out;
    // A file of exactly 65536 bytes is still accepted.
    EXPECT_TRUE(Identity::load(path, out, err)) << err;
    // One blank more is refused, although the JSON would still be valid.
    WriteFileBytes(path, text + std::string(65537 - text.size(), ' '));
    EXPECT_EQ(LoadError(path), "ID-Datei zu groß: " + path);
}

TEST(IdentityFile, LoadLeavesTheTargetAloneOnFailure) {
    TempDir dir;
    // The target starts filled, so a load that cleared it first or wrote parts of it would be
    // noticed.
    Identity target = Known();
    std::string err;
    EXPECT_FALSE(Identity::load(dir.file("fehlt.id"), target, err));
    EXPECT_EQ(target.private_key, kRfcKey);
    EXPECT_EQ(target.name, "Jörg");
}

TEST(IdentityFile, LoadOrCreateMakesTheFolderThenLoads) {
    TempDir dir;
    const std::string path = dir.file("neu/tiefer/default.id");
    Identity first, second;
    bool created = false;
    std::string err;
    // Neither "neu" nor "tiefer" exists yet, so both folders have to be made before the file can
    // be saved.
    ASSERT_TRUE(Identity::loadOrCreate(path, "Anna", first, created, err)) << err;
    EXPECT_TRUE(created);
    EXPECT_EQ(first.name, "Anna");
    EXPECT_EQ(ModeOf(path), 0600);
    // The name serves only for creating. Where a file exists its content wins, so "Berta" is
    // ignored and the flag goes back to false.
    ASSERT_TRUE(Identity::loadOrCreate(path, "Berta", second, created, err)) << err;
    EXPECT_FALSE(created);
    EXPECT_EQ(second.identity, first.identity);
    EXPECT_EQ(second.name, "Anna");
    // The same private key shows that the first call really saved the identity it returned.
    EXPECT_EQ(second.private_key, first.private_key);

    // A folder at the path is not an identity file.
    EXPECT_FALSE(Identity::loadOrCreate(dir.file("neu"), "x", second, created, err));
    // This is the message of the load: something already stands at the path, so no new identity is
    // created there.
    EXPECT_EQ(err, "ID-Datei nicht gefunden: " + dir.file("neu"));
    // The folder cannot be made below a file.
    WriteFileBytes(dir.file("datei"), "x");
    EXPECT_FALSE(Identity::loadOrCreate(dir.file("datei/sub/a.id"), "x", second, created, err));
    // The message names the folder that could not be made, not the identity file inside it.
    EXPECT_EQ(err, "Ordner nicht angelegt: " + dir.file("datei/sub"));
    // A failed call must not claim to have created an identity.
    EXPECT_FALSE(created);
}

}  // namespace
