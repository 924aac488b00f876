// Blocks and runs: which JSON values read as which kind, what is kept whole as
// unknown, the nesting limit, and exactly what the writer emits.
#include "kbd/kbd.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Runs small JSON values through the reader and back through the writer, and checks both the kind
// given and the text that comes out. Two tables of cases cover blocks and runs, each row standing
// alone, so a rule is pinned by a value that just passes next to one that just fails. The later
// tests build values in code or nest lists up to the limit, and the last one goes through a whole
// document with KbdRead and KbdWrite. What the reader cannot take as a known kind must become
// Unknown and be written back with nothing lost.
const std::string kBlob = "sha256:" + std::string(64, 'a');
// A well-formed id for both halves of a document link. The run cases also use it in upper case,
// which the reader accepts.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Serves blocks and runs alike: kind is a plain int so that it can hold a KbdBlock or a KbdRun
// kind.
struct BlockCase {
    const char* what;
    std::string in;   // one block as JSON
    int kind;         // kind the reader gives
    std::string out;  // the writer's text; empty: the input in compact, sorted form
};

// nlohmann::json keeps object members sorted by name and dump() without arguments adds no spaces,
// so {"type":"paragraph","runs":[]} becomes {"runs":[],"type":"paragraph"}. Expected texts written
// by hand must follow the same order.
std::string Canonical(const std::string& text) { return json::parse(text).dump(); }

