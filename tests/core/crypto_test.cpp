// Cryptographic constructions: published vectors, sealing, key agreement, key
// wrapping and strict Base64.
#include "core/crypto.h"
#include "core/sha256.h"

#include "tests/core/hex_util.h"

#include <gtest/gtest.h>

namespace {

// Checks the crypto functions from outside, through their bool result and the strings they fill.
// Known answers fix the exact bytes, round trips tie sealing and wrapping to their opening
// counterparts, and failing calls show what becomes of the output. Output strings often start as
// "vorher", so that a refusal that leaves them alone can be told from one that empties them. In
// the sealing and key agreement tests a wrong size leaves the output untouched, while a failed
// authentication empties it. The tests pass no state to each other beyond this constant 32-byte
// key, so their order does not matter.
const std::string kKey(32, '\x42');

TEST(CryptoHkdf, MatchesRfc5869) {
    struct Case {
        const char* ikm;
        const char* salt;
        const char* info;
        size_t length;
        const char* okm;
    };
    const Case cases[] = {
        // Test case 1.
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        // Test case 3: empty salt (the zero salt) and empty info.
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases) {
        std::string out;
        // The 42 bytes asked for exceed one SHA-256 output, so the expansion has to run twice: 32
        // bytes from the first block and 10 from the second, which is cut.
        ASSERT_TRUE(CryptoHkdf(FromHex(c.ikm), FromHex(c.salt), FromHex(c.info), c.length, out));
        EXPECT_EQ(HexOf(out), c.okm);
    }
    // The zero salt given explicitly is the same derivation as no salt.
    std::string a, b;
    ASSERT_TRUE(CryptoHkdf("ikm", "", "x", 32, a));
    // HMAC fills a short key with zeros up to its block size, so no salt and 32 zero bytes become
    // the same HMAC key.
    ASSERT_TRUE(CryptoHkdf("ikm", std::string(32, '\0'), "x", 32, b));
    EXPECT_EQ(a, b);
}

TEST(CryptoSeal, MatchesPublishedGcmVectors) {
    // AES-256-GCM, zero key, zero nonce, 16 zero bytes: ciphertext then tag.
    std::string out;
    ASSERT_TRUE(CryptoSeal(std::string(32, '\0'), std::string(12, '\0'), "", std::string(16, '\0'), out));
    EXPECT_EQ(HexOf(out), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    // An empty plaintext leaves only the 16-byte tag, 32 hex digits. The output still holds 32
    // bytes from the call before, so the match also shows that it is replaced and not appended to.
    ASSERT_TRUE(CryptoSeal(std::string(32, '\0'), std::string(12, '\0'), "", "", out));
    EXPECT_EQ(HexOf(out), "530f8afbc74536b9a963b4f1c4cb738b");
}

TEST(CryptoSeal, WrongSizesFailAndLeaveTheOutputAlone) {
    struct Case {
        size_t key, nonce;
    };
    // Each pair is off by one in a single place from the accepted 32-byte key and 12-byte nonce.
    for (Case c : {Case{32, 11}, Case{32, 13}, Case{31, 12}, Case{33, 12}}) {
        std::string out = "vorher";
        EXPECT_FALSE(CryptoSeal(std::string(c.key, 'k'), std::string(c.nonce, 'n'), "", "data", out));
        EXPECT_EQ(out, "vorher");
        // 20 bytes are enough for a 16-byte tag, so the refusal can only come from the key or
        // nonce size.
        EXPECT_FALSE(CryptoOpen(std::string(c.key, 'k'), std::string(c.nonce, 'n'), "", std::string(20, 's'), out));
        EXPECT_EQ(out, "vorher");
    }
    std::string out = "vorher";
    // Key and nonce have the right sizes here; the input is one byte shorter than a tag.
    EXPECT_FALSE(CryptoOpen(kKey, std::string(12, 'n'), "", std::string(15, 's'), out));
    EXPECT_EQ(out, "vorher");
}

TEST(CryptoSealData, RoundTripsAndCarriesItsNonce) {
    // The sizes sit on both sides of the 16-byte AES block, with the empty text and a long one
    // added.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 100000u}) {
        std::string plain(size, '\0');
        // The cast keeps i * 7 modulo 256. As 7 is odd, the pattern repeats only after 256 bytes,
        // so swapped or shifted blocks would show.
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 7);
        std::string sealed, opened;
        ASSERT_TRUE(CryptoSealData(kKey, "aad", plain, sealed));
        // The overhead is fixed: 12 bytes of nonce in front and 16 bytes of tag behind, so 17
        // bytes become 45.
        EXPECT_EQ(sealed.size(), size + 28);
        ASSERT_TRUE(CryptoOpenData(kKey, "aad", sealed, opened));
        EXPECT_EQ(opened, plain);
        // The stored nonce is the one used.
        std::string again;
        // Splitting the sealed text after byte 12 gives the nonce and the ciphertext with tag that
        // the lower-level call takes, which fixes the stored layout.
        ASSERT_TRUE(CryptoOpen(kKey, sealed.substr(0, 12), "aad", sealed.substr(12), again));
        EXPECT_EQ(again, plain);
    }
    std::string a, b;
    ASSERT_TRUE(CryptoSealData(kKey, "", "same", a));
    ASSERT_TRUE(CryptoSealData(kKey, "", "same", b));
    // Key, additional data and text are equal, so only a fresh nonce can make the difference.
    // Repeating a nonce under one key would break both the secrecy and the authentication of GCM.
    EXPECT_NE(a.substr(0, 12), b.substr(0, 12));
}

