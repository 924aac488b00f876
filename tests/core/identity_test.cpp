// Identity keys: published Ed25519 vectors, UUID and fingerprint, password
// protection with Argon2id, derived keys and the small helpers.
#include "core/crypto.h"
#include "core/identity.h"
#include "core/identity_internal.h"
#include "core/sha256.h"
#include "core/uuid.h"

#include "tests/core/hex_util.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <regex>

namespace {

// Small parameters for every test that is not about the defaults.
const IdentityKdf kFast{8, 1, 1};

// Each call makes a new key pair, so tests compare with values taken from the identity itself and
// use fixed keys only where they need known results.
Identity Fresh(const std::string& name = "Test") {
    Identity id;
    std::string err;
    EXPECT_TRUE(Identity::create(name, id, err)) << err;
    return id;
}

TEST(Argon2id, MatchesRfc9106) {
    // Section 5.3: Argon2id, 32 KiB, 3 passes, 4 lanes, with secret and associated data.
    std::string tag;
    // The inputs are password, salt, secret and associated data, each filled with its own byte
    // value, so that mixing up two of them changes the tag. Argon2 needs at least 8 KiB for each
    // lane, so 32 KiB is just enough for 4 lanes.
    ASSERT_TRUE(Argon2idHash(std::string(32, '\x01'), std::string(16, '\x02'), std::string(8, '\x03'),
                             std::string(12, '\x04'), IdentityKdf{32, 3, 4}, 32, tag));
    EXPECT_EQ(HexOf(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, RefusesParametersTheAlgorithmCannotRun) {
    std::string key = "x";
    // With one lane 8 KiB is the least, so 7 is refused. The output is emptied on failure, not
    // left at its old value, so no caller can go on with a stale key.
    EXPECT_FALSE(Argon2idDeriveKey("pw", std::string(16, 's'), IdentityKdf{7, 1, 1}, key));
    EXPECT_TRUE(key.empty());
    // An empty password is fine at this level; only setPassword gives it a meaning of its own.
    EXPECT_TRUE(Argon2idDeriveKey("", std::string(16, 's'), kFast, key));
    EXPECT_EQ(key.size(), 32u);
}

TEST(IdentityKeys, SignLikeRfc8032) {
    struct Case {
        const char* secret;
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    // The messages are hex and zero, one and two bytes long. Ed25519 signatures are deterministic,
    // so the whole signature can be compared.
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Case& c : cases) {
        Identity id;
        std::string err, sig;
        ASSERT_TRUE(Identity::fromPrivateKey("rfc", FromHex(c.secret), id, err)) << err;
        EXPECT_EQ(HexOf(id.public_key), c.publicKey);
        ASSERT_TRUE(id.sign(FromHex(c.message), sig, err)) << err;
        EXPECT_EQ(HexOf(sig), c.signature);
        EXPECT_TRUE(Identity::verify(id.public_key, FromHex(c.message), sig));
        // Appending a byte also works for the empty message, which has no byte to flip.
        std::string other = FromHex(c.message) + "x";
        EXPECT_FALSE(Identity::verify(id.public_key, other, sig));
        sig[10] ^= 1;
        EXPECT_FALSE(Identity::verify(id.public_key, FromHex(c.message), sig));
    }
}

// Key and signature are each tried one byte too short and one too long, with the right message, so
// only the size can be the cause. The verdict is a plain false, as verify has no error text to
// fill.
TEST(IdentityKeys, VerifyRefusesWrongSizesQuietly) {
    Identity id = Fresh();
    std::string sig, err;
    ASSERT_TRUE(id.sign("m", sig, err));
    EXPECT_FALSE(Identity::verify(id.public_key.substr(1), "m", sig));
    EXPECT_FALSE(Identity::verify(id.public_key + "x", "m", sig));
    EXPECT_FALSE(Identity::verify(id.public_key, "m", sig.substr(1)));
    EXPECT_FALSE(Identity::verify(id.public_key, "m", sig + "x"));
}

TEST(IdentityKeys, AVerifierThatKeepsKeysJudgesEveryCheckAsVerifyDoes) {
    // More signers than the verifier keeps keys for, taken in turns that
    // make it drop and make again the key objects it keeps: every check must
    // use the key it is given, not one kept for another.
    std::vector<Identity> signers;
    for (size_t i = 0; i < IdentityVerifier::kKeys + 3; ++i) signers.push_back(Fresh("Signer " + std::to_string(i)));
    IdentityVerifier verifier;
    size_t checks = 0;
    for (size_t round = 0; round < 3; ++round) {
        // The third round steps by 5: with 11 signers it would pick 0, 5, 10, 4, 9 and so on. It
        // reaches all of them only while their number is not a multiple of 5, which matters when
        // kKeys changes.
        for (size_t k = 0; k < signers.size(); ++k) {
            // Forwards, backwards and in a stride, so that the kept keys are
            // met in every position.
            const size_t pick = round == 0 ? k : round == 1 ? signers.size() - 1 - k : (k * 5) % signers.size();
            const Identity& signer = signers[pick];
            // The next signer, wrapping round at the end, so this key never belongs to the one who
            // signed.
            const Identity& other = signers[(pick + 1) % signers.size()];
            // The running number makes each message new, so no verdict can be carried over from an
            // earlier check.
            const std::string message = "Datensatz " + std::to_string(checks++);
            std::string sig, err;
            ASSERT_TRUE(signer.sign(message, sig, err)) << err;
            std::string flipped = sig;
            flipped[10] = static_cast<char>(flipped[10] ^ 1);
            // key is a reference, and one case binds it to the temporary from substr. Brace
            // initialisation of this plain aggregate keeps that temporary alive as long as the
            // array; with a constructor in Case the reference would dangle.
            struct Case {
                const std::string& key;
                std::string message, signature;
            } cases[] = {
                {signer.public_key, message, sig},
                {other.public_key, message, sig},
                {signer.public_key, message + "!", sig},
                {signer.public_key, message, flipped},
                {signer.public_key, "", sig},
                {signer.public_key.substr(1), message, sig},
                {signer.public_key, message, sig + "x"},
            };
            // The verdict of Identity::verify is the measure here, for good and bad input alike,
            // instead of a column of expected results.
            for (const Case& c : cases)
                EXPECT_EQ(verifier.verify(c.key, c.message, c.signature),
                          Identity::verify(c.key, c.message, c.signature))
                    << round << " " << pick;
            // Agreement alone would also hold if both refused everything, so the good signature
            // must pass. It is asked again after the refusals, which must not have spoilt the kept
            // key.
            EXPECT_TRUE(verifier.verify(signer.public_key, message, sig)) << round << " " << pick;
        }
    }
}

TEST(IdentityKeys, UuidAndFingerprintOfAPublicKey) {
    const std::string rfcKey = FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // The UUID and the fingerprint show the same digits except for two. The fingerprint's a261
    // becomes 8261, where the version digit 8 is set, and 626b becomes a26b: the top two bits of 6
    // (0110) are set to 10, which gives a (1010).
    EXPECT_EQ(Identity::uuidFromPublicKey(rfcKey), "21fe31df-a154-8261-a26b-f854046fd227");
    EXPECT_EQ(Identity::fingerprint(rfcKey), "21fe 31df a154 a261 626b f854 046f d227");
    // The variant digit at index 19 keeps two bits that depend on the key, so it can be 8, 9, a or
    // b. Many random keys are tried so that more than one of them is likely to come up.
    for (int i = 0; i < 50; ++i) {
        Identity id = Fresh();
        const std::string uuid = Identity::uuidFromPublicKey(id.public_key);
        EXPECT_EQ(uuid, id.identity);
        EXPECT_EQ(uuid[14], '8');
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        Uuid parsed{};
        EXPECT_TRUE(Uuid::parse(uuid, parsed));
        EXPECT_EQ(parsed.toString(), uuid);
        EXPECT_TRUE(std::regex_match(Identity::fingerprint(id.public_key), std::regex("([0-9a-f]{4} ){7}[0-9a-f]{4}")));
    }
}

TEST(IdentityKeys, CreateGivesAnUnlockedUnprotectedIdentity) {
    Identity id = Fresh("Jörg");
    EXPECT_EQ(id.name, "Jörg");
    EXPECT_EQ(id.public_key.size(), 32u);
    EXPECT_EQ(id.private_key.size(), 32u);
    EXPECT_EQ(id.protection, 0);
    EXPECT_EQ(id.created_at.size(), 24u);
    EXPECT_TRUE(id.salt.empty() && id.nonce.empty() && id.ciphertext.empty() && id.successions.empty());
    EXPECT_NE(Fresh().identity, id.identity);

    // A key one byte short is refused, and the identity passed in keeps its old content; it is not
    // left half filled.
    Identity kept = id, out = id;
    std::string err;
    EXPECT_FALSE(Identity::fromPrivateKey("x", std::string(31, '\x01'), out, err));
    EXPECT_EQ(err, "ungültiger privater Schlüssel");
    EXPECT_EQ(out.identity, kept.identity);
    EXPECT_EQ(out.private_key, kept.private_key);
}

TEST(IdentityKeys, ALockedIdentityVerifiesButDoesNotSignOrDerive) {
    Identity id = Fresh();
    std::string sig, err;
    // The signature is made before the wipe. Checking it later needs only the public key, which
    // the wipe leaves in place.
    ASSERT_TRUE(id.sign("nachricht", sig, err));
    id.wipe();
    EXPECT_TRUE(id.private_key.empty());
    EXPECT_TRUE(Identity::verify(id.public_key, "nachricht", sig));
    std::string kept = sig;
    EXPECT_FALSE(id.sign("nachricht", sig, err));
    EXPECT_EQ(err, "ID ist gesperrt");
    EXPECT_EQ(sig, kept);
    // The filled strings reveal a write by a failing call. Both encryptionKeys and databaseKey are
    // given a, so one comparison after them covers the two.
    std::string a = "a", b = "b";
    EXPECT_FALSE(id.encryptionKeys(a, b));
    EXPECT_FALSE(id.databaseKey(a));
    EXPECT_EQ(a, "a");
    EXPECT_FALSE(id.createPrivateKey());
    // Setting a password means sealing the private key, and a locked identity has none to seal.
    EXPECT_FALSE(id.setPassword("pw", err, kFast));
    EXPECT_EQ(err, "ID ist gesperrt");
}

TEST(IdentityKeys, DerivedKeysComeFromThePrivateKey) {
    Identity id = Fresh();
    std::string priv, pub, expectedPriv, expectedPub, dbKey, expectedDb;
    ASSERT_TRUE(id.encryptionKeys(priv, pub));
    // The expected values are derived from the private key alone, so a derivation that mixed in
    // the name or another member would fail here.
    ASSERT_TRUE(CryptoX25519FromIdentityKey(id.private_key, expectedPriv, expectedPub));
    EXPECT_EQ(priv, expectedPriv);
    EXPECT_EQ(pub, expectedPub);
    ASSERT_TRUE(id.databaseKey(dbKey));
    ASSERT_TRUE(CryptoDatabaseKeyFromIdentityKey(id.private_key, expectedDb));
    EXPECT_EQ(dbKey, expectedDb);

    EvpPkey key = id.createPrivateKey();
    ASSERT_TRUE(key);
    unsigned char raw[32];
    // On the call len is the size of the buffer, afterwards the number of bytes written. The
    // public key is read back from the key object to show that it belongs to this identity.
    size_t len = sizeof raw;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), raw, &len), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), id.public_key);
}

