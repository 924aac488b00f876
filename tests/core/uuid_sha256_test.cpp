// UUIDs and SHA-256: text forms, strict parsing, published digests, blob ids
// and streamed file hashing.
#include "core/sha256.h"
#include "core/uuid.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

TEST(Uuid, GeneratedUuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string text = Uuid::generate().toString();
        ASSERT_EQ(text.size(), 36u);
        // Positions count the hyphens: 14 is the first digit of the third group, which holds the
        // version.
        EXPECT_EQ(text[14], '4');
        // The first digit of the fourth group holds the variant. Its top two bits are 1 and 0,
        // which leaves 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second);
    }
}

TEST(Uuid, ParsesEitherCaseAndPrintsLowerCase) {
    Uuid u{};
    ASSERT_TRUE(Uuid::parse("0123ABCD-ef01-4A5b-8C9d-0123456789AB", u));
    EXPECT_EQ(u.toString(), "0123abcd-ef01-4a5b-8c9d-0123456789ab");
    // The bytes stand in the order of the text, the first pair in bytes[0] and the last in
    // bytes[15].
    EXPECT_EQ(u.bytes[0], 0x01);
    EXPECT_EQ(u.bytes[15], 0xAB);
}

TEST(Uuid, RefusesEveryOtherFormAndKeepsTheOldValue) {
    const char* refused[] = {
        "0123abcd-ef01-4a5b-8c9d-0123456789a",    // 35
        "0123abcd-ef01-4a5b-8c9d-0123456789abc",  // 37
        "0123abcd0ef01-4a5b-8c9d-0123456789ab",   // hyphen replaced
        "0123abc-def01-4a5b-8c9d-0123456789ab",   // hyphen moved
        "0123abcd-ef01-4a5b-8c9d-0123456789ag",   // not hex
        "{123abcd-ef01-4a5b-8c9d-0123456789ab",  " 123abcd-ef01-4a5b-8c9d-0123456789ab",
        "0123abcdef014a5b8c9d0123456789ab",
    };
    Uuid kept{};
    // A non-zero first byte makes a partial write visible. The form ending in 'ag' is good up to
    // its last digit, so a parser that filled the target as it went would have replaced 0x77 with
    // 0x01.
    kept.bytes[0] = 0x77;
    for (const char* text : refused) {
        Uuid u = kept;
        EXPECT_FALSE(Uuid::parse(text, u)) << text;
        EXPECT_EQ(u, kept) << text;
    }
}

TEST(Uuid, NilIsAllZero) {
    Uuid u{};
    EXPECT_TRUE(u.isNil());
    EXPECT_EQ(u.toString(), "00000000-0000-0000-0000-000000000000");
    // Setting the last byte alone shows that isNil() looks as far as the end.
    u.bytes[15] = 1;
    EXPECT_FALSE(u.isNil());
}

TEST(Sha256, MatchesFips180Digests) {
    // The third message has 56 bytes. With the padding byte and the 8-byte length that makes 65,
    // one more than a block holds, so it needs a second block.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : cases) EXPECT_EQ(Sha256::hex(message), digest);
    // Fed in pieces, the digest is the same.
    Sha256 h;
    h.update("ab", 2);
    // An empty piece may come with a null pointer and must leave the digest unchanged.
    h.update(nullptr, 0);
    h.update("c", 1);
    EXPECT_EQ(h.finishHex(), cases[1].second);
}

TEST(Sha256, MisuseAfterFinishingThrows) {
    Sha256 h;
    // The first call finishes the object. After it both more input and a second digest throw, so a
    // hash object serves for one message.
    h.finishHex();
    EXPECT_THROW(h.update("a", 1), std::logic_error);
    EXPECT_THROW(h.finishHex(), std::logic_error);
}

TEST(Sha256, BlobIdsAreExact) {
    const std::string hex64 = Sha256::hex("x");
    struct Case {
        std::string text;
        bool valid;
    };
    // Valid is the lower-case prefix with its colon and exactly 64 lower-case hex digits. The
    // cases miss this by one digit either way, by case, by a letter outside hex and by the
    // separator.
    const Case cases[] = {
        {"sha256:" + hex64, true},
        {"sha256:" + hex64.substr(1), false},
        {"sha256:" + hex64 + "0", false},
        {"SHA256:" + hex64, false},
        {"sha256:" + std::string(63, 'a') + "A", false},
        {"sha256:" + std::string(63, 'a') + "g", false},
        {"sha256-" + hex64, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256::isBlobId(c.text), c.valid) << c.text;
}

TEST(Sha256, HashesFilesByStreaming) {
    TempDir dir;
    // The starting text is no digest, so the first check cannot pass unless the call has written
    // its result.
    std::string hex = "unverändert", err;
    WriteFileBytes(dir.file("leer"), "");
    ASSERT_TRUE(Sha256::hexOfFile(dir.file("leer"), hex, err));
    EXPECT_EQ(hex, Sha256::hex(""));
    // Larger than the read buffer, not a multiple of it.
    std::string big(200000, '\0');
    // The pattern repeats after 251 bytes, which does not line up with blocks of a power of two.
    // Blocks read twice, skipped or swapped would change the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    WriteFileBytes(dir.file("groß"), big);
    ASSERT_TRUE(Sha256::hexOfFile(dir.file("groß"), hex, err));
    EXPECT_EQ(hex, Sha256::hex(big));

    hex = "unverändert";
    err.clear();
    EXPECT_FALSE(Sha256::hexOfFile(dir.file("fehlt"), hex, err));
    EXPECT_EQ(err, "nicht lesbar: " + dir.file("fehlt"));
    // On failure the output keeps its old value, so callers must go by the return value and not by
    // the text in hex.
    EXPECT_EQ(hex, "unverändert");
    // A folder opens but cannot be read.
    EXPECT_FALSE(Sha256::hexOfFile(dir.path(), hex, err));
    // The message differs from that of a missing file: here opening works and the first read
    // fails.
    EXPECT_EQ(err, "Lesefehler: " + dir.path());
}

// The pair 0f and f0 shows a swapped nibble order, and the leading zero byte is why the literal
// needs its length.
TEST(HexOf, IsLowerCaseHighNibbleFirst) { EXPECT_EQ(HexOf(std::string("\x00\x0f\xf0\xab", 4)), "000ff0ab"); }

}  // namespace
