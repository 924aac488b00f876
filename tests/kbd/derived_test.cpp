// Plain text, document links and blob ids derived from a body.
#include "kbd/kbd.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Derives plain text, document links and blob ids from small documents and compares the results,
// order included. Each test writes a body as JSON text and passes it through Read(), which puts it
// in a minimal document. Whatever is given as more lands after the body at the top level, so it
// must start with a comma. A body that fails to read is reported with its text, but the test goes
// on with the document as it is.
KbdDocument Read(const std::string& body, const std::string& more = "") {
    KbdDocument doc;
    std::string err;
    std::string text = R"({"format":"KBD","version":1,"title":"","body":)" + body + more + "}";
    EXPECT_TRUE(KbdRead(text, doc, err)) << err << "\n" << text;
    return doc;
}

// Gives an id of valid form as long as c is a lower-case hex digit; a different digit makes a
// different blob.
std::string Blob(char c) { return "sha256:" + std::string(64, c); }

TEST(KbdPlainText, BlockByBlock) {
    // Ends inside the open text string, so each use has to close the string, the run, the list of
    // runs and the paragraph: p followed by a"}]} is a paragraph reading "a".
    const std::string p = R"({"type":"paragraph","runs":[{"type":"text","text":")";
    // A block's text ends in exactly one line feed: code "x\n" gains none, "y" gains one, and
    // empty blocks leave no line. Cells are joined by tabs, and an empty last cell keeps its tab,
    // as in "C\t\n". An image gives its alt text, or its file name only when alt is missing; an
    // empty alt gives nothing. An unknown run adds its text, an unknown block does not.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"type":"paragraph","runs":[{"type":"text","text":"A"},{"type":"linebreak"},{"type":"text","text":"B"}]}])",
         "A\nB\n"},
        {R"([{"type":"paragraph","runs":[{"type":"text","text":"A"},{"type":"linebreak"}]}])", "A\n"},
        {R"([{"type":"paragraph","runs":[]},{"type":"separator"},{"type":"mystery","text":"x"},{"type":"paragraph","runs":[{"type":"text","text":""}]}])",
         ""},
        {R"([{"type":"heading","level":1,"runs":[{"type":"link","text":"L","url":"u"},{"type":"text","text":"\r"}]}])",
         "L\r\n"},
        {R"([{"type":"code","text":"x\n"},{"type":"code","text":"y"}])", "x\ny\n"},
        {R"([{"type":"list","ordered":false,"items":[{"blocks":[)" + p + R"(a"}]}]},{"blocks":[]},{"blocks":[)" + p +
             R"(b"}]}]}]}])",
         "a\nb\n"},
        {R"([{"type":"table","rows":[{"cells":[{"blocks":[)" + p + R"(A"}]}]},{"blocks":[)" + p +
             R"(B"}]}]}]},{"cells":[{"blocks":[)" + p + R"(C"}]}]},{"blocks":[]}]}]}])",
         "A\tB\nC\t\n"},
        {R"([{"type":"table","rows":[{"cells":[{"blocks":[)" + p + R"(X"}]},)" + p + R"(Y"}]}]}]}]}])", "X\nY\n"},
        {R"([{"type":"image","blob":")" + Blob('a') + R"(","filename":"f.png","mime_type":"image/png","alt":"Bild"}])",
         "Bild\n"},
        {R"([{"type":"image","blob":")" + Blob('a') + R"(","filename":"f.png","mime_type":"image/png"}])", "f.png\n"},
        {R"([{"type":"image","blob":")" + Blob('a') + R"(","filename":"f.png","mime_type":"image/png","alt":""}])", ""},
        {R"([{"type":"attachment","blob":")" + Blob('a') + R"(","filename":"a.pdf","mime_type":"m","size":1}])",
         "a.pdf\n"},
        {R"([{"type":"paragraph","runs":[{"type":"image","blob":")" + Blob('a') +
             R"(","filename":"i","mime_type":"m","alt":"alt"},{"type":"attachment","blob":")" + Blob('b') +
             R"(","filename":"d","mime_type":"m","size":0},{"type":"new","text":"u"}]}])",
         "altdu\n"},
    };
    for (const auto& [body, text] : cases) EXPECT_EQ(KbdPlainText(Read(body)), text) << body;
}

TEST(KbdDocumentLinks, InDocumentOrderWithDuplicates) {
    const std::string a = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string b = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    auto link = [](const std::string& db, const std::string& d) {
        return R"({"type":"documentlink","text":"t","database":")" + db + R"(","document":")" + d + R"("})";
    };
    // Five links go in and three come out. The one from "x" to "y" has no UUIDs and reads as an
    // unknown run, and the link to b in the "weird" block is skipped with its unknown block.
    std::string body =
        "[" + std::string(R"({"type":"paragraph","runs":[)") + link(a, b) + "," + link(a, b) + "]}," +
        R"({"type":"list","ordered":true,"items":[{"blocks":[{"type":"paragraph","runs":[)" + link(b, a) + "]}]}]}," +
        R"({"type":"paragraph","runs":[{"type":"documentlink","text":"t","database":"x","document":"y"}]},)" +
        R"({"type":"weird","runs":[)" + link(b, b) + "]}" + "]";
    auto links = KbdDocumentLinks(Read(body));
    std::vector<std::pair<std::string, std::string>> expected = {{a, b}, {a, b}, {b, a}};
    EXPECT_EQ(links, expected);
}

TEST(KbdBlobIds, EachOnceInOrderOfFirstOccurrence) {
    const std::string img = R"({"type":"image","blob":")" + Blob('a') + R"(","filename":"f","mime_type":"m"})";
    // Blob a stands in a block and in a run but counts once. Ids are also found in members the
    // reader does not know: c in a text run, d in the table's "thumb", e in an unknown block.
    // "sha256:xyz" lacks the form of an id and is passed over.
    std::string body = "[" + img + R"(,{"type":"paragraph","runs":[{"type":"image","blob":")" + Blob('a') +
                       R"(","filename":"f","mime_type":"m"},{"type":"text","text":"x","ref":")" + Blob('c') +
                       R"("}]},{"type":"table","rows":[{"cells":[{"blocks":[{"type":"attachment","blob":")" +
                       Blob('b') + R"(","filename":"f","mime_type":"m","size":1}]}]}],"thumb":{"k":")" + Blob('d') +
                       R"(","bad":"sha256:xyz"}},{"type":"future","payload":[")" + Blob('e') + R"("]}])";
    // A member of the document itself is searched as well, after the body, so f comes last.
    KbdDocument doc = Read(body, R"(,"cover":")" + Blob('f') + R"(")");
    std::vector<std::string> expected = {Blob('a'), Blob('c'), Blob('b'), Blob('d'), Blob('e'), Blob('f')};
    EXPECT_EQ(KbdBlobIds(doc), expected);
}

TEST(KbdBlobIds, SealedDocumentListsItsBlobsAsTheyStand) {
    // Entries of the "blobs" list need not look like ids: "nicht-geprüft" is returned, unlike
    // "sha256:xyz" above. Only the number 7 drops out, as it is not a string.
    KbdDocument doc = Read("[]", R"(,"encrypted":{"blobs":["nicht-geprüft",")" + Blob('1') + R"(",7]})");
    std::vector<std::string> expected = {Blob('1'), "nicht-geprüft"};
    EXPECT_EQ(KbdBlobIds(doc), expected);
}

}  // namespace