TEST(CryptoSealData, AnyChangeFailsAndEmptiesTheOutput) {
    std::string sealed;
    ASSERT_TRUE(CryptoSealData(kKey, "kontext", "geheimer Text", sealed));
    // One bit is flipped in every byte in turn, on a fresh copy. The 13-byte text gives 41 sealed
    // bytes: 0 to 11 are the nonce, 12 to 24 the ciphertext and 25 to 40 the tag, so damage to
    // each part must be noticed.
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string changed = sealed;
        changed[i] ^= 0x01;
        std::string out = "vorher";
        EXPECT_FALSE(CryptoOpenData(kKey, "kontext", changed, out)) << i;
        EXPECT_TRUE(out.empty()) << i;
    }
    std::string out = "vorher";
    // The sealed bytes are intact and the key is right; only the additional data differs, which
    // the tag covers although it is not stored.
    EXPECT_FALSE(CryptoOpenData(kKey, "anders", sealed, out));
    EXPECT_TRUE(out.empty());
    out = "vorher";
    EXPECT_FALSE(CryptoOpenData(std::string(32, '\x43'), "kontext", sealed, out));
    EXPECT_TRUE(out.empty());
    // Too short to hold nonce and tag: refused without touching the output.
    out = "vorher";
    // 27 bytes are one less than the 12 + 16 that even an empty plaintext takes.
    EXPECT_FALSE(CryptoOpenData(kKey, "", std::string(27, '\0'), out));
    EXPECT_EQ(out, "vorher");
}