// This test pays for the real cost of 65536 KiB, which is 64 MiB, with 3 passes and 4 lanes. It
// pins the defaults, so a change to them must be made here too.
TEST(IdentityPassword, ProtectsAndUnlocksAtTheDefaults) {
    Identity id = Fresh();
    const std::string key = id.private_key;
    std::string err;
    ASSERT_TRUE(id.setPassword("Geheimnis ä", err)) << err;
    EXPECT_EQ(id.protection, 1);
    EXPECT_EQ(id.kdf.memcost, 65536u);
    EXPECT_EQ(id.kdf.iterations, 3u);
    EXPECT_EQ(id.kdf.lanes, 4u);
    EXPECT_EQ(id.private_key, key);  // stays unlocked
    // The copy is wiped and has to get its key back from the password and the stored sealed data.
    Identity copy = id;
    copy.wipe();
    ASSERT_TRUE(copy.unlock("Geheimnis ä", err)) << err;
    EXPECT_EQ(copy.private_key, key);
}

TEST(IdentityPassword, WrongPasswordAndDamageAreRefused) {
    Identity id = Fresh();
    const std::string key = id.private_key;
    std::string err;
    ASSERT_TRUE(id.setPassword("richtig", err, kFast)) << err;
    // The 32-byte private key plus a 16-byte authentication tag.
    EXPECT_EQ(id.ciphertext.size(), 48u);
    EXPECT_EQ(id.salt.size(), 16u);
    EXPECT_EQ(id.nonce.size(), 12u);
    // The wipe must come before the copies are taken: unlock on an identity that still holds its
    // key succeeds without looking at the password, and every refusal below would fail.
    id.wipe();

    Identity wrong = id;
    EXPECT_FALSE(wrong.unlock("falsch", err));
    EXPECT_EQ(err, "falsches Passwort");
    EXPECT_TRUE(wrong.private_key.empty());

    // The sealed key is bound to the identity: changing the ciphertext, the
    // nonce or the UUID it was sealed for fails like a wrong password.
    Identity damaged = id;
    damaged.ciphertext[5] ^= 1;
    EXPECT_FALSE(damaged.unlock("richtig", err));
    EXPECT_EQ(err, "falsches Passwort");
    damaged = id;
    // A nonce of 11 bytes cannot be used at all, yet it gives the same message as a failed
    // decryption.
    damaged.nonce.pop_back();
    EXPECT_FALSE(damaged.unlock("richtig", err));
    EXPECT_EQ(err, "falsches Passwort");
    damaged = id;
    // The replacement digit is chosen so that it always differs from the old one. The UUID goes
    // into the associated data of the seal, so the right password no longer opens it.
    damaged.identity[0] = damaged.identity[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(damaged.unlock("richtig", err));
    EXPECT_EQ(err, "falsches Passwort");

    // The undamaged identity still opens with the same password, so the refusals above came from
    // the damage.
    ASSERT_TRUE(id.unlock("richtig", err)) << err;
    EXPECT_EQ(id.private_key, key);
    // Already unlocked: the password is not looked at.
    err = "unberührt";
    EXPECT_TRUE(id.unlock("irgendwas", err));
    EXPECT_EQ(err, "unberührt");

    Identity empty;
    EXPECT_FALSE(empty.unlock("x", err));
    EXPECT_EQ(err, "keine Identität");
}

TEST(IdentityPassword, AKeyThatDoesNotMatchThePublicKeyIsRefused) {
    Identity id = Fresh();
    Identity other = Fresh();
    std::string err, key;
    ASSERT_TRUE(id.setPassword("pw", err, kFast));
    // Deriving the key again from the same password, salt and parameters lets the test seal the
    // other private key exactly as setPassword would. Decryption then succeeds, and only the
    // comparison with the public key is left to catch the swap.
    ASSERT_TRUE(Argon2idDeriveKey("pw", id.salt, id.kdf, key));
    ASSERT_TRUE(CryptoSeal(key, id.nonce, IdentityKeyAad(id.identity), other.private_key, id.ciphertext));
    id.wipe();
    EXPECT_FALSE(id.unlock("pw", err));
    EXPECT_EQ(err, "privater Schlüssel passt nicht zum öffentlichen");
    // The key that was opened but does not match must not stay behind in the identity.
    EXPECT_TRUE(id.private_key.empty());
}

TEST(IdentityPassword, LimitsOfTheParameters) {
    struct Case {
        IdentityKdf kdf;
        bool accepted;
    };
    // The pairs stand on both sides of each limit: memory up to 1048576 KiB, 1 to 100 passes, 1 to
    // 64 lanes, and at least 8 KiB for each lane. For 64 lanes that makes 512, so 511 is refused.
    // 65 lanes get 520 KiB, which is enough for them, so only the lane limit can refuse that case.
    const Case cases[] = {
        {{1048576, 1, 1}, true}, {{1048577, 1, 1}, false}, {{8, 1, 1}, true},     {{8, 100, 1}, true},
        {{8, 0, 1}, false},      {{8, 101, 1}, false},     {{512, 1, 64}, true},  {{520, 1, 65}, false},
        {{8, 1, 0}, false},      {{7, 1, 1}, false},       {{511, 1, 64}, false}, {{65536, 3, 4}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentityKdfInLimits(c.kdf), c.accepted)
            << c.kdf.memcost << "/" << c.kdf.iterations << "/" << c.kdf.lanes;

    // Refusals come before any work and change nothing; a few cheap
    // acceptances run the whole way.
    Identity id = Fresh();
    for (const Case& c : cases) {
        // Accepted cases above 1024 KiB are skipped for their cost. The refused one with 1048577
        // KiB still runs, as it is turned away before any memory is used.
        if (c.accepted && c.kdf.memcost > 1024) continue;
        // A fresh copy for each case, so that an accepted password does not hide what a later
        // refusal leaves behind.
        Identity copy = id;
        std::string err;
        bool ok = copy.setPassword("pw", err, c.kdf);
        EXPECT_EQ(ok, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(err, "Werte für Argon2 außerhalb der Grenzen");
            EXPECT_EQ(copy.protection, 0);
            EXPECT_TRUE(copy.ciphertext.empty());
        }
    }
}

TEST(IdentityPassword, AnEmptyPasswordRemovesTheProtection) {
    Identity id = Fresh();
    std::string err;
    ASSERT_TRUE(id.setPassword("pw", err, kFast));
    // Zeros are outside the limits, but the call succeeds: when the protection is removed the
    // parameters are neither checked nor stored.
    ASSERT_TRUE(id.setPassword("", err, IdentityKdf{0, 0, 0}));
    EXPECT_EQ(id.protection, 0);
    EXPECT_TRUE(id.salt.empty() && id.nonce.empty() && id.ciphertext.empty());
    EXPECT_EQ(id.kdf.memcost, kFast.memcost);  // left as it was
}

TEST(IdentityValue, AssignmentWipesTheOldKeyFirst) {
    Identity target = Fresh();
    Identity locked = Fresh();
    locked.wipe();
    // Remembers where the old key lies in memory, to look at those bytes after the assignment.
    const char* storage = target.private_key.data();
    target = locked;
    EXPECT_TRUE(target.private_key.empty());
    // This must be an ASSERT. If the string had moved to another buffer, the pointer would be
    // stale and the loop below would read freed memory.
    ASSERT_EQ(target.private_key.data(), storage);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(storage[i], '\0');

    Identity self = Fresh();
    const std::string key = self.private_key;
    // When source and target are the same object, wiping the target first would destroy the key
    // that is about to be copied, so the assignment has to notice this case.
    Identity& alias = self;
    self = alias;
    EXPECT_EQ(self.private_key, key);
}

TEST(IdentityHelpers, Base64DecodeIsStrictAndKeepsTheOldValue) {
    // The cases are a length that is no multiple of 4, padding before the end, data after the
    // padding, white space, and the two characters of the URL-safe alphabet.
    const char* refused[] = {"QQ=", "Q=Q=", "QQ=Q", "QQ==QUFB", "QUFB QUFB", "QUFB\nQUFB", "QUF-", "QUF_"};
    for (const char* text : refused) {
        std::string bytes = "alt";
        EXPECT_FALSE(Identity::base64Decode(text, bytes)) << text;
        EXPECT_EQ(bytes, "alt");
    }
    std::string bytes = "alt";
    ASSERT_TRUE(Identity::base64Decode("QQ==", bytes));
    EXPECT_EQ(bytes, "A");
    // Empty text is valid and decodes to nothing, so unlike a refusal it does replace the old
    // value.
    ASSERT_TRUE(Identity::base64Decode("", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(Identity::base64Encode("AB"), "QUI=");
}

TEST(IdentityHelpers, PathForTheIdentityFile) {
    struct Case {
        const char* settings;
        const char* value;
        const char* path;
    };
    // A relative value is taken from the folder of the settings file, an absolute one stands as it
    // is, and an empty one means default.id in that folder. Without a settings path the result is
    // empty, even for an absolute value.
    const Case cases[] = {
        {"/x/s.ini", "", "/x/default.id"},
        {"/x/s.ini", "sub/me.id", "/x/sub/me.id"},
        {"/x/s.ini", "/abs/me.id", "/abs/me.id"},
        {"s.ini", "", "default.id"},
        {"", "", ""},
        {"", "/abs/me.id", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Identity::pathFor(c.settings, c.value), c.path) << c.settings << " " << c.value;
}

TEST(IdentityHelpers, SystemUserName) {
    const char* old = std::getenv("USER");
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv or unsetenv. Later old is only tested for null.
    std::string saved = old ? old : "";
    unsetenv("USER");
    EXPECT_EQ(Identity::systemUserName(), "unbekannt");
    setenv("USER", "", 1);
    EXPECT_EQ(Identity::systemUserName(), "unbekannt");
    setenv("USER", "anna", 1);
    EXPECT_EQ(Identity::systemUserName(), "anna");
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set is removed again, not set to an empty text.
    if (old)
        setenv("USER", saved.c_str(), 1);
    else
        unsetenv("USER");
}

}  // namespace
