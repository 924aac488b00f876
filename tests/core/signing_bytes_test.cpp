// Canonical signing bytes and list encoding.
#include "core/signing_bytes.h"
#include "core/sha256.h"

#include <gtest/gtest.h>

namespace {

// One length-prefixed item alone, used below to build expected values piece by piece.
std::string Item(const std::string& bytes) {
    std::string out;
    AppendSigningField(out, bytes);
    return out;
}

TEST(SigningBytes, ItemsAreLengthPrefixedBigEndian) {
    // The length is passed explicitly, since a std::string made from a plain literal would end at
    // the first zero byte.
    EXPECT_EQ(Item(""), std::string("\0\0\0\0", 4));
    EXPECT_EQ(Item("ab"), std::string("\0\0\0\x02"
                                      "ab",
                                      6));
    // The mask leaves 0x0304, or 772 bytes. Both low bytes of the length are then non-zero and
    // different, so a swapped byte order shows.
    std::string big(0x01020304 & 0xFFFF, 'x');  // 0x0304 bytes
    EXPECT_EQ(Item(big).substr(0, 4), std::string("\0\0\x03\x04", 4));
    std::string withZero("a\0b", 3);
    EXPECT_EQ(Item(withZero), std::string("\0\0\0\x03"
                                          "a\0b",
                                          7));
}

TEST(SigningBytes, RecordWithoutFieldsIsTagKindDatabaseAndRecord) {
    std::string bytes = KbSigningBytes("succ", "", "rec", {});
    // Spelled out by hand so that the layout does not rest on AppendSigningField: 0x0e is the 14
    // bytes of the tag, and the empty database name still takes its four length bytes.
    std::string expected = std::string(
                               "\0\0\0\x0e"
                               "Tavri-Record-1",
                               18) +
                           std::string(
                               "\0\0\0\x04"
                               "succ",
                               8) +
                           std::string("\0\0\0\0", 4) +
                           std::string(
                               "\0\0\0\x03"
                               "rec",
                               7);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(
        KbSigningBytes("rev", "db", "r", {"f1", std::string("\0\xff", 2)}),
        Item("Tavri-Record-1") + Item("rev") + Item("db") + Item("r") + Item("f1") + Item(std::string("\0\xff", 2)));
}

TEST(SigningBytes, MovingBytesAcrossABoundaryChangesTheBytes) {
    // Joined without lengths, both sides would read 'kdrabc'. The prefixes 2 and 1 against 1 and 2
    // keep them apart.
    EXPECT_NE(KbSigningBytes("k", "d", "r", {"ab", "c"}), KbSigningBytes("k", "d", "r", {"a", "bc"}));
    EXPECT_NE(KbSigningBytes("k", "d", "r", {"x"}), KbSigningBytes("k", "dx", "r", {}));
    // An empty field adds four zero bytes and so differs from no field.
    EXPECT_NE(KbSigningBytes("k", "", "r", {""}), KbSigningBytes("k", "", "r", {}));
}

TEST(EncodeList, IsOrderIndependentAndBytewiseSorted) {
    // The first item is the count as decimal text, '2' (0x32), then come 'a' and 'b' in sorted
    // order, with a length before each of the three.
    EXPECT_EQ(HexOf(KbEncodeList({"b", "a"})), "000000013200000001610000000162");
    // Three items of five bytes make 15, or 0x0f, when the whole list is itself wrapped as one
    // field.
    EXPECT_EQ(HexOf(Item(KbEncodeList({"b", "a"})).substr(0, 4)), "0000000f");
    EXPECT_EQ(KbEncodeList({}), std::string("\0\0\0\x01"
                                            "0",
                                            5));

    struct Case {
        std::vector<std::string> list;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {{"a", "B"}, {"B", "a"}},            // upper case first
        {{"ab", "a"}, {"a", "ab"}},          // a proper prefix first
        {{"\xff", "a"}, {"a", "\xff"}},      // bytes compare unsigned
        {{"x", "y", "x"}, {"x", "x", "y"}},  // repeats stay
    };
    for (const Case& c : cases) {
        std::string expected = Item(std::to_string(c.sorted.size()));
        for (const std::string& e : c.sorted) expected += Item(e);
        // The expected side is built from the order given by hand, so a wrong sort cannot hide in
        // both sides.
        EXPECT_EQ(KbEncodeList(c.list), expected);
    }
    std::vector<std::string> caller = {"z", "a", "m"};
    std::string once = KbEncodeList(caller);
    // Sorting must happen on a copy; the caller's list keeps its order.
    EXPECT_EQ(caller, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(once, KbEncodeList({"m", "z", "a"}));
    std::vector<std::string> twelve(12, "p");
    // With twelve entries the count takes two characters, which shows it is text of varying length
    // and not a single byte.
    EXPECT_EQ(KbEncodeList(twelve).substr(0, 6), std::string("\0\0\0\x02"
                                                             "12",
                                                             6));
}

}  // namespace