TEST(KbdBlocks, KindsAndWrittenForms) {
    // The blob id with its JSON quotes, ready to be spliced in as a value.
    const std::string b = "\"" + kBlob + "\"";
    // The edges these rows pin: heading level 3 reads but 0 and 4 do not, and 2.0 fails for not
    // being an integer. A width may be 1000000 but not 0 or 1000001. An attachment's size may be 0
    // but not -1, nor 18446744073709551615, which exceeds a signed 64-bit integer. Table rows need
    // equal cell counts, and align needs one entry per column. A table directly in a cell makes
    // the outer table unknown, while one inside a list in a cell is fine.
    const std::vector<BlockCase> cases = {
        {"paragraph", R"({"type":"paragraph","runs":[{"type":"text","text":"x"}]})", KbdBlock::Paragraph, ""},
        {"paragraph without runs", R"({"type":"paragraph"})", KbdBlock::Unknown, ""},
        {"runs not an array", R"({"type":"paragraph","runs":{}})", KbdBlock::Unknown, ""},
        {"heading level 3", R"({"type":"heading","level":3,"runs":[]})", KbdBlock::Heading, ""},
        {"heading level 4", R"({"type":"heading","level":4,"runs":[]})", KbdBlock::Unknown, ""},
        {"heading level 0", R"({"type":"heading","level":0,"runs":[]})", KbdBlock::Unknown, ""},
        {"heading level 2.0", R"({"type":"heading","level":2.0,"runs":[]})", KbdBlock::Unknown,
         R"({"level":2.0,"runs":[],"type":"heading"})"},
        {"upper-case type", R"({"type":"Paragraph","runs":[]})", KbdBlock::Unknown, ""},
        {"type not a string", R"({"type":5,"runs":[]})", KbdBlock::Unknown, ""},
        {"no type", R"({"runs":[]})", KbdBlock::Unknown, ""},
        {"bare string", R"("text")", KbdBlock::Unknown, ""},
        {"bare number", R"(12.5)", KbdBlock::Unknown, ""},
        {"list", R"({"type":"list","ordered":false,"items":[]})", KbdBlock::List, ""},
        {"list without ordered", R"({"type":"list","items":[]})", KbdBlock::Unknown, ""},
        {"list item without blocks", R"({"type":"list","ordered":true,"items":[{}]})", KbdBlock::Unknown, ""},
        {"list item not an object", R"({"type":"list","ordered":true,"items":[[]]})", KbdBlock::Unknown, ""},
        {"code with language", R"({"type":"code","text":"a\nb","language":"cpp"})", KbdBlock::Code, ""},
        {"code language a number", R"({"type":"code","text":"","language":1})", KbdBlock::Unknown, ""},
        {"code without text", R"({"type":"code"})", KbdBlock::Unknown, ""},
        {"separator keeps extras", R"({"type":"separator","style":"dots"})", KbdBlock::Separator, ""},
        {"image without size", R"({"type":"image","blob":)" + b + R"(,"filename":"a.png","mime_type":"image/png"})",
         KbdBlock::Image, ""},
        {"image with every member",
         R"({"type":"image","blob":)" + b + R"(,"filename":"a","mime_type":"m","width":1000000,"height":1,"alt":""})",
         KbdBlock::Image, ""},
        {"image width 0", R"({"type":"image","blob":)" + b + R"(,"filename":"a","mime_type":"m","width":0})",
         KbdBlock::Unknown, ""},
        {"image width 1000001",
         R"({"type":"image","blob":)" + b + R"(,"filename":"a","mime_type":"m","width":1000001})", KbdBlock::Unknown,
         ""},
        {"image alt a number", R"({"type":"image","blob":)" + b + R"(,"filename":"a","mime_type":"m","alt":1})",
         KbdBlock::Unknown, ""},
        {"image blob upper-case",
         R"({"type":"image","blob":"sha256:)" + std::string(64, 'A') + R"(","filename":"a","mime_type":"m"})",
         KbdBlock::Unknown, ""},
        {"image without filename", R"({"type":"image","blob":)" + b + R"(,"mime_type":"m"})", KbdBlock::Unknown, ""},
        {"attachment size 0", R"({"type":"attachment","blob":)" + b + R"(,"filename":"a","mime_type":"m","size":0})",
         KbdBlock::Attachment, ""},
        {"attachment size -1", R"({"type":"attachment","blob":)" + b + R"(,"filename":"a","mime_type":"m","size":-1})",
         KbdBlock::Unknown, ""},
        {"attachment size huge unsigned",
         R"({"type":"attachment","blob":)" + b + R"(,"filename":"a","mime_type":"m","size":18446744073709551615})",
         KbdBlock::Unknown, ""},
        {"attachment without size", R"({"type":"attachment","blob":)" + b + R"(,"filename":"a","mime_type":"m"})",
         KbdBlock::Unknown, ""},
        {"table",
         R"({"type":"table","rows":[{"cells":[{"blocks":[]},{"blocks":[]}]}],"header_rows":1,"align":["left","right"]})",
         KbdBlock::Table, ""},
        {"table header_rows 0 is not written", R"({"type":"table","rows":[{"cells":[{"blocks":[]}]}],"header_rows":0})",
         KbdBlock::Table, R"({"rows":[{"cells":[{"blocks":[]}]}],"type":"table"})"},
        {"table rows of 3 and 4 cells",
         R"({"type":"table","rows":[{"cells":[{"blocks":[]},{"blocks":[]},{"blocks":[]}]},{"cells":[{"blocks":[]},{"blocks":[]},{"blocks":[]},{"blocks":[]}]}]})",
         KbdBlock::Unknown, ""},
        {"table without rows", R"({"type":"table","rows":[]})", KbdBlock::Unknown, ""},
        {"table row without cells", R"({"type":"table","rows":[{"cells":[]}]})", KbdBlock::Unknown, ""},
        {"table align too short",
         R"({"type":"table","rows":[{"cells":[{"blocks":[]},{"blocks":[]}]}],"align":["left"]})", KbdBlock::Unknown,
         ""},
        {"table align middle", R"({"type":"table","rows":[{"cells":[{"blocks":[]}]}],"align":["middle"]})",
         KbdBlock::Unknown, ""},
        {"table header_rows beyond rows", R"({"type":"table","rows":[{"cells":[{"blocks":[]}]}],"header_rows":2})",
         KbdBlock::Unknown, ""},
        {"table directly in a cell",
         R"({"type":"table","rows":[{"cells":[{"blocks":[{"type":"table","rows":[{"cells":[{"blocks":[]}]}]}]}]}]})",
         KbdBlock::Unknown, ""},
        {"table in a list in a cell",
         R"({"type":"table","rows":[{"cells":[{"blocks":[{"type":"list","ordered":false,"items":[{"blocks":[{"type":"table","rows":[{"cells":[{"blocks":[]}]}]}]}]}]}]}]})",
         KbdBlock::Table, ""},
    };
    for (const BlockCase& c : cases) {
        json in = json::parse(c.in);
        // A fault in a child can turn the whole block unknown: one list item without blocks is
        // enough to lose the list kind, not just the item.
        KbdBlock block = KbdBlockFromJson(in);
        EXPECT_EQ(block.kind, c.kind) << c.what;
        // For an unknown block the text must equal the canonical input, even for a bare string or
        // number, so no member may be dropped or normalised. A hand-written text is needed where
        // the writer leaves something out, such as header_rows 0, which means the same as no
        // header_rows.
        EXPECT_EQ(KbdBlockToJson(block).dump(), c.out.empty() ? Canonical(c.in) : c.out) << c.what;
    }
}

