// The manifest's text read from its file a buffer at a time: strings, values,
// nesting and the elements of the documents come out as a scan of the whole
// text in memory finds them, wherever a string's escapes meet the end of the
// scan's buffer.
#include "replication/manifest_text.h"

#include "core/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kEdge = ManifestCursor::kBufferBytes;

// A string value that begins at offset 0 and whose text puts `at` (a piece
// with backslashes and quotes) so that its byte `cut` is the first of the
// second buffer.
std::string StringWith(const std::string& at, size_t cut) {
    std::string text = "\"" + std::string(kEdge - 1 - cut, 'a') + at;
    return text + std::string(100, 'b') + "\"";
}

TEST(ManifestTextTest, StringsEndWhereTheWholeTextSaysWhereverTheBufferEnds) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"closing quote first in the second buffer", StringWith("\"", 0) + "]"},
        {"escaped quote cut after its backslash", StringWith("\\\"", 1)},
        {"three backslashes cut after two, then a quote", StringWith("\\\\\\\"", 2)},
        {"two backslashes before the edge, quote after it", StringWith("\\\\\"", 2) + "x"},
        {"one backslash before the edge, one after, then a quote", StringWith("\\\\\"", 1) + "x"},
        {"only backslashes up to the edge", "\"" + std::string(kEdge - 1, '\\') + "\\\"" + std::string(10, 'c') + "\""},
        {"a string over three buffers", "\"" + std::string(3 * kEdge, 'd') + "\\\\\""},
        {"a string never closed", "\"" + std::string(kEdge + 5, 'e') + "\\\""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFileBytes(dir.file("m.json"), c.text);
        const ManifestText text(dir.file("m.json"));
        ASSERT_EQ(text.size(), c.text.size()) << c.what;
        ManifestCursor cursor(text);
        cursor.at(0);  // the buffer begins with the text
        EXPECT_EQ(cursor.stringEnd(1), JsonStringEnd(c.text, 1)) << c.what;
        ManifestCursor fresh(text);
        const size_t end = std::min(JsonStringEnd(c.text, 1) + 1, c.text.size());
        EXPECT_EQ(fresh.valueEnd(0), end) << c.what;
    }
}

// A documents array whose elements hold strings with escapes, brackets and
// braces, placed to straddle the buffers: the same elements, the same depth.
TEST(ManifestTextTest, ElementsAndDepthAsTheWholeTextHasThem) {
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    std::string filler(kEdge / 3 - 11, 'f');
    for (int i = 0; i < 9; ++i) {
        nlohmann::ordered_json entry = {{"uuid", std::to_string(i)},
                                        {"kbd", {{"title", filler + "\"\\]}[{" + std::string(i, '\\')}}},
                                        {"deep", {{"a", {{"b", nlohmann::ordered_json::array({i})}}}}}};
        documents.push_back(entry);
        filler += "x";
    }
    nlohmann::ordered_json whole = {{"format", "Tavri-Import"}, {"version", 1}, {"documents", documents}};
    const std::string written = whole.dump(1);
    TempDir dir;
    WriteFileBytes(dir.file("m.json"), written);
    const ManifestText text(dir.file("m.json"));

    ManifestCursor cursor(text);
    EXPECT_EQ(cursor.depth(0, kJsonMaxDepth), JsonTextDepth(written));
    const ManifestMembers members = ManifestFindMembers(text);
    ASSERT_TRUE(members.isObject);
    ASSERT_TRUE(members.documents.found);
    EXPECT_EQ(ManifestParse(text, members.format), "Tavri-Import");
    ManifestElements elements(text, members.documents);
    std::vector<nlohmann::ordered_json> read;
    for (std::vector<ManifestSpan> run; !(run = elements.next(4)).empty();)
        for (const ManifestSpan& span : run) read.push_back(ManifestParse(text, span));
    ASSERT_EQ(read.size(), documents.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], documents[i]) << i;
}

}  // namespace
