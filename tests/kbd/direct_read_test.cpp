// KbdRead's direct way against its tree way: for texts in the writer's shape
// the direct reader must answer, and whatever it answers must be the very
// document the tree reader makes (every member, the kept unknown JSON and its
// type); every other text must reach the tree reader untouched.
#include "core/json.h"
#include "kbd/kbd.h"
#include "kbd/kbd_internal.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// The prefix plus exactly 64 hex digits. kLeft holds an image with the short "sha256:00" as the
// counterpart that the direct reader must not take.
const std::string kBlob = "sha256:" + std::string(64, 'a');
const std::string kUuid = "0f0e0d0c-0b0a-4908-8706-050403020100";

// Declared ahead because blocks and block lists describe each other: a list item or table cell
// holds blocks again.
json Describe(const std::vector<KbdBlock>& blocks);

// The type name stands beside the value so that a null and an empty object are plainly different
// results. Because the first element is a string, the JSON library makes an array of this list; a
// list made up only of pairs that start with a string would become an object.
json DescribeExtra(const json& extra) { return {extra.type_name(), extra}; }

// An absent number becomes a text, which no present number can equal, so a missing width differs
// from any width that was read.
json Optional(const std::optional<int>& v) { return v ? json(*v) : json("none"); }
// An absent text and an empty one stay apart here, as "none" and "". A reader that turned a
// missing alt into an empty one would be noticed.
json Optional(const std::optional<std::string>& v) { return v ? json(*v) : json("none"); }

// Values are listed by position, without names. A member added to KbdRun has to be added here as
// well, or the two readers could differ in it without any test failing.
json Describe(const KbdRun& r) {
    return {r.kind,
            r.text,
            r.bold,
            r.italic,
            r.underline,
            r.code,
            r.url,
            r.database,
            r.document,
            r.blob,
            r.filename,
            r.mime_type,
            Optional(r.width),
            Optional(r.height),
            Optional(r.alt),
            r.size,
            DescribeExtra(r.extra)};
}

// Covers the members of every kind of block at once, so a value left in a member that does not
// belong to the kind shows up too. Items and cells go back through the list overload, which makes
// the description as deep as the document.
json Describe(const KbdBlock& b) {
    json runs = json::array(), items = json::array(), rows = json::array();
    for (const KbdRun& r : b.runs) runs.push_back(Describe(r));
    for (const KbdListItem& item : b.items) items.push_back({Describe(item.blocks), DescribeExtra(item.extra)});
    for (const KbdTableRow& row : b.rows) {
        json cells = json::array();
        for (const KbdTableCell& cell : row.cells) cells.push_back({Describe(cell.blocks), DescribeExtra(cell.extra)});
        // Cells, rows and items carry their own unknown JSON, so each level adds its extra;
        // otherwise a member lost from a row would go unseen.
        rows.push_back({cells, DescribeExtra(row.extra)});
    }
    return {b.kind,
            runs,
            b.level,
            b.ordered,
            items,
            b.text,
            Optional(b.language),
            b.blob,
            b.filename,
            b.mime_type,
            Optional(b.width),
            Optional(b.height),
            Optional(b.alt),
            b.size,
            rows,
            b.header_rows,
            b.align,
            DescribeExtra(b.extra)};
}

json Describe(const std::vector<KbdBlock>& blocks) {
    json out = json::array();
    for (const KbdBlock& b : blocks) out.push_back(Describe(b));
    return out;
}

// The document becomes one string, so two readings are compared with a plain string comparison and
// a failure prints both in full. Recipients and the lock are included although they are not part
// of the text, which shows whether a reader reset them.
std::string Describe(const KbdDocument& d) {
    json fields = json::array();
    for (const KbdField& f : d.fields) {
        // Integers keep their kind (signed or not) as the JSON library read them.
        json kinds = json::array();
        // The dump alone would hide this: a signed and an unsigned 1 print alike. In kDirect,
        // 9999999999999999999 exceeds the signed 64-bit range but fits unsigned, and
        // 99999999999999999999 fits neither and becomes a floating-point number.
        for (const json& v : f.values) kinds.push_back(static_cast<int>(v.type()));
        fields.push_back({f.name, f.type, f.values, kinds, DescribeExtra(f.extra)});
    }
    return json{d.version, d.title, d.tags, fields, Describe(d.body), DescribeExtra(d.extra), d.recipients, d.locked}
        .dump();
}