TEST(KbdBlocks, RunKindsAndWrittenForms) {
    // Marks must be booleans, and a false one is left out on writing, so "bold":false disappears
    // while "bold":1 makes the run unknown. A line feed in the text is refused but a carriage
    // return is not. A UUID keeps the case it was written in. An inline attachment needs its size,
    // while an image reads without width or height.
    const std::vector<BlockCase> cases = {
        {"text with marks", R"({"type":"text","text":"a","bold":true,"italic":true,"underline":true,"code":true})",
         KbdRun::Text, ""},
        {"false marks are dropped", R"({"type":"text","text":"a","bold":false,"code":false})", KbdRun::Text,
         R"({"text":"a","type":"text"})"},
        {"mark not a boolean", R"({"type":"text","text":"a","bold":1})", KbdRun::Unknown, ""},
        {"line feed in text", R"({"type":"text","text":"a\nb"})", KbdRun::Unknown, ""},
        {"carriage return in text", R"({"type":"text","text":"a\rb"})", KbdRun::Text, ""},
        {"text missing", R"({"type":"text"})", KbdRun::Unknown, ""},
        {"unknown member kept", R"({"type":"text","text":"a","color":"red"})", KbdRun::Text, ""},
        {"link", R"({"type":"link","text":"t","url":"https://x"})", KbdRun::Link, ""},
        {"link without url", R"({"type":"link","text":"t"})", KbdRun::Unknown, ""},
        {"document link",
         R"({"type":"documentlink","text":"t","database":")" + kUuid + R"(","document":")" + kUuid + R"("})",
         KbdRun::DocumentLink, ""},
        {"document link upper-case UUID kept as written",
         R"({"type":"documentlink","text":"t","database":"0F8FAD5B-D9CB-469F-A165-70867728950E","document":")" + kUuid +
             R"("})",
         KbdRun::DocumentLink, ""},
        {"document link database not a UUID",
         R"({"type":"documentlink","text":"t","database":"db","document":")" + kUuid + R"("})", KbdRun::Unknown, ""},
        {"line break", R"({"type":"linebreak"})", KbdRun::LineBreak, ""},
        {"inline image",
         R"({"type":"image","blob":"sha256:)" + std::string(64, '0') +
             R"(","filename":"f","mime_type":"m","height":5})",
         KbdRun::Image, ""},
        {"inline attachment",
         R"({"type":"attachment","blob":"sha256:)" + std::string(64, '0') +
             R"(","filename":"f","mime_type":"m","size":7})",
         KbdRun::Attachment, ""},
        {"inline attachment without size",
         R"({"type":"attachment","blob":"sha256:)" + std::string(64, '0') + R"(","filename":"f","mime_type":"m"})",
         KbdRun::Unknown, ""},
        {"not an object", R"([1,2])", KbdRun::Unknown, ""},
        {"unknown type", R"({"type":"emoji","text":"x"})", KbdRun::Unknown, ""},
    };
    for (const BlockCase& c : cases) {
        KbdRun run = KbdRunFromJson(json::parse(c.in));
        EXPECT_EQ(run.kind, c.kind) << c.what;
        // Members the reader does not know, like "color" on a text run, must show up here again,
        // although the run keeps its Text kind.
        EXPECT_EQ(KbdRunToJson(run).dump(), c.out.empty() ? Canonical(c.in) : c.out) << c.what;
    }
}

