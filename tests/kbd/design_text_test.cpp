// In-place edits of definition texts: the author's layout stays, nested
// members of the same name are left alone, and only an edit that cannot be
// proven rewrites the whole text.
#include "kbd/design_text.h"
#include "kbd/form.h"
#include "kbd/view.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Each expected end is one past the last character of the value; npos means the text ran out
// first. A scalar may stop with the text, so "null" gives 4, but an open string or bracket gives
// npos. Starting on a delimiter gives an empty value (end 0 for ", x"), and starting at or past
// the size gives npos.
TEST(KbDesignText, ValueEndsFoundByScanning) {
    struct Case {
        std::string text;
        size_t start;
        size_t end;
    };
    const size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {R"("a\"b" x)", 0, 6},
        {R"("a\\" x)", 0, 5},
        {R"("open)", 0, none},
        {R"({"k":"}]","l":[1,{"m":"\"["}]} rest)", 0, 30},
        {R"([1,[2,{3}]],)", 0, 11},
        {R"({"a":1] x)", 0, 7},  // bracket kinds are not matched against each other
        {R"({"a":"x)", 0, none},
        {R"([1,2)", 0, none},
        {"true, x", 0, 4},
        {"12.5e3}", 0, 6},
        {"null", 0, 4},
        {", x", 0, 0},
        {"x", 1, none},
        {"x", 5, none},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonValueEnd(c.text, c.start), c.end) << c.text;
}

TEST(KbDesignText, KeysFoundAtEveryDepthInTextOrder) {
    const std::string text = R"({"name" : "A", "fields":[{"name":"B"}], "x":"\"name\"", "name"})";
    // Spans are half-open offsets of the values, not of the keys. "B" counts although it lies
    // inside an array, so the result alone does not tell which hit is the document's own member.
    auto spans = findJsonKey(text, "name");
    ASSERT_EQ(spans.size(), 2u);  // the escaped one and the one without ":" do not count
    EXPECT_EQ(text.substr(spans[0].first, spans[0].second - spans[0].first), "\"A\"");
    EXPECT_EQ(text.substr(spans[1].first, spans[1].second - spans[1].first), "\"B\"");
}

TEST(KbDesignText, RenamingATemplateChangesOnlyTheTopLevelName) {
    const std::string form = KbFormTemplate("Alt");
    std::string out;
    ASSERT_TRUE(KbDesignSetName(form, "Neu \"1\"", out));
    std::string expected = form;
    // The 5 is the length of "Alt" with its quotes. The new name has to go in JSON-escaped, or its
    // own quote would end the string early.
    expected.replace(expected.find("\"Alt\""), 5, "\"Neu \\\"1\\\"\"");
    EXPECT_EQ(out, expected);
    KbForm parsed;
    std::string error;
    ASSERT_TRUE(KbFormParse(out, parsed, error)) << error;
    EXPECT_EQ(parsed.name, "Neu \"1\"");
    EXPECT_EQ(parsed.fields.at(0).name, "Status");

    const std::string view = KbViewTemplate("Offen");
    ASSERT_TRUE(KbDesignSetName(view, "Alle", out));
    expected = view;
    expected.replace(expected.find("\"Offen\""), 7, "\"Alle\"");
    EXPECT_EQ(out, expected);
}

TEST(KbDesignText, AliasesInsertedBesideTheName) {
    const std::string text = "{\n  \"fields\": [{\"name\": \"X\"}],\n  \"name\": \"F\",\n  \"version\": 1\n}";
    std::string out;
    // The nested "name" stands first in this text, so an edit that took the first match would put
    // the aliases into the field.
    ASSERT_TRUE(KbFormSetAliases(text, {"G", "H"}, out));
    EXPECT_EQ(
        out,
        "{\n  \"fields\": [{\"name\": \"X\"}],\n  \"name\": \"F\", \"alias\": [\"G\",\"H\"],\n  \"version\": 1\n}");
    std::string again;
    // Now alias exists, so its value is replaced where it stands. An empty list is written as []
    // and does not remove the member.
    ASSERT_TRUE(KbFormSetAliases(out, {}, again));
    EXPECT_EQ(again, "{\n  \"fields\": [{\"name\": \"X\"}],\n  \"name\": \"F\", \"alias\": [],\n  \"version\": 1\n}");
}

TEST(KbDesignText, DuplicateKeyEditsTheOccurrenceTheReaderKeeps) {
    const std::string text = R"({"alias": ["a"], "name": "F", "alias": ["b"]})";
    std::string out;
    // The JSON library keeps the last of equal keys, so changing the first one would leave ["b"]
    // in force.
    ASSERT_TRUE(KbFormSetAliases(text, {"c"}, out));
    EXPECT_EQ(out, R"({"alias": ["a"], "name": "F", "alias": ["c"]})");
}

TEST(KbDesignText, RewritesWholeWhenNoEditCanBeProven) {
    // The key is written with an escape, so its compact form never occurs.
    const std::string text = "{\"n\\u0061me\": \"F\",\n \"b\": 1}";
    std::string out;
    ASSERT_TRUE(KbDesignSetName(text, "G", out));
    EXPECT_EQ(out, "{\n  \"b\": 1,\n  \"name\": \"G\"\n}");
    // No "name" to stand beside: the new member cannot be inserted in place.
    ASSERT_TRUE(KbFormSetAliases("{\"b\":[1]}", {"x"}, out));
    EXPECT_EQ(out, "{\n  \"alias\": [\n    \"x\"\n  ],\n  \"b\": [\n    1\n  ]\n}");
}

TEST(KbDesignText, RefusesTextsThatAreNotObjects) {
    for (const char* text : {"", "[1]", "{", "\"name\"", "{} x"}) {
        // A filled output shows that a refusal writes nothing, even for "{} x", which begins with
        // a complete object.
        std::string out = "unberührt";
        EXPECT_FALSE(KbDesignSetName(text, "N", out)) << text;
        EXPECT_EQ(out, "unberührt") << text;
    }
}

TEST(KbDesignText, NameThatIsNotUtf8DoesNotThrow) {
    std::string out;
    bool ok = false;
    ASSERT_NO_THROW(ok = KbDesignSetName(R"({"name": "F", "x": 1})", "a\xff", out));
    ASSERT_TRUE(ok);
    // The byte FF comes out as U+FFFD (EF BF BD), and the spacing around the members shows that
    // the edit was still made in place.
    EXPECT_EQ(out, "{\"name\": \"a\xEF\xBF\xBD\", \"x\": 1}");
}

}  // namespace
