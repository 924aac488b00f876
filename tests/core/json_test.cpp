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