TEST(KbdBlocks, UnknownRunKeepsItsTextForDisplay) {
    // The line feed is what makes this run unknown; its type and text are otherwise valid.
    KbdRun run = KbdRunFromJson(json::parse(R"({"type":"text","text":"a\nb"})"));
    EXPECT_EQ(run.kind, KbdRun::Unknown);
    // The text is filled in despite the Unknown kind. Plain text relies on the same thing:
    // derived_test.cpp expects the text of a run of type "new" in its output.
    EXPECT_EQ(run.text, "a\nb");
}

TEST(KbdBlocks, DefaultBuiltValuesAndTheHelperBlocksWriteMinimalObjects) {
    // A default block is an empty paragraph and a default run an empty text. Their required
    // members are written even when empty, since a paragraph without runs would read back as
    // unknown.
    EXPECT_EQ(KbdBlockToJson(KbdBlock{}).dump(), R"({"runs":[],"type":"paragraph"})");
    EXPECT_EQ(KbdRunToJson(KbdRun{}).dump(), R"({"text":"","type":"text"})");
    // The writer emits only the members of the current kind.
    KbdBlock b;
    b.kind = KbdBlock::Separator;
    // The run, the text and the size belong to other kinds than Separator. They are set so that a
    // writer that emitted them regardless of kind would fail the next check.
    b.runs.emplace_back();
    b.text = "alt";
    b.size = 5;
    EXPECT_EQ(KbdBlockToJson(b).dump(), R"({"type":"separator"})");
    // Read-from-text blocks have an empty object as extra, not null; both write alike.
    KbdBlock read = KbdBlockFromJson(json::parse(R"({"type":"separator"})"));
    EXPECT_TRUE(read.extra.is_object());
    // Compares JSON values rather than text.
    EXPECT_EQ(KbdBlockToJson(read), KbdBlockToJson(b));
}

// Wraps a paragraph in the given number of lists, from the inside out. With 0 it returns the bare
// paragraph, with 1 a list whose single item holds the paragraph.
std::string NestedLists(int levels) {
    std::string s = R"({"type":"paragraph","runs":[]})";
    for (int i = 0; i < levels; ++i) s = R"({"type":"list","ordered":false,"items":[{"blocks":[)" + s + "]}]}";
    return s;
}

TEST(KbdBlocks, NestingLimitOnSingleBlocksGivesAnUnknownBlock) {
    // 16 lists around a paragraph are the deepest nesting that still reads as a list; one more,
    // below, is too deep.
    KbdBlock ok = KbdBlockFromJson(json::parse(NestedLists(16)));
    EXPECT_EQ(ok.kind, KbdBlock::List);
    json deep = json::parse(NestedLists(17));
    KbdBlock kept = KbdBlockFromJson(deep);
    // The outermost block turns unknown, not the one that crosses the limit, so the whole tree is
    // kept as raw JSON.
    EXPECT_EQ(kept.kind, KbdBlock::Unknown);
    EXPECT_EQ(KbdBlockToJson(kept), deep);
}

TEST(KbdBlocks, MalformedListAtTheLimitIsKeptInsteadOfFailing) {
    // The innermost list at depth 16 lacks "ordered": it is an unknown block,
    // so the nesting check never sees it and the document reads.
    std::string inner = R"({"type":"list","items":[]})";
    // Starts from the malformed list, so the loop puts 16 well-formed lists around it. That makes
    // 17 lists by type, as many as the value refused in the test above, but only 16 that read as
    // lists.
    std::string s = inner;
    for (int i = 0; i < 16; ++i) s = R"({"type":"list","ordered":false,"items":[{"blocks":[)" + s + "]}]}";
    KbdDocument doc;
    std::string err;
    std::string text = R"({"format":"KBD","version":1,"title":"","body":[)" + s + "]}";
    // An assertion rather than an expectation, because the document is of no use to the next line
    // when reading failed.
    ASSERT_TRUE(KbdRead(text, doc, err)) << err;
    // The malformed list has to come back too, along with the empty title and the format and
    // version members.
    EXPECT_EQ(KbdWrite(doc), json::parse(text).dump());
}

}  // namespace
