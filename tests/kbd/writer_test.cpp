// KbdWrite writes the text straight from the model; it must give exactly the
// compact dump of the document's JSON tree, also for what only code in memory
// can build: extra members that clash with known ones, unsorted and repeated
// fields, bytes that are not UTF-8, control characters and floats.
#include "core/json.h"
#include "kbd/kbd.h"
#include "kbd/kbd_internal.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Both tests hand a document to this helper, which serializes it twice, once with KbdWrite and
// once through KbdDocumentJson and JsonDump, and compares the two strings byte for byte. The
// expected text is computed and not spelled out, so a change of the format passes as long as both
// paths change alike. The first test gets its documents from KbdRead, the second fills the model's
// members by hand. The output is not read back in either.
void ExpectSameAsTree(const KbdDocument& doc, const char* what) {
    std::string fast;
    // A throw here ends this helper only; the calling test goes on with its next document.
    ASSERT_NO_THROW(fast = KbdWrite(doc)) << what;
    EXPECT_EQ(fast, JsonDump(KbdDocumentJson(doc))) << what;
}

TEST(KbdWriter, TextsReadFromOutside) {
    const std::vector<std::string> texts = {
        R"({"format":"KBD","version":1,"title":"","body":[]})",
        R"({"": 0, "a": {"z": [1, -2, 3.5, 1e300, -0.0, true, null, "\u0000\u001f\"\\/"], "": {}}, "zz": [],
            "format":"KBD","version":7,"title":"T \t ä 😀","categories":[["a"]],
            "fields":{"B":{"type":"number","values":[1.5,2,-3,18446744073709551615],"": 1,"z":2},
                      "a":{"type":"bool","values":[true]},"x":{"type":"neu","values":[{"k":[{}]}]}},
            "body":[
              {"type":"paragraph","runs":[
                 {"type":"text","text":"x","italic":true,"underline":true,"code":true,"a":1,"zz":2},
                 {"type":"link","text":"l","url":"u","bold":true,"type2":0},
                 {"type":"documentlink","text":"d","database":"0F8FAD5B-D9CB-469F-A165-70867728950E","document":"0f8fad5b-d9cb-469f-a165-70867728950e"},
                 {"type":"linebreak","x":[]},
                 {"type":"image","blob":"sha256:0000000000000000000000000000000000000000000000000000000000000000","filename":"f","mime_type":"m","alt":"a","width":3,"height":4,"bold":true},
                 {"type":"attachment","blob":"sha256:0000000000000000000000000000000000000000000000000000000000000000","filename":"f","mime_type":"m","size":9,"width":2},
                 {"type":"nope"}, 1, "s", [null]]},
              {"type":"heading","level":3,"runs":[],"align":"x"},
              {"type":"list","ordered":false,"items":[{"blocks":[{"type":"separator","b":1}],"a":0,"c":0}]},
              {"type":"code","text":"\n","language":"c","l":1},
              {"type":"code","text":""},
              {"type":"table","rows":[{"cells":[{"blocks":[],"x":1},{"blocks":[{"type":"paragraph","runs":[]}]}],"a":1}],"header_rows":1,"align":["left","center"],"b":2},
              {"type":"table","rows":[{"cells":[{"blocks":[]}]}]},
              {"type":"image","blob":"sha256:1111111111111111111111111111111111111111111111111111111111111111","filename":"","mime_type":""},
              {"type":"attachment","blob":"sha256:1111111111111111111111111111111111111111111111111111111111111111","filename":"a","mime_type":"b","size":0},
              {"type":"mystery","deep":{"x":[{"y":2.25}]}}, "text", 3, 1.5, null, true, [], {}
            ]})",
    };
    for (const std::string& text : texts) {
        // A fresh document for each text, so that nothing of the one before can stay in it.
        KbdDocument doc;
        std::string err;
        ASSERT_TRUE(KbdRead(text, doc, err)) << err;
        ExpectSameAsTree(doc, text.substr(0, 60).c_str());
    }
}