TEST(CryptoX25519, MatchesRfc7748) {
    const std::string alicePrivate = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const std::string bobPrivate = FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const std::string alicePublic = FromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const std::string bobPublic = FromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    std::string k1, k2;
    // Each side combines its own private key with the public key of the other, and both must reach
    // the same secret.
    ASSERT_TRUE(CryptoX25519(alicePrivate, bobPublic, k1));
    ASSERT_TRUE(CryptoX25519(bobPrivate, alicePublic, k2));
    EXPECT_EQ(HexOf(k1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(k1, k2);
    // With the base point the agreement gives the public keys.
    const std::string basePoint = std::string(1, '\x09') + std::string(31, '\0');
    std::string p;
    // The base point has the coordinate 9, stored little-endian: 0x09 first, then 31 zero bytes.
    ASSERT_TRUE(CryptoX25519(alicePrivate, basePoint, p));
    EXPECT_EQ(p, alicePublic);
}

TEST(CryptoX25519, RefusesSmallOrderPeersAndWrongSizes) {
    std::string priv, pub;
    ASSERT_TRUE(CryptoX25519Generate(priv, pub));
    EXPECT_EQ(priv.size(), 32u);
    EXPECT_EQ(pub.size(), 32u);
    std::string shared = "vorher";
    // This peer has the right length but leads to the same secret for any private key, so it is
    // refused. The output is emptied, unlike after the wrong sizes below.
    EXPECT_FALSE(CryptoX25519(priv, std::string(32, '\0'), shared));
    EXPECT_TRUE(shared.empty());
    shared = "vorher";
    EXPECT_FALSE(CryptoX25519(priv, std::string(31, '\x09'), shared));
    EXPECT_EQ(shared, "vorher");
    // Dropping the first byte leaves a private key of 31 bytes.
    EXPECT_FALSE(CryptoX25519(priv.substr(1), pub, shared));
    EXPECT_EQ(shared, "vorher");
}

TEST(CryptoDerivedKeys, AreDeterministicAndDistinct) {
    const std::string identityKey(32, '\x07');
    std::string p1, q1, p2, q2, d1, d2;
    ASSERT_TRUE(CryptoX25519FromIdentityKey(identityKey, p1, q1));
    ASSERT_TRUE(CryptoX25519FromIdentityKey(identityKey, p2, q2));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(q1, q2);
    ASSERT_TRUE(CryptoDatabaseKeyFromIdentityKey(identityKey, d1));
    ASSERT_TRUE(CryptoDatabaseKeyFromIdentityKey(identityKey, d2));
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(d1.size(), 32u);
    // Both keys come from the same input; the different labels keep them apart.
    EXPECT_NE(d1, p1);
    // The labels are part of the derivation.
    std::string expected;
    // The label text is fixed here on purpose of compatibility: with another label the same
    // identity key gives another database key, and data kept under the old one no longer opens.
    ASSERT_TRUE(CryptoHkdf(identityKey, "", "Tavri Datenbankdatei v1", 32, expected));
    EXPECT_EQ(d1, expected);
    ASSERT_TRUE(CryptoHkdf(identityKey, "", "Tavri X25519 v1", 32, expected));
    EXPECT_EQ(p1, expected);
    // The public half is the X25519 public key of the private half.
    std::string other, otherPublic, s1, s2;
    ASSERT_TRUE(CryptoX25519Generate(other, otherPublic));
    // The two secrets agree only if q1 belongs to p1, so the pair is proven without computing the
    // public key directly.
    ASSERT_TRUE(CryptoX25519(p1, otherPublic, s1));
    ASSERT_TRUE(CryptoX25519(other, q1, s2));
    EXPECT_EQ(s1, s2);

    std::string a = "x", b = "y", c = "z";
    EXPECT_FALSE(CryptoX25519FromIdentityKey(std::string(31, '\x07'), a, b));
    EXPECT_FALSE(CryptoDatabaseKeyFromIdentityKey(std::string(31, '\x07'), c));
}

TEST(CryptoWrapKey, OpensOnlyForTheRightKeyContextAndIdentity) {
    std::string recipientPrivate, otherPrivate, unused;
    CryptoRecipient r;
    r.identity = "0f4c7a1e-1111-8222-9333-444455556666";
    r.ekey = "ekey";
    ASSERT_TRUE(CryptoX25519Generate(recipientPrivate, r.public_key));
    ASSERT_TRUE(CryptoX25519Generate(otherPrivate, unused));
    const std::string contentKey(32, '\x5a');
    // Identity and public key have to be set before the call, which then fills in ephemeral and
    // wrapped.
    ASSERT_TRUE(CryptoWrapKey(contentKey, "doc-1", r));
    EXPECT_EQ(r.ephemeral.size(), 32u);
    // The 32-byte content key grows by a 16-byte tag.
    EXPECT_EQ(r.wrapped.size(), 48u);

    std::string opened;
    ASSERT_TRUE(CryptoUnwrapKey(r, "doc-1", recipientPrivate, opened));
    EXPECT_EQ(opened, contentKey);

    struct Case {
        const char* what;
        std::string context;
        std::string privateKey;
        std::string identity;
    };
    // Each case changes exactly one of the three inputs; the identity differs only in its last
    // digit.
    const Case failures[] = {
        {"context", "doc-2", recipientPrivate, r.identity},
        {"private key", "doc-1", otherPrivate, r.identity},
        {"identity", "doc-1", recipientPrivate, "0f4c7a1e-1111-8222-9333-444455556667"},
    };
    for (const Case& c : failures) {
        CryptoRecipient changed = r;
        // The ephemeral key and the wrapped bytes stay those of r, so a failure shows that the
        // identity is bound into the wrapping.
        changed.identity = c.identity;
        std::string out = "vorher";
        EXPECT_FALSE(CryptoUnwrapKey(changed, c.context, c.privateKey, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }

    // Every wrap is fresh.
    CryptoRecipient second = r;
    ASSERT_TRUE(CryptoWrapKey(contentKey, "doc-1", second));
    // The copy started with the values of r, so the differences show that both fields were written
    // anew.
    EXPECT_NE(second.ephemeral, r.ephemeral);
    EXPECT_NE(second.wrapped, r.wrapped);
    // Only 32-byte content keys are wrapped.
    EXPECT_FALSE(CryptoWrapKey(std::string(31, '\x5a'), "doc-1", second));
}

TEST(CryptoRandom, GivesTheAskedLength) {
    std::string out = "vorher";
    // Asking for nothing is a success and still replaces the old content.
    EXPECT_TRUE(CryptoRandom(0, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(CryptoRandom(64, out));
    EXPECT_EQ(out.size(), 64u);
    // 64 random bytes are all zero with a chance of 1 in 2^512, so this does not fail by accident.
    EXPECT_NE(out, std::string(64, '\0'));
}

TEST(CryptoBase64, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xfe", "+//+"},
    };
    // The byte strings are C strings and end at the first zero byte, so zero bytes are left to the
    // test of all values below. The last pair uses both special letters: its 24 bits split into
    // 62, 63, 63, 62.
    for (auto [bytes, text] : cases) {
        EXPECT_EQ(CryptoBase64(bytes), text);
        std::string decoded = "vorher";
        ASSERT_TRUE(CryptoFromBase64(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes);
    }
    std::string all;
    // 256 bytes are 85 groups of three and one byte more, so every byte value and the double
    // padding are covered.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(CryptoFromBase64(CryptoBase64(all), back));
    EXPECT_EQ(back, all);
}

TEST(CryptoBase64, DecodingIsStrict) {
    const char* refused[] = {
        "QQ=",       // length not a multiple of 4
        "Q=Q=",      // padding at the second place
        "=QQQ",      // padding at the first place
        "QQ=Q",      // a letter after padding
        "QQ==QUFB",  // padding in a group that is not the last
        "QU FB",     // blank
        "QUFB\nQUFB",
        "QUF-",  // URL-safe alphabet
        "QUF_",       "Q===",
    };
    for (const char* text : refused) {
        std::string out;
        // The output is not checked, because groups decoded before the fault may stay in it, as
        // with "QQ==QUFB".
        EXPECT_FALSE(CryptoFromBase64(text, out)) << text;
    }
    // The explicit length keeps the zero byte inside the string. With four characters the length
    // check passes, so the zero byte itself must be refused.
    std::string withZero("QU\0B", 4), out;
    EXPECT_FALSE(CryptoFromBase64(withZero, out));
    // Leftover bits before the padding are not checked.
    ASSERT_TRUE(CryptoFromBase64("QR==", out));
    // Q is 16 and R is 17: 16 * 4 plus the top two bits of 17 gives 65, the letter A, and the low
    // four bits are dropped. "QQ==" decodes to the same byte, so equal bytes do not imply equal
    // text.
    EXPECT_EQ(out, "A");
}

TEST(CryptoBase64, KeepsTheGroupsBeforeAFailure) {
    std::string out = "vorher";
    // Five characters fail the length check before the first group is decoded, so the output is
    // empty although "QUFB" alone would be valid.
    EXPECT_FALSE(CryptoFromBase64("QUFBQ", out));
    EXPECT_TRUE(out.empty());
    // The length of 8 passes, the first group is decoded and the second fails. After a false
    // result the output may therefore hold a partial text and must not be used.
    EXPECT_FALSE(CryptoFromBase64("QUFB*UFB", out));
    EXPECT_EQ(out, "AAA");
}

TEST(CryptoCleanse, ZeroesTheRetainedStorage) {
    std::string empty;
    CryptoCleanse(empty);
    EXPECT_TRUE(empty.empty());
    std::string secret(64, 's');  // beyond the small-string buffer
    const char* storage = secret.data();
    CryptoCleanse(secret);
    EXPECT_TRUE(secret.empty());
    // This stops the test if the buffer was replaced, because the loop below would then read freed
    // memory.
    ASSERT_EQ(secret.data(), storage);
    // A plain clear() would only reset the length and the first byte, so each of the 64 old bytes
    // is looked at.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(storage[i], '\0') << i;
}

}  // namespace
