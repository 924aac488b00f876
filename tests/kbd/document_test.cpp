// KbdRead and KbdWrite at the document level: every limit at its edge and one
// past it, every refusal, the canonical text, round trips of what the reader
// does not know, and inputs the JSON library itself rejects.
#include "core/json.h"
#include "kbd/kbd.h"

#include <gtest/gtest.h>

namespace {

// The canonical text of an empty document, with sorted members and no white space. The tests use
// it both as input and as the expected output, so it must match the writer byte for byte.
const std::string kMinimal = R"({"body":[],"format":"KBD","title":"","version":1})";

// A valid document with extra top-level members (a JSON fragment starting
// with a comma, or empty).
std::string Doc(const std::string& members) {
    // The members stand in an order the writer does not use, and the fragment comes last. A round
    // trip through this text therefore also shows that the writer sorts.
    return R"({"format":"KBD","version":1,"title":"","body":[])" + members + "}";
}

// The count is in copies, not bytes: 1024 times "ä" is 2048 bytes of UTF-8. The tests of the
// character limits depend on that difference.
std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A JSON array of n elements made from the element text.
std::string ArrayOf(const std::string& element, size_t n) {
    std::string out = "[";
    // The comma goes before every element but the first, so a count of 0 gives "[]". The result is
    // itself an element text: an array of 16 names, repeated 64 times, makes the largest tag list.
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + element;
    return out + "]";
}

// The names f0, f1 and so on are all different, so a text with 1025 fields breaks the count limit
// and not the rule against equal names.
std::string FieldsWithCount(size_t n) {
    std::string out = "{";
    for (size_t i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string("\"f") + std::to_string(i) + R"(":{"type":"text","values":[]})";
    return out + "}";
}

// Lists nested `levels` deep, the innermost item holding inner.
std::string NestedLists(int levels, const std::string& inner) {
    // The outermost list is at depth 0, so the innermost of 17 lists is at depth 16 and is
    // refused. With 16 lists, the inner block itself is at depth 16: a paragraph may stand there,
    // a table may not.
    std::string s = inner;
    for (int i = 0; i < levels; ++i) s = R"({"type":"list","ordered":false,"items":[{"blocks":[)" + s + "]}]}";
    return s;
}

std::string ReadError(const std::string& text) {
    KbdDocument doc;
    std::string err;
    // Only the first 200 bytes are printed, because some texts are very long, one of them over 16
    // MiB. If the read succeeds by mistake, this check reports it and the caller compares an empty
    // reason.
    EXPECT_FALSE(KbdRead(text, doc, err)) << text.substr(0, 200);
    return err;
}

std::string RoundTrip(const std::string& text) {
    KbdDocument doc;
    std::string err;
    // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
    // It is also needed: after a failed read the document is still the default one, which writes
    // as kMinimal, so a comparison with kMinimal would pass by itself.
    EXPECT_TRUE(KbdRead(text, doc, err)) << err << "\n" << text.substr(0, 200);
    return KbdWrite(doc);
}

// The label names the case in a failure, since the text may run to thousands of characters and
// several cases share one message.
struct Refusal {
    const char* what;
    std::string text;
    std::string message;
};

// Messages are compared whole, including the field name they quote. Versions 1.0 and 1e0 are
// refused for their form although they equal 1, because JSON numbers written that way are read as
// floating point. 18446744073709551615 is the largest unsigned 64-bit value and would turn into -1
// if it were narrowed to a signed one.
TEST(KbdRead, RefusesEachBrokenRuleWithItsMessage) {
    // One character past the limit for titles and tag names, at 2050 bytes. The test of the edges
    // accepts 1024 such characters, 2048 bytes, so the limit must be counted in characters.
    const std::string ae1025 = Repeat("ä", 1025);
    const std::vector<Refusal> cases = {
        {"not an object", "[]", "kein KBD-Dokument (kein JSON-Objekt)"},
        {"format missing", R"({"version":1,"title":"","body":[]})",
         "kein KBD-Dokument (format fehlt oder ist nicht \"KBD\")"},
        {"format in lower case", R"({"format":"kbd","version":1,"title":"","body":[]})",
         "kein KBD-Dokument (format fehlt oder ist nicht \"KBD\")"},
        {"format not a string", R"({"format":1,"version":1,"title":"","body":[]})",
         "kein KBD-Dokument (format fehlt oder ist nicht \"KBD\")"},
        {"version missing", R"({"format":"KBD","title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version 1.0", R"({"format":"KBD","version":1.0,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version 1e0", R"({"format":"KBD","version":1e0,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version 0", R"({"format":"KBD","version":0,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version -1", R"({"format":"KBD","version":-1,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version 1000001", R"({"format":"KBD","version":1000001,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version beyond 64 bits signed", R"({"format":"KBD","version":18446744073709551615,"title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"version as text", R"({"format":"KBD","version":"1","title":"","body":[]})",
         "version fehlt oder ist keine positive ganze Zahl"},
        {"title missing", R"({"format":"KBD","version":1,"body":[]})", "title fehlt oder ist kein Text"},
        {"title null", R"({"format":"KBD","version":1,"title":null,"body":[]})", "title fehlt oder ist kein Text"},
        {"title of 1025 characters", R"({"format":"KBD","version":1,"title":")" + ae1025 + R"(","body":[]})",
         "Titel länger als 1024 Zeichen"},
        {"tags an object", Doc(R"(,"tags":{})"), "tags ist keine Liste oder hat mehr als 64 Einträge"},
        {"65 tags", Doc(R"(,"tags":)" + ArrayOf(R"(["a"])", 65)), "tags ist keine Liste oder hat mehr als 64 Einträge"},
        {"empty tag", Doc(R"(,"tags":[[]])"), "Tag ist keine Liste mit 1 bis 16 Namen"},
        {"tag of 17 names", Doc(R"(,"tags":[)" + ArrayOf(R"("a")", 17) + "]"),
         "Tag ist keine Liste mit 1 bis 16 Namen"},
        {"tag a string", Doc(R"(,"tags":["a"])"), "Tag ist keine Liste mit 1 bis 16 Namen"},
        {"empty tag name", Doc(R"(,"tags":[["a",""]])"), "Tag-Name leer, kein Text oder zu lang"},
        {"tag name a number", Doc(R"(,"tags":[[5]])"), "Tag-Name leer, kein Text oder zu lang"},
        {"tag name of 1025 characters", Doc(R"(,"tags":[[")" + ae1025 + R"("]])"),
         "Tag-Name leer, kein Text oder zu lang"},
        {"bad categories", Doc(R"(,"categories":[[]])"), "Tag ist keine Liste mit 1 bis 16 Namen"},
        {"fields an array", Doc(R"(,"fields":[])"), "fields ist kein Objekt oder hat mehr als 1024 Felder"},
        {"1025 fields", Doc(R"(,"fields":)" + FieldsWithCount(1025)),
         "fields ist kein Objekt oder hat mehr als 1024 Felder"},
        {"empty field name", Doc(R"(,"fields":{"":{"type":"text","values":[]}})"),
         "Feldname leer oder länger als 256 Zeichen"},
        {"field name of 257 characters",
         Doc(R"(,"fields":{")" + Repeat("ö", 257) + R"(":{"type":"text","values":[]}})"),
         "Feldname leer oder länger als 256 Zeichen"},
        {"field names differing in ASCII case",
         Doc(R"(,"fields":{"Name":{"type":"text","values":[]},"name":{"type":"text","values":[]}})"),
         "Feld doppelt (Groß-/Kleinschreibung zählt nicht): name"},
        {"field without type", Doc(R"(,"fields":{"a":{"values":[]}})"),
         "Feld a: type oder values fehlt, oder mehr als 10000 Werte"},
        {"field type not a string", Doc(R"(,"fields":{"a":{"type":1,"values":[]}})"),
         "Feld a: type oder values fehlt, oder mehr als 10000 Werte"},
        {"field values an object", Doc(R"(,"fields":{"a":{"type":"text","values":{}}})"),
         "Feld a: type oder values fehlt, oder mehr als 10000 Werte"},
        {"field not an object", Doc(R"(,"fields":{"a":[]})"),
         "Feld a: type oder values fehlt, oder mehr als 10000 Werte"},
        {"10001 values", Doc(R"(,"fields":{"a":{"type":"number","values":)" + ArrayOf("1", 10001) + "}}"),
         "Feld a: type oder values fehlt, oder mehr als 10000 Werte"},
        {"text field with a number", Doc(R"(,"fields":{"a":{"type":"text","values":["x",5]}})"),
         "Feld a: Wert passt nicht zum Typ text"},
        {"names field with upper-case UUID",
         Doc(R"(,"fields":{"n":{"type":"names","values":["0123ABCD-0000-4000-8000-000000000000"]}})"),
         "Feld n: Wert passt nicht zum Typ names"},
        {"body missing", R"({"format":"KBD","version":1,"title":""})", "body fehlt oder ist keine Liste"},
        {"body an object", R"({"format":"KBD","version":1,"title":"","body":{}})", "body fehlt oder ist keine Liste"},
        {"list at depth 16",
         R"({"format":"KBD","version":1,"title":"","body":[)" + NestedLists(17, R"({"type":"separator"})") + "]}",
         "Listen tiefer als 16 Ebenen verschachtelt"},
        {"table at depth 16",
         R"({"format":"KBD","version":1,"title":"","body":[)" +
             NestedLists(16, R"({"type":"table","rows":[{"cells":[{"blocks":[]}]}]})") + "]}",
         "Listen und Tabellen tiefer als 16 Ebenen verschachtelt"},
    };
    for (const Refusal& c : cases) EXPECT_EQ(ReadError(c.text), c.message) << c.what;
}

// The counterpart to the refusals: the same limits, one step lower. Without it, a reader that
// refused too early would still pass. "Ä" and "ä" may stand side by side because only ASCII
// letters are compared without case, and a field of an unknown type may hold values of any JSON
// type.
TEST(KbdRead, AcceptsEveryLimitAtItsEdge) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"version 1000000", R"({"format":"KBD","version":1000000,"title":"","body":[]})"},
        {"title of 1024 two-byte characters",
         R"({"format":"KBD","version":1,"title":")" + Repeat("ä", 1024) + R"(","body":[]})"},
        {"64 tags of 16 names", Doc(R"(,"tags":)" + ArrayOf(ArrayOf(R"("a")", 16), 64))},
        {"tag name of 1024 characters", Doc(R"(,"tags":[[")" + Repeat("ß", 1024) + R"("]])")},
        {"1024 fields", Doc(R"(,"fields":)" + FieldsWithCount(1024))},
        {"field name of 256 characters",
         Doc(R"(,"fields":{")" + Repeat("ö", 256) + R"(":{"type":"text","values":[]}})")},
        {"10000 values", Doc(R"(,"fields":{"a":{"type":"number","values":)" + ArrayOf("1", 10000) + "}}")},
        {"lists nested 16 deep", R"({"format":"KBD","version":1,"title":"","body":[)" +
                                     NestedLists(16, R"({"type":"paragraph","runs":[]})") + "]}"},
        {"field names differing in non-ASCII case",
         Doc(R"(,"fields":{"Ä":{"type":"text","values":[]},"ä":{"type":"text","values":[]}})")},
        {"system field name", Doc(R"(,"fields":{"$Form":{"type":"text","values":["Ticket"]}})")},
        {"unknown field type with any values", Doc(R"(,"fields":{"a":{"type":"farbe","values":[{"r":1},null,[2]]}})")},
    };
    // Each case gets a new document and reason, so a message printed for a failure belongs to that
    // case.
    for (const auto& [what, text] : cases) {
        KbdDocument doc;
        std::string err;
        EXPECT_TRUE(KbdRead(text, doc, err)) << what << ": " << err;
    }
}

TEST(KbdRead, SizeLimitComesBeforeParsing) {
    // Padding with white space keeps the text valid JSON.
    std::string exact = kMinimal + std::string(16777216 - kMinimal.size(), ' ');
    KbdDocument doc;
    std::string err;
    EXPECT_TRUE(KbdRead(exact, doc, err)) << err;
    // With one more space the text is still valid JSON, so its size is the only ground for
    // refusing it.
    EXPECT_EQ(ReadError(exact + " "), "Dokument größer als 16 MiB");
}

// The JSON library reports such input by throwing, and callers of KbdRead expect false and a
// reason instead. The cases reach different failures: syntax, numbers beyond the range of a
// double, broken Unicode and nesting. The nesting case puts kJsonMaxDepth arrays inside the
// document object, which is one level too many.
TEST(KbdRead, LibraryFailuresAreRefusalsNotExceptions) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty text", ""},
        {"unterminated object", "{"},
        {"line comment", "// c\n" + kMinimal},
        {"block comment", "/* c */" + kMinimal},
        {"trailing garbage", kMinimal + " x"},
        {"number too large for a double", Doc(R"(,"x":1e999)")},
        {"number too large inside a field", Doc(R"(,"fields":{"a":{"type":"number","values":[-1e999]}})")},
        {"lone surrogate escape", Doc(R"(,"x":"\ud800")")},
        {"invalid UTF-8 in a string", Doc(",\"x\":\"a\xff\"")},
        {"nesting beyond the shared limit",
         Doc(",\"x\":" + std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']'))},
    };
    for (const auto& [what, text] : cases) {
        KbdDocument doc;
        std::string err;
        // Starts as true so that a call that throws, and thus assigns nothing, cannot pass as a
        // refusal in the check below.
        bool ok = true;
        EXPECT_NO_THROW(ok = KbdRead(text, doc, err)) << what;
        EXPECT_FALSE(ok) << what;
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix. The rest of the message is not compared, because its wording may come from the
        // JSON library.
        EXPECT_EQ(err.rfind("kein gültiges JSON: ", 0), 0u) << what << ": " << err;
        // A bare prefix would tell the user nothing, so some detail has to follow it.
        EXPECT_GT(err.size(), std::string("kein gültiges JSON: ").size()) << what;
    }
}

TEST(KbdRead, UnknownMemberAtTheDepthLimitRoundTrips) {
    // The document object is level 1; the member adds kJsonMaxDepth - 1 levels.
    const int inner = kJsonMaxDepth - 1;
    std::string deep = std::string(inner, '[') + "7" + std::string(inner, ']');
    // The text is already canonical, with sorted members and "x" last, so the round trip can be
    // compared with the input itself.
    std::string text = R"({"body":[],"format":"KBD","title":"","version":1,"x":)" + deep + "}";
    EXPECT_EQ(RoundTrip(text), text);
    // One more array around the same value gives kJsonMaxDepth + 1 levels, the first depth that is
    // refused.
    std::string tooDeep = R"({"body":[],"format":"KBD","title":"","version":1,"x":[)" + deep + "]}";
    EXPECT_EQ(ReadError(tooDeep).rfind("kein gültiges JSON: ", 0), 0u);
}

TEST(KbdWrite, SmallestDocumentHasFourMembersInByteOrder) {
    // A default document can be written without setting anything: its version is 1, and its empty
    // title and body are written, not left out.
    EXPECT_EQ(KbdWrite(KbdDocument{}), kMinimal);
    EXPECT_EQ(RoundTrip(R"({ "version" : 1, "title" : "", "body" : [ ], "format" : "KBD" })"), kMinimal);
}

TEST(KbdWrite, CanonicalFormOfNonCanonicalInput) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // categories become tags; with both, tags win and categories go
        {Doc(R"(,"categories":[["a","b"]])"),
         R"({"body":[],"format":"KBD","tags":[["a","b"]],"title":"","version":1})"},
        {Doc(R"(,"categories":[["c"]],"tags":[["t"]])"),
         R"({"body":[],"format":"KBD","tags":[["t"]],"title":"","version":1})"},
        // empty tags and fields vanish
        {Doc(R"(,"tags":[],"fields":{})"), kMinimal},
        // escapes: only quote, backslash and control characters; no solidus, UTF-8 as it is
        {R"({"format":"KBD","version":1,"title":"a\/b \u00e4 \"q\" \\ \t\n\u0001\u007f","body":[]})",
         "{\"body\":[],\"format\":\"KBD\",\"title\":\"a/b \xC3\xA4 \\\"q\\\" \\\\ \\t\\n\\u0001\x7F\",\"version\":1}"},
        // equal tags stay, in order
        {Doc(R"(,"tags":[["b"],["a"],["b"]])"),
         R"({"body":[],"format":"KBD","tags":[["b"],["a"],["b"]],"title":"","version":1})"},
        // version above 1 is kept
        {R"({"format":"KBD","version":2,"title":"","body":[],"encrypted":{"v":1}})",
         R"({"body":[],"encrypted":{"v":1},"format":"KBD","title":"","version":2})"},
        // a byte order mark is skipped
        {"\xEF\xBB\xBF" + kMinimal, kMinimal},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RoundTrip(in), out) << in;
}

// The input carries unknown members on the document, a field, blocks, a run, a list item, a table
// row and a cell, and also array elements that are not objects. Each has to come back at its own
// level. The checks after reading show where it is kept, and the checks after writing show that it
// is put back.
TEST(KbdWrite, UnknownMembersOnEveryLevelSurviveAndReadWriteIsAFixedPoint) {
    const std::string text = R"({
      "zz": {"nested": [1, 2.5, {"deep": null}]}, "aa": true,
      "format": "KBD", "version": 1, "title": "Alles",
      "tags": [["Projekt", "Tavri"]],
      "fields": {"Status": {"type": "text", "values": ["offen"], "hint": "x"},
                 "Zahl": {"type": "number", "values": [1, -2, 2.5, 1e20]},
                 "Farbe": {"type": "farbe", "values": [{"r": 255}]}},
      "body": [
        {"type": "paragraph", "runs": [{"type": "text", "text": "a", "bold": true, "bold2": 1},
                                       {"type": "sparkle", "text": "neu"}, "roh", 42], "x": 1},
        {"type": "heading", "level": 2, "runs": []},
        {"type": "list", "ordered": true, "items": [{"blocks": [], "checked": true}]},
        {"type": "table", "rows": [{"cells": [{"blocks": [], "span": 2}], "h": 1}], "header_rows": 1,
         "align": ["left"], "caption": "T"},
        {"type": "diagram", "nodes": [1]},
        "freier Text", 3.25, null
      ]
    })";
    KbdDocument doc;
    std::string err;
    ASSERT_TRUE(KbdRead(text, doc, err)) << err;
    // The document's extra holds just the members the reader did not take; format, version, title,
    // tags, fields and body are gone from it.
    EXPECT_EQ(doc.extra, nlohmann::json::parse(R"({"aa":true,"zz":{"nested":[1,2.5,{"deep":null}]}})"));
    ASSERT_EQ(doc.fields.size(), 3u);
    // The text names Status first, but the fields come out sorted: Farbe, Status, Zahl. That is
    // why index 1 below is Status with its hint.
    EXPECT_EQ(doc.fields[0].name, "Farbe");  // bytewise order
    EXPECT_EQ(doc.fields[1].extra, nlohmann::json::parse(R"({"hint":"x"})"));
    ASSERT_EQ(doc.body.size(), 8u);
    EXPECT_EQ(doc.body[0].runs[0].extra, nlohmann::json::parse(R"({"bold2":1})"));
    EXPECT_EQ(doc.body[0].runs[1].kind, KbdRun::Unknown);
    // A run of unknown kind still has its text read, so "neu" is available although "sparkle"
    // means nothing to the reader.
    EXPECT_EQ(doc.body[0].runs[1].text, "neu");
    EXPECT_EQ(doc.body[4].kind, KbdBlock::Unknown);
    // For an element that is not an object, extra is the whole element itself, here a string. The
    // number and the null after it come back in the written text as well.
    EXPECT_EQ(doc.body[5].extra, "freier Text");

    const std::string once = KbdWrite(doc);
    // Known and unknown members are merged in one sorted order, so "bold2" lands between "bold"
    // and "text". Numbers keep their value but not always their spelling: 1e20 is written as
    // 1e+20.
    EXPECT_EQ(
        once,
        R"({"aa":true,"body":[{"runs":[{"bold":true,"bold2":1,"text":"a","type":"text"},)"
        R"({"text":"neu","type":"sparkle"},"roh",42],"type":"paragraph","x":1},)"
        R"({"level":2,"runs":[],"type":"heading"},)"
        R"({"items":[{"blocks":[],"checked":true}],"ordered":true,"type":"list"},)"
        R"({"align":["left"],"caption":"T","header_rows":1,"rows":[{"cells":[{"blocks":[],"span":2}],"h":1}],"type":"table"},)"
        R"({"nodes":[1],"type":"diagram"},"freier Text",3.25,null],)"
        R"("fields":{"Farbe":{"type":"farbe","values":[{"r":255}]},"Status":{"hint":"x","type":"text","values":["offen"]},)"
        R"("Zahl":{"type":"number","values":[1,-2,2.5,1e+20]}},)"
        R"("format":"KBD","tags":[["Projekt","Tavri"]],"title":"Alles","version":1,"zz":{"nested":[1,2.5,{"deep":null}]}})");
    // The first text was not canonical, so only the written one can be used to show that another
    // pass changes nothing.
    EXPECT_EQ(RoundTrip(once), once);
}

// A caller can pass a document that is in use: a refusal must not leave it half changed, and a
// success must not mix old and new content.
TEST(KbdRead, FailureLeavesOutputAloneAndSuccessReplacesEverything) {
    KbdDocument doc;
    doc.title = "vorher";
    doc.recipients = {"r"};
    doc.locked = true;
    doc.body.emplace_back();
    std::string err = "alt";
    // The body is missing while the title before it is good, so a reader that filled the caller's
    // document as it went would already have set "neu".
    EXPECT_FALSE(KbdRead(R"({"format":"KBD","version":1,"title":"neu"})", doc, err));
    EXPECT_EQ(doc.title, "vorher");
    EXPECT_TRUE(doc.locked);
    ASSERT_EQ(doc.body.size(), 1u);

    err = "unberührt";
    ASSERT_TRUE(KbdRead(R"({"format":"KBD","version":3,"title":"neu","body":[]})", doc, err));
    // A success leaves the reason as it was. Callers have to look at the return value, because an
    // old message may still be in err.
    EXPECT_EQ(err, "unberührt");
    EXPECT_EQ(doc.title, "neu");
    EXPECT_EQ(doc.version, 3);
    // Recipients and the lock do not occur in the text, yet they go back to their defaults because
    // the whole document is replaced. A caller that needs them must set them again after reading.
    EXPECT_TRUE(doc.recipients.empty());
    EXPECT_FALSE(doc.locked);
    EXPECT_TRUE(doc.body.empty());
}

TEST(KbdWrite, IgnoresStoreMembersAndLaterFieldOfSameNameWins) {
    KbdDocument doc;
    doc.recipients = {"x"};
    doc.locked = true;
    // The null in last place is the field's extra and stands for no unknown members, so the output
    // has just type and values.
    doc.fields.push_back({"a", "text", {"eins"}, nullptr});
    // The same name again: members of a JSON object are keyed by name, so the writer has one place
    // for both fields and "zwei" takes it.
    doc.fields.push_back({"a", "text", {"zwei"}, nullptr});
    doc.tags = {{"t"}};
    KbdDocument copy = doc;
    // The two members that writing leaves out are still carried along by an ordinary copy of the
    // document.
    EXPECT_TRUE(copy.locked);
    EXPECT_EQ(copy.recipients, doc.recipients);
    EXPECT_EQ(
        KbdWrite(doc),
        R"({"body":[],"fields":{"a":{"type":"text","values":["zwei"]}},"format":"KBD","tags":[["t"]],"title":"","version":1})");
}

// A document built in code has not passed the reader's UTF-8 check, and the JSON library's strict
// dump throws on such bytes. The samples break in different ways: FF and FE never occur in UTF-8,
// C3 lacks its second byte, 80 continues nothing, and E2 82 is a three-byte character cut short.
TEST(KbdWrite, BytesThatAreNotUtf8DoNotThrow) {
    KbdDocument doc;
    doc.title = "a\xff";
    doc.tags = {{"\xc3"}};
    doc.fields.push_back({"f\xfe", "text", {std::string("v\x80")}, nullptr});
    KbdBlock p;
    KbdRun r;
    r.text = "\xe2\x82";
    p.runs.push_back(r);
    doc.body.push_back(p);
    std::string text;
    ASSERT_NO_THROW(text = KbdWrite(doc));
    KbdDocument back;
    std::string err;
    // Reading the result back shows that the replacement gives valid UTF-8 throughout, since the
    // reader refuses a text with a broken string in it.
    ASSERT_TRUE(KbdRead(text, back, err)) << err;
    EXPECT_EQ(back.title, "a\xEF\xBF\xBD");
    // Field names become member keys, so the replacement has to cover keys as well as values.
    EXPECT_EQ(back.fields.at(0).name, "f\xEF\xBF\xBD");
}

}  // namespace