TEST(KbdWriter, DocumentsBuiltInMemory) {
    KbdDocument doc;
    doc.version = 2;
    // \xe2\x82 lacks its third byte, \xed\xa0\x80 would be the surrogate U+D800, \xc0\xaf is an
    // overlong slash and \xf4\x90\x80\x80 would be U+110000, one past the last code point. The
    // last tag below holds the well-formed neighbours, such as \xed\x9f\xbf for U+D7FF and
    // \xee\x80\x80 for U+E000.
    doc.title = std::string("bad \xff\xfe utf8 \xe2\x82 end \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80");
    // One kind of malformed sequence per name, each next to well-formed ones.
    doc.tags = {{"a\x01", "\xc3"},
                {"b \xed\xa0\x80 surrogate"},
                {"\xc0\xaf overlong"},
                {"\xe0\x80\x80 overlong"},
                {"\xf0\x8f\xbf\xbf overlong"},
                {"\xf4\x90\x80\x80 too large"},
                {"\xe2\x82 cut"},
                {"\xf0\x9f\x98"},
                {"\x80 stray"},
                {"ok \xf0\x9f\x98\x80 \xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf \xdf\xbf"}};
    // The test does not say which side wins a clash such as body; it only demands that both paths
    // decide alike. A value and a name that are not UTF-8 come in through the extras too.
    doc.extra = json::object({{"tags", "ersetzt"}, {"categories", 1}, {"body", 2}, {"aa", "x\xff"}, {"\xfe", 1}});
    // The names arrive as z, a, z, m\xff, while a JSON object of the tree holds one member per
    // name in key order. Writing the vector as it stands would give z twice, and once before a.
    doc.fields.push_back({"z", "text", {"1"}, json::object({{"type", "alt"}, {"values", 0}, {"k", "v"}})});
    doc.fields.push_back({"a", "number", {1.25, 1e20, -0.5}, nullptr});
    doc.fields.push_back({"z", "text", {"2"}, nullptr});  // same name again: this one counts
    doc.fields.push_back({"m\xff", "x", {json::array({json::object({{"\x80", "\x80"}})})}, "not an object"});

    KbdBlock p;
    KbdRun marks;
    // JSON demands escapes below 0x20 only, so \x7f lies just outside; \b and \f have short forms,
    // \x1f has none.
    marks.text = "\x7f\x1f\b\f";
    marks.bold = true;
    // Different clashes in one run: bold is set in the model and denied here, code is a mark the
    // model leaves unset, and url belongs to links.
    marks.extra = json::object({{"bold", false}, {"code", 1}, {"text", "alt"}, {"url", "bleibt"}});
    KbdRun image;
    image.kind = KbdRun::Image;
    image.blob = "no check on write";
    // In the texts above width and alt come with images, size with attachments; here all three are
    // only in the extra.
    image.extra = json::object({{"width", 5}, {"alt", "entfernt"}, {"size", 1}});
    KbdRun attachment;
    attachment.kind = KbdRun::Attachment;
    attachment.size = -7;
    attachment.extra = json::object({{"width", 5}});
    KbdRun unknown;
    unknown.kind = KbdRun::Unknown;
    unknown.extra = "rohes \xff";
    p.runs = {marks, image, attachment, unknown};
    p.extra = json::object({{"runs", 0}, {"level", 2}});

    KbdBlock code;
    code.kind = KbdBlock::Code;
    code.text = "x";
    code.extra = json::object({{"language", "entfernt"}});
    KbdBlock table;
    table.kind = KbdBlock::Table;
    // From the outside in: a row of cells and extra, whose cells hold a single cell of blocks and
    // extra, with no blocks in it. The row's own extra is a string and so has no members to merge.
    table.rows.push_back({{{{}, json::object({{"blocks", 1}, {"c", 1}})}}, "kein Objekt"});
    table.extra = json::object({{"header_rows", 3}, {"align", 1}});
    KbdBlock list;
    list.kind = KbdBlock::List;
    list.ordered = true;
    // The paragraph is copied, so its runs are written at two depths, in the body and inside this
    // item.
    list.items.push_back({{p}, json::object({{"blocks", 0}, {"x", 1}})});
    KbdBlock old;  // a kind changed without clearing what the old kind used
    old.kind = KbdBlock::Separator;
    old.runs = {marks};
    old.text = "t";
    old.rows = table.rows;
    KbdBlock opaque;
    opaque.kind = KbdBlock::Unknown;
    // nlohmann::json keeps 1.0 a float beside the integer 2, and sorts a before b whatever the
    // order here.
    opaque.extra = json::object({{"b", json::array({1.0, 2})}, {"a", nullptr}});
    doc.body = {p, code, table, list, old, opaque, KbdBlock{}};
    ExpectSameAsTree(doc, "in memory");

    KbdDocument empty;
    ExpectSameAsTree(empty, "default");
}

}  // namespace