// What a reader made of a text: its answer, its reason and its document
// (a document given beforehand shows what a refusal left).
std::string Outcome(bool ok, const std::string& err, const KbdDocument& d) {
    // The reason appears only for a refusal. Two readers therefore have to agree on the message
    // when they refuse, but what a success leaves in err is not compared.
    return (ok ? "read " : "refused " + err + " ") + Describe(d);
}

// Neither value is a default, so both outcomes can be seen: a refusal has to leave "vorher" and
// "r" in place, and a success has to replace them just as the tree reader does.
KbdDocument Before() {
    KbdDocument d;
    d.title = "vorher";
    d.recipients = {"r"};
    return d;
}

// ByTree and ByRead differ only in the reader they call. Both start from Before() and an empty
// reason, so any difference in their results comes from the reader.
std::string ByTree(const std::string& text) {
    KbdDocument d = Before();
    std::string err;
    const bool ok = KbdReadTree(text, d, err);
    return Outcome(ok, err, d);
}

std::string ByRead(const std::string& text) {
    KbdDocument d = Before();
    std::string err;
    const bool ok = KbdRead(text, d, err);
    return Outcome(ok, err, d);
}

std::string Doc(const std::string& body, const std::string& members = "") {
    // The fragment goes between body and format and has to bring its own leading comma. That is
    // the sorted place for fields but not for tags, so texts built here are not all in sorted
    // member order.
    return R"({"body":)" + body + members + R"(,"format":"KBD","title":"T","version":1})";
}

std::string Para(const std::string& runs) { return R"({"runs":)" + runs + R"(,"type":"paragraph"})"; }

std::string NestedLists(int levels) {
    std::string s = Para(R"([{"text":"innen","type":"text"}])");
    // Each turn wraps the text so far in one list with a single item. With 16 levels the text
    // belongs to kDirect, with 17 to kLeft, which pins the nesting limit from both sides.
    for (int i = 0; i < levels; ++i) s = R"({"items":[{"blocks":[)" + s + R"(]}],"ordered":false,"type":"list"})";
    return s;
}

// Texts of the writer's shape, one per kind and member, with what the JSON
// itself allows in them (escapes, white space, any member order).
const std::vector<std::string> kDirect = {
    R"({"body":[],"format":"KBD","title":"","version":1})",
    Doc("[" + Para(R"([{"bold":true,"code":false,"italic":true,"text":"a","type":"text","underline":true}])") + "]"),
    Doc("[" + Para(R"([{"text":"x","type":"link","url":"https://e.example/?a=1&b"}])") + "]"),
    Doc("[" +
        Para(R"([{"database":")" + kUuid + R"(","document":")" + kUuid + R"(","text":"d","type":"documentlink"}])") +
        "]"),
    Doc("[" + Para(R"([{"type":"linebreak"},{"text":"","type":"text"}])") + "]"),
    Doc("[" +
        Para(R"([{"alt":"b","blob":")" + kBlob +
             R"(","filename":"a.png","height":2,"mime_type":"image/png","type":"image","width":1000000}])") +
        "]"),
    Doc("[" +
        Para(R"([{"blob":")" + kBlob +
             R"(","filename":"a.pdf","mime_type":"application/pdf","size":0,"type":"attachment"}])") +
        "]"),
    Doc(R"([{"level":3,"runs":[],"type":"heading"},{"text":"a\nb","type":"code"},)"
        R"({"language":"c++","text":"","type":"code"},{"type":"separator"}])"),
    Doc(R"([{"blob":")" + kBlob + R"(","filename":"","mime_type":"","type":"image"},{"blob":")" + kBlob +
        R"(","filename":"f","mime_type":"m","size":999999999999999999,"type":"attachment"}])"),
    Doc("[" + NestedLists(16) + R"(,{"items":[],"ordered":true,"type":"list"}])"),
    // Values as deep as a text may be.
    Doc("[]", R"(,"fields":{"a":{"type":"neu","values":[)" + std::string(124, '[') + std::string(124, ']') + "]}}"),
    Doc(R"([{"align":["left","center"],"header_rows":2,"rows":[{"cells":[{"blocks":[]},{"blocks":[)" + NestedLists(2) +
        R"(]}]},{"cells":[{"blocks":[{"type":"separator"}]},{"blocks":[]}]}],"type":"table"}])"),
    Doc(R"([{"header_rows":0,"rows":[{"cells":[{"blocks":[{"items":[{"blocks":[{"rows":[{"cells":[{"blocks":[]}]}],"type":"table"}]}],"ordered":false,"type":"list"}]}]}],"type":"table"}])"),
    Doc("[]", R"(,"fields":{"A":{"type":"text","values":["x","y"]},"b":{"type":"number","values":[1,-2,2.5,1e3,-0.0]},)"
              R"("b1":{"type":"number","values":[0,-0,7,999999999999999999,-999999999999999999]},)"
              R"("b2":{"type":"number","values":[0,9999999999999999999,99999999999999999999]},)"
              R"("b3":{"type":"neu","values":["x\u00e4\n",false,true,-3]},"b4":{"type":"neu","values":[null]},)"
              R"("c":{"type":"bool","values":[true]},"d":{"type":"names","values":[")" +
                  kUuid +
                  R"("]},"e":{"type":"neu","values":[{"z":[1,{"y":null}],"a":"]}\"["},[]]},)"
                  R"("f":{"type":"date","values":[]}},"tags":[["A","B"],["ä"]])"),
    // Escapes, UTF-8 of every length and JSON white space everywhere.
    " \r\n{ \"version\" : 7 ,\t\"title\" : \"\\\"\\\\\\/\\b\\f\\r\\t\\u0000\\u00e4\\u20AC\\ud83d\\ude00 äЖ€😀\x7f\","
    " \"body\" : [ { \"type\" : \"paragraph\" , \"runs\" : [ { \"type\" : \"text\" , \"text\" : \"\\u0041\" } ] } ] ,"
    " \"format\" : \"K\\u0042D\" } \n",
};

