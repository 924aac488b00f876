// Cluster and word stepping over UTF-8, and the insert filter.
#include "richtext/rich_text_internal.h"

#include <gtest/gtest.h>

namespace {

// Checks how the text helpers step over UTF-8 by visible character and by word, and how inserted
// text is filtered. Positions are byte offsets throughout, so a step can be many bytes long.
// Stepping forward and backward is held to the same boundaries on well-formed clusters, and
// malformed bytes and offsets past the end must still give a defined result.
struct ClusterCase {
    const char* name;
    std::string text;
    std::vector<size_t> boundaries;  // from 0 to the end, as RtNextChar visits them
};

TEST(Characters, ClustersForwardAndBackward) {
    // For the first case, e takes 1 byte and the accent 2, so the boundaries are 0, 3 and 4. The
    // two flag letters stay separate steps. Literals are split after an escape such as \xFF
    // because a following b would be read as another hex digit.
    const std::vector<ClusterCase> cases = {
        {"combining acute", "e\xCC\x81x", {0, 3, 4}},
        {"woman ZWJ laptop", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", {0, 11}},
        {"thumbs up with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0, 8}},
        {"heart with variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", {0, 6}},
        {"flag: two regional indicators", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {0, 4, 8}},
        {"lone FF",
         "a\xFF"
         "b",
         {0, 1, 2, 3}},
        {"ZWJ first joins the next",
         "\xE2\x80\x8D"
         "a",
         {0, 4}},
    };
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> forward{0};
        // The loop ends only because each step advances, even over an invalid byte.
        for (size_t i = 0; i < c.text.size();) forward.push_back(i = RtNextChar(c.text, i));
        EXPECT_EQ(forward, c.boundaries);
        std::vector<size_t> backward{c.text.size()};
        // Inserting at the front puts the backward stops in ascending order, ready to compare with
        // the same list.
        for (size_t i = c.text.size(); i > 0;) backward.insert(backward.begin(), i = RtPrevChar(c.text, i));
        EXPECT_EQ(backward, c.boundaries);
    }
}

TEST(Characters, MalformedAndEnds) {
    // The last character lacks its third byte. Forward, each leftover byte is a step of its own;
    // backward from 3, both are taken in one step to 1.
    const std::string truncated = "a\xE2\x82";
    EXPECT_EQ(RtNextChar(truncated, 1), 2u);
    EXPECT_EQ(RtNextChar(truncated, 2), 3u);
    EXPECT_EQ(RtPrevChar(truncated, 3), 1u);
    EXPECT_EQ(RtPrevChar("\xF0\x9F\x91\xA9", 1), 0u);
    EXPECT_EQ(RtPrevChar("xyz", 1), 0u);
    EXPECT_EQ(RtNextChar("abc", 3), 3u);
    EXPECT_EQ(RtNextChar("abc", 9), 3u);
    // An offset past the end is first pulled back to 3, so the step lands on 2.
    EXPECT_EQ(RtPrevChar("abc", 9), 2u);
    EXPECT_EQ(RtPrevChar("", 0), 0u);
    // A lead byte without its continuation decodes as its own value with length 1, so callers
    // always move on.
    const RtUtf8Char c = DecodeUtf8At("\xC3", 1, 0);
    EXPECT_EQ(c.code, 0xC3u);
    EXPECT_EQ(c.bytes, 1u);
    EXPECT_EQ(DecodeUtf8At("\xC3\xA9", 2, 0).code, 0xE9u);
}

TEST(Characters, WordCharacters) {
    // Beyond ASCII, letters, the euro sign and emoji count as word characters, while spaces,
    // dashes, the ellipsis, the guillemet and the object character do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"_", true},
        {"7", true},
        {"\xC3\xA9", true},
        {"\xC3\x9F", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {" ", false},
        {"-", false},
        {"\xC2\xA0", false},
        {"\xE2\x80\x93", false},
        {"\xE2\x80\xA6", false},
        {"\xEF\xBF\xBC", false},
        {"\xC2\xAB", false},
        {"\xC2\xB5", true},
        {"\xE3\x80\x80", false},
    };
    for (const auto& [text, word] : cases) EXPECT_EQ(IsWordCharAt(text, 0), word) << text;
    EXPECT_FALSE(IsWordCharAt("a", 1));
}

TEST(Characters, Words) {
    size_t s = 0, e = 0;
    const std::string fooBar = "foo bar";
    struct WordAtCase {
        size_t at, start, end;
    };
    // A gap is a run of its own, so offset 3 gives the space from 3 to 4; the end of the text
    // gives an empty range.
    for (const WordAtCase& c : std::vector<WordAtCase>{{5, 4, 7}, {3, 3, 4}, {7, 7, 7}, {0, 0, 3}, {2, 0, 3}}) {
        RtWordAt(fooBar, c.at, s, e);
        EXPECT_EQ(s, c.start) << c.at;
        EXPECT_EQ(e, c.end) << c.at;
    }
    const std::string comma = "foo, bar";
    // From 0 the step passes foo and then the comma and space, reaching 5. Backward from 5 it
    // passes the gap first and then the word.
    EXPECT_EQ(RtNextWord(comma, 0), 5u);
    EXPECT_EQ(RtNextWord(comma, 3), 5u);
    EXPECT_EQ(RtNextWord(comma, 5), 8u);
    EXPECT_EQ(RtPrevWord(comma, 8), 5u);
    EXPECT_EQ(RtPrevWord(comma, 5), 0u);
    EXPECT_EQ(RtPrevWord(comma, 0), 0u);
}

TEST(Characters, CleanInsertText) {
    // CR LF and a lone CR become LF, tabs stay, and other control bytes below 0x20 go, as does the
    // object character. In the last case removing the inner object character forms a new one,
    // which must go too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("a\r\nb\rc\x07"
                     "d\t\xEF\xBF\xBC"),
         "a\nb\nc"
         "d\t"},
        {std::string("\x00\x01\x1F", 3), ""},
        {"\xC3\xA9\x7F", "\xC3\xA9\x7F"},
        // An object character that only forms once a control byte is gone.
        {"\xEF\x01\xBF\xBC"
         "x",
         "x"},
        {"\xEF\xEF\xBF\xBC\xBF\xBC", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanInsertText(in), out);
}

}  // namespace
