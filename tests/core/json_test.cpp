// JSON helpers: depth limit, no exception escapes, safe writing.
#include "core/json.h"

#include <gtest/gtest.h>

TEST(Json, RefusesTextsDeeperThanTheLimitAndAcceptsTheLimit) {
    std::string atLimit = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    std::string beyond = "[" + atLimit + "]";
    nlohmann::json v;
    std::string err;
    EXPECT_TRUE(JsonParse(atLimit, v, err)) << err;
    EXPECT_EQ(JsonValueDepth(v), kJsonMaxDepth);
    EXPECT_FALSE(JsonParse(beyond, v, err));
    // A million brackets must not reach the recursive parser.
    EXPECT_FALSE(JsonParse(std::string(1000000, '['), v, err));
}

TEST(Json, BracketsInsideStringsDoNotCount) {
    std::string text = "{\"a\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}";
    nlohmann::json v;
    std::string err;
    ASSERT_TRUE(JsonParse(text, v, err)) << err;
    EXPECT_EQ(JsonTextDepth(text), 1);
}

// A quote ends a string unless an odd run of backslashes stands before it;
// a run that reaches the string's start counts from there.
TEST(Json, StringsEndAtTheirFirstUnescapedQuote) {
    struct Case {
        std::string text;  // the string's text from just after its opening quote
        size_t end;        // where its closing quote is; text.size() when none
    };
    const Case cases[] = {
        {R"(abc"x")", 3}, {R"(a\"b"x)", 4}, {R"(a\\"b")", 3}, {R"(a\\\"b")", 6}, {R"(\\\\"")", 4},
        {R"(\"")", 2},    {R"("")", 0},     {R"(abc)", 3},    {R"(abc\)", 4},    {R"(a\")", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonStringEnd(c.text, 0), c.end) << c.text;
        // Inside a longer text: what stands before `from` (the opening
        // quote, or a backslash) does not count.
        EXPECT_EQ(JsonStringEnd("\"" + c.text, 1), c.end + 1) << c.text;
        EXPECT_EQ(JsonStringEnd("\\" + c.text, 1), c.end + 1) << c.text;
    }
}

TEST(Json, LibraryFailuresBecomeResults) {
    for (const char* text : {"1e999", "[1e999]", "{", "", "nul", "\"\\ud800\""}) {
        nlohmann::json v;
        std::string err;
        EXPECT_FALSE(JsonParse(text, v, err)) << text;
        EXPECT_FALSE(err.empty()) << text;
    }
}

TEST(Json, WritingInvalidUtf8DoesNotThrow) {
    nlohmann::json v = std::string(
        "a\xff"
        "b");
    EXPECT_EQ(JsonDump(v),
              "\"a\xEF\xBF\xBD"
              "b\"");
}