// Texts the direct reader must leave to the tree: members and kinds it does
// not know, texts it cannot prove it reads the same, and refusals.
const std::vector<std::string> kLeft = {
    Doc("[]", R"(,"neu":1)"),
    Doc("[]", R"(,"categories":[["A"]])"),
    Doc("[]", R"(,"fields":{"b":{"type":"text","values":[]},"a":{"type":"text","values":[]}})"),
    Doc("[]", R"(,"fields":{"a":{"type":"text","values":["1"]},"a":{"type":"text","values":["2"]}})"),
    Doc("[]", R"(,"fields":{"A":{"type":"text","values":[]},"a":{"type":"text","values":[]}})"),
    Doc("[]", R"(,"fields":{"a":{"neu":0,"type":"text","values":[]}})"),
    Doc("[]", R"(,"fields":{"a":{"type":"number","values":["x"]}})"),
    Doc("[]", R"(,"fields":{"a":{"type":"number","values":[1e999]}})"),
    Doc("[]", R"(,"fields":{"a":{"type":"neu","values":[)" + std::string(125, '[') + std::string(125, ']') + "]}}"),
    Doc("[]", R"(,"fields":{"a":{"type":"text","values":[1,]}})"),
    Doc("[]", R"(,"tags":[[]])"),
    Doc("[]", R"(,"tags":[[""]])"),
    R"({"body":[],"format":"KBD","title":"T","title":"U","version":1})",
    R"({"body":[],"format":"KBD","title":"","version":1.0})",
    R"({"body":[],"format":"KBD","title":"","version":0})",
    R"({"body":[],"format":"KBD","title":"","version":-1})",
    R"({"body":[],"format":"KBD","title":"","version":01})",
    R"({"body":[],"format":"KBD","title":"","version":18446744073709551615})",
    R"({"body":[],"format":"kbd","title":"","version":1})",
    R"({"body":[],"format":"KBD","version":1})",
    R"({"body":[],"format":"KBD","title":"","version":1} x)",
    R"({"body":[],"format":"KBD","title":"","version":1,})",
    R"([{"body":[],"format":"KBD","title":"","version":1}])",
    "\xEF\xBB\xBF"
    R"({"body":[],"format":"KBD","title":"","version":1})",
    R"({"body":[],"format":"KBD","title":"\ud800","version":1})",
    R"({"body":[],"format":"KBD","title":"\udc00\ud800","version":1})",
    R"({"body":[],"format":"KBD","title":"\x","version":1})",
    "{\"body\":[],\"format\":\"KBD\",\"title\":\"\t\",\"version\":1}",
    "{\"body\":[],\"format\":\"KBD\",\"title\":\"\xC0\xAF\",\"version\":1}",
    "{\"body\":[],\"format\":\"KBD\",\"title\":\"\xED\xA0\x80\",\"version\":1}",
    "{\"body\":[],\"format\":\"KBD\",\"title\":\"\xF4\x90\x80\x80\",\"version\":1}",
    "{\"body\":[],\"format\":\"KBD\",\"title\":\"\xE2\x82\",\"version\":1}",
    Doc("[" + NestedLists(17) + "]"),
    Doc("[" + Para(R"([{"text":"a\nb","type":"text"}])") + "]"),
    Doc("[" + Para(R"([{"neu":1,"text":"a","type":"text"}])") + "]"),
    Doc("[" + Para(R"([{"bold":1,"text":"a","type":"text"}])") + "]"),
    Doc("[" + Para(R"([{"text":"a","type":"blink"}])") + "]"),
    Doc("[" + Para(R"([{"text":"a","type":"link"}])") + "]"),
    Doc("[" + Para(R"([{"text":"a","type":"linebreak"}])") + "]"),
    Doc("[" + Para(R"([{"database":"x","document":")" + kUuid + R"(","text":"d","type":"documentlink"}])") + "]"),
    Doc("[" + Para(R"(["text"])") + "]"),
    Doc(R"([{"blob":"sha256:00","filename":"a","mime_type":"m","type":"image"}])"),
    Doc(R"([{"blob":")" + kBlob + R"(","filename":"a","mime_type":"m","type":"image","width":0}])"),
    Doc(R"([{"blob":")" + kBlob + R"(","filename":"a","mime_type":"m","type":"attachment"}])"),
    Doc(R"([{"blob":")" + kBlob + R"(","filename":"a","mime_type":"m","size":-1,"type":"attachment"}])"),
    Doc(R"([{"level":4,"runs":[],"type":"heading"}])"),
    Doc(R"([{"runs":[],"text":"","type":"paragraph"}])"),
    Doc(R"([{"items":[{"blocks":[],"neu":1}],"ordered":false,"type":"list"}])"),
    Doc(R"([{"items":[],"type":"list"}])"),
    Doc(R"([{"rows":[],"type":"table"}])"),
    Doc(R"([{"rows":[{"cells":[{"blocks":[]}]},{"cells":[{"blocks":[]},{"blocks":[]}]}],"type":"table"}])"),
    Doc(R"([{"header_rows":2,"rows":[{"cells":[{"blocks":[]}]}],"type":"table"}])"),
    Doc(R"([{"align":["left","left"],"rows":[{"cells":[{"blocks":[]}]}],"type":"table"}])"),
    Doc(R"([{"align":["middle"],"rows":[{"cells":[{"blocks":[]}]}],"type":"table"}])"),
    Doc(R"([{"rows":[{"cells":[{"blocks":[{"rows":[{"cells":[{"blocks":[]}]}],"type":"table"}]}]}],"type":"table"}])"),
    Doc(R"([{"type":"separator"},"frei",{"type":"neu"}])"),
    Doc(R"([{"type":"separator"})"),
    "",
    "{",
};

// The texts also mark the edges of the direct reader. The deepest one puts 124 arrays inside
// document, fields, field and values, 128 levels in all; its twin in kLeft has 125 arrays and so
// 129 levels.
TEST(KbdReadDirect, ReadsTheWritersTextsAsTheTreeDoes) {
    for (const std::string& text : kDirect) {
        KbdDocument direct = Before();
        ASSERT_TRUE(KbdReadDirect(text, direct)) << text;
        // KbdReadDirect gives no reason, hence the empty one. Comparing with ByTree also demands
        // that the tree reader accepts the text.
        ASSERT_EQ(Outcome(true, "", direct), ByTree(text)) << text;
        // What the writer makes of it is read directly too.
        const std::string written = KbdWrite(direct);
        // A fresh document, so that nothing from the first reading can stand in for something the
        // second one missed. The comparison is with the tree reading of the written text, not of
        // the first text, because writing may change a number's kind: the JSON library reads -0 as
        // signed but 0 as unsigned.
        KbdDocument again = Before();
        ASSERT_TRUE(KbdReadDirect(written, again)) << written;
        EXPECT_EQ(Outcome(true, "", again), ByTree(written)) << written;
    }
}

// These texts are not all invalid. Some, such as one with an unknown top-level member, are good
// documents that only the tree reader handles; others, such as version 0, are refused by both.
// Declining here therefore says nothing about validity.
TEST(KbdReadDirect, LeavesEveryOtherTextToTheTreeUntouched) {
    for (const std::string& text : kLeft) {
        KbdDocument direct = Before();
        EXPECT_FALSE(KbdReadDirect(text, direct)) << text;
        // Some texts fail only at their very end, such as the one with " x" after the closing
        // brace. By then every member has been read, so the direct reader must not have put any of
        // them into the caller's document.
        EXPECT_EQ(Describe(direct), Describe(Before())) << text;
        // Checks the handover inside KbdRead: after the direct reader declines, the document and
        // the reason must be exactly those of the tree reader.
        EXPECT_EQ(ByRead(text), ByTree(text)) << text;
    }
}

}  // namespace
