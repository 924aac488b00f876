// KBD bodies to rich text and back: blocks, runs, lists, objects and their
// labels, the round trip, broken UTF-8 and nesting far beyond the limit.
#include "core/json.h"
#include "richtext/kbd_conversion.h"
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Two blob ids of the same shape that differ in content, so that the media test can tell equal
// blobs from different ones.
const std::string kBlob = "sha256:" + std::string(64, 'a');
const std::string kOtherBlob = "sha256:" + std::string(64, 'b');
const std::string kDb = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kDoc = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Wraps a JSON array of blocks in a minimal document and sends it through the KBD reader, so test
// bodies must be ones the reader accepts. A failed read is reported, but the function still
// returns and the calling test goes on.
std::vector<KbdBlock> Body(const std::string& blocksJson) {
    KbdDocument d;
    std::string err;
    EXPECT_TRUE(KbdRead(R"({"format":"KBD","version":1,"title":"","body":)" + blocksJson + "}", d, err)) << err;
    return d.body;
}

// Bodies are compared as written text. The other document members keep their defaults on both
// sides, so a difference can only come from the body.
std::string Written(const std::vector<KbdBlock>& body) {
    KbdDocument d;
    d.body = body;
    return KbdWrite(d);
}

std::string BlockText(const KbdBlock& b) { return JsonDump(KbdBlockToJson(b)); }

// Sets only the run's text; the kinds of the block and the run stay at their defaults.
KbdBlock KbdPara(const std::string& text) {
    KbdBlock b;
    KbdRun r;
    r.text = text;
    b.runs.push_back(r);
    return b;
}

// Nested lists freed from the inside out, so that the test's own clean-up
// does not recurse once per level.
void Dismantle(std::vector<KbdBlock>& body) {
    // Each block's children are moved to this flat list before the block itself is destroyed, so
    // no destructor finds a nest below it. Only list items are followed: blocks inside table cells
    // have to be passed in directly, as the table test does.
    std::vector<KbdBlock> pending = std::move(body);
    while (!pending.empty()) {
        KbdBlock b = std::move(pending.back());
        pending.pop_back();
        for (KbdListItem& item : b.items)
            for (KbdBlock& x : item.blocks) pending.push_back(std::move(x));
    }
}

TEST(KbdToRichText, ListsBecomeLevels) {
    struct Case {
        const char* name;
        std::string body;
        // One entry per expected block, holding one flag per list level from the outermost
        // inwards; true stands for a numbered list.
        std::vector<std::vector<bool>> levels;
        // One entry per expected block: true if the block goes on with an item already begun,
        // false if it starts an item of its own.
        std::vector<bool> continued;
    };
    // The same one-paragraph text fills every item, since these cases look only at levels and
    // continuation, not at content.
    const std::string p = R"({"type":"paragraph","runs":[{"type":"text","text":"x"}]})";
    const std::vector<Case> cases = {
        {"two items",
         R"([{"type":"list","ordered":false,"items":[{"blocks":[)" + p + R"(]},{"blocks":[)" + p + "]}]}]",
         {{false}, {false}},
         {false, false}},
        {"item of two paragraphs",
         R"([{"type":"list","ordered":false,"items":[{"blocks":[)" + p + "," + p + "]}]}]",
         {{false}, {false}},
         {false, true}},
        {"nested numbered list, then more of the outer item",
         R"([{"type":"list","ordered":false,"items":[{"blocks":[)" + p +
             R"(,{"type":"list","ordered":true,"items":[{"blocks":[)" + p + R"(]}]},)" + p + "]}]}]",
         {{false}, {false, true}, {false}},
         {false, false, true}},
        {"empty item", R"([{"type":"list","ordered":true,"items":[{"blocks":[]}]}])", {{true}}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RtDocument d = RtFromKbd(Body(c.body));
        // Has to stop the test on a mismatch, because the loop below indexes both sides by the
        // same i.
        ASSERT_EQ(d.blocks.size(), c.levels.size());
        for (size_t i = 0; i < d.blocks.size(); ++i) {
            EXPECT_EQ(d.block(i).listLevels, c.levels[i]) << i;
            EXPECT_EQ(d.block(i).continued, c.continued[i]) << i;
        }
    }
    // An empty body and a document of one empty paragraph stand for each other: the model gains a
    // paragraph on the way in, and it is dropped again on the way out.
    const RtDocument empty = RtFromKbd({});
    EXPECT_EQ(empty, RtDocument());
    EXPECT_TRUE(RtToKbd(empty).empty());
}

TEST(KbdToRichText, Runs) {
    const RtDocument d = RtFromKbd(Body(R"([{"type":"paragraph","runs":[
        {"type":"text","text":"a","bold":true,"underline":true,"x-mark":"ü"},
        {"type":"documentlink","text":"d","database":")" +
                                        kDb + R"(","document":")" + kDoc + R"("},
        {"type":"image","blob":")" + kBlob +
                                        R"(","filename":"Foto.png","mime_type":"image/png"},
        {"type":"sticker"},
        {"type":"sticker","text":"Aufkleber"},
        {"type":"linebreak"}]}])"));
    // The six runs keep their order and number: none is dropped, and no two neighbours are alike
    // enough to be merged.
    const std::vector<RtRun>& runs = d.block(0).runs;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(runs[0].style.bold && runs[0].style.underline && !runs[0].style.italic && !runs[0].style.code);
    // Members the model has no field for are kept as compact JSON text, with non-ASCII characters
    // as raw UTF-8 rather than as escapes.
    EXPECT_EQ(runs[0].style.extra, "{\"x-mark\":\"\xC3\xBC\"}");
    EXPECT_EQ(runs[1].style.linkDatabase, kDb);
    EXPECT_EQ(runs[1].style.linkDocument, kDoc);
    // A document link fills the two id fields and leaves the URL empty, so the kind of link can be
    // told from which fields are set.
    EXPECT_TRUE(runs[1].style.url.empty());
    // An inline object is one run with three parts: the placeholder as its text, the label for
    // display, and the JSON that is needed to write it back.
    EXPECT_EQ(runs[2].text, kObj);
    EXPECT_EQ(runs[2].label, "Bild: Foto.png");
    // The keys come out sorted, with "type" last here although it stood first in the input.
    EXPECT_EQ(runs[2].object,
              R"({"blob":")" + kBlob + R"(","filename":"Foto.png","mime_type":"image/png","type":"image"})");
    // A run of unknown type takes its label from its text member if it has one, as the next
    // sticker does, and otherwise falls back to this mark.
    EXPECT_EQ(runs[3].label, "[?]");
    EXPECT_EQ(runs[3].object, R"({"type":"sticker"})");
    EXPECT_EQ(runs[4].label, "Aufkleber");
    // A line break is no object: it becomes a newline in ordinary text.
    EXPECT_EQ(runs[5].text, "\n");
}

TEST(KbdToRichText, CodeAndObjects) {
    const std::vector<KbdBlock> body =
        Body(R"([
        {"type":"code","text":"x"},
        {"type":"code","text":"y","language":""},
        {"type":"table","rows":[{"cells":[{"blocks":[]},{"blocks":[]}]},{"cells":[{"blocks":[]},{"blocks":[]}]},
                                {"cells":[{"blocks":[]},{"blocks":[]}]}],"header_rows":1},
        {"type":"image","blob":")" +
             kBlob + R"(","filename":"Foto.png","mime_type":"image/png","width":800,"height":600},
        {"type":"image","blob":")" +
             kBlob + R"(","filename":"Breit.png","mime_type":"image/png","width":800},
        {"type":"attachment","blob":")" +
             kBlob + R"(","filename":"Bericht.pdf","mime_type":"application/pdf","size":1536},
        {"type":"chart","data":[1,2]},
        {"type":"mystery"},
        [1, 2]])");
    const RtDocument d = RtFromKbd(body);
    ASSERT_EQ(d.blocks.size(), body.size());
    // A missing language and an empty one are different inputs, and the language string alone is
    // empty in both cases, so the flag has to tell them apart.
    EXPECT_FALSE(d.block(0).hasLanguage);
    EXPECT_TRUE(d.block(1).hasLanguage);
    EXPECT_EQ(d.block(1).language, "");
    // Expected labels for the blocks from index 2 on, the first two being code. The dimensions
    // appear only if width and height are both present, and 1536 bytes are shown as 1536 / 1024 =
    // 1.5 KB.
    const std::vector<std::string> labels = {
        "Tabelle: 3 Zeilen, 2 Spalten",
        "Bild: Foto.png (800 x 600)",
        "Bild: Breit.png",
        "Anhang: Bericht.pdf (application/pdf, 1.5 KB)",
        "Unbekannter Inhalt (chart) \xE2\x80\x93 nur lesbar",
        "Unbekannter Inhalt (mystery) \xE2\x80\x93 nur lesbar",
        "Unbekannter Inhalt \xE2\x80\x93 nur lesbar",
    };
    for (size_t i = 2; i < body.size(); ++i) {
        SCOPED_TRACE(i);
        const RtBlock& b = d.block(i);
        EXPECT_EQ(b.kind, RtBlock::Object);
        EXPECT_EQ(b.label, labels[i - 2]);
        // Checks that the stored JSON is compact. This works only because no string inside these
        // blocks contains a space or a newline.
        EXPECT_EQ(b.object.find_first_of(" \n"), std::string::npos);
        json parsed;
        std::string err;
        ASSERT_TRUE(JsonParse(b.object, parsed, err));
        // The object text alone must be enough to rebuild the block: parsing it has to give the
        // same JSON as the block it came from.
        EXPECT_EQ(BlockText(KbdBlockFromJson(parsed)), BlockText(body[i]));
    }
    // A body entry that is not even a JSON object is kept too, as its own compact text.
    EXPECT_EQ(d.block(8).object, "[1,2]");
    // Without rows there is no first row to count columns from, so the label must cope with an
    // empty table.
    KbdBlock noRows;
    noRows.kind = KbdBlock::Table;
    EXPECT_EQ(RtObjectLabel(noRows), "Tabelle: 0 Zeilen, 0 Spalten");
    // Keys in byte order, non-ASCII as it is.
    KbdBlock umlaut;
    umlaut.kind = KbdBlock::Attachment;
    umlaut.blob = kBlob;
    umlaut.filename =
        "\xC3\x9C"
        "bersicht.txt";
    umlaut.mime_type = "text/plain";
    umlaut.size = 3;
    // Unknown members are sorted in among the known ones instead of being appended. Uppercase
    // letters have smaller byte values than lowercase ones, so "Z" comes before "a" and "blob".
    umlaut.extra = json{{"Z", 1}, {"a", 2}};
    EXPECT_EQ(RtObjectFor(umlaut), R"({"Z":1,"a":2,"blob":")" + kBlob +
                                       "\",\"filename\":\"\xC3\x9C"
                                       "bersicht.txt\",\"mime_type\":\"text/plain\","
                                       "\"size\":3,\"type\":\"attachment\"}");
}

TEST(RichTextToKbd, Lists) {
    struct Case {
        const char* name;
        RtDocument doc;
        std::string expected;  // the body's blocks as written
    };
    const std::string x = R"({"runs":[{"text":"x","type":"text"}],"type":"paragraph"})";
    // At the outer level, but marked as continued: it must join the item that is still open, where
    // the same block without the mark would begin a new one.
    RtBlock cont = Para({Text("x")}, {false});
    cont.continued = true;
    // The first two cases differ only in that mark on the third block, which decides between a
    // second item and a third block in the first item. In the last case the change from bulleted
    // to numbered at the same level closes the list, giving two lists of one item each.
    const std::vector<Case> cases = {
        {"nested, then a new item",
         Doc({Para({Text("x")}, {false}), Para({Text("x")}, {false, true}), Para({Text("x")}, {false})}),
         R"([{"items":[{"blocks":[)" + x + R"(,{"items":[{"blocks":[)" + x +
             R"(]}],"ordered":true,"type":"list"}]},{"blocks":[)" + x + R"(]}],"ordered":false,"type":"list"}])"},
        {"nested, then more of the item", Doc({Para({Text("x")}, {false}), Para({Text("x")}, {false, true}), cont}),
         R"([{"items":[{"blocks":[)" + x + R"(,{"items":[{"blocks":[)" + x + R"(]}],"ordered":true,"type":"list"},)" +
             x + R"(]}],"ordered":false,"type":"list"}])"},
        {"bulleted then numbered", Doc({Para({Text("x")}, {false}), Para({Text("x")}, {true})}),
         R"([{"items":[{"blocks":[)" + x + R"(]}],"ordered":false,"type":"list"},{"items":[{"blocks":[)" + x +
             R"(]}],"ordered":true,"type":"list"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json blocks = json::array();
        for (const KbdBlock& b : RtToKbd(c.doc)) blocks.push_back(KbdBlockToJson(b));
        EXPECT_EQ(JsonDump(blocks), c.expected);
    }
    // An empty paragraph that carries extra members is content, so unlike the default document it
    // is not dropped when written.
    RtBlock withExtra;
    withExtra.extra = "{\"k\":1}";
    EXPECT_EQ(RtToKbd(Doc({withExtra})).size(), 1u);
    EXPECT_TRUE(RtToKbd(RtDocument()).empty());
}

TEST(RichTextToKbd, RunsAndObjects) {
    // One model run with a newline inside becomes three KBD runs. Both text parts repeat the bold
    // flag and the extra member, while the line break between them gets neither.
    RtRun lines = Text("a\nb", true);
    lines.style.extra = "{\"k\":1}";
    // A run made of nothing but a newline has no text part to hold its extra members, so here the
    // line break carries them.
    RtRun lineFeed = Text("\n");
    lineFeed.style.extra = "{\"k\":2}";
    // When a run has both a URL and the document ids, the ids win and the URL is not written.
    RtRun both = Link("l", "https://x.example/");
    both.style.linkDatabase = kDb;
    both.style.linkDocument = kDoc;
    // The object run in the middle has text that does not parse, so it contributes nothing to the
    // output and its neighbours follow each other directly.
    const std::vector<KbdRun> runs = RunToKbd({lines, Obj("kaputt", "{nicht json"), lineFeed, both});
    json out = json::array();
    for (const KbdRun& r : runs) out.push_back(KbdRunToJson(r));
    EXPECT_EQ(JsonDump(out), R"([{"bold":true,"k":1,"text":"a","type":"text"},{"type":"linebreak"},)"
                             R"({"bold":true,"k":1,"text":"b","type":"text"},{"k":2,"type":"linebreak"},)"
                             R"({"database":")" +
                                 kDb + R"(","document":")" + kDoc + R"(","text":"l","type":"documentlink"}])");

    // A broken object block, unlike a broken object run, is not left out: it becomes a paragraph
    // showing its label, so the reader still sees that something was there.
    const std::vector<KbdBlock> broken = RtToKbd(Doc({ObjectBlock("Tabelle: kaputt", "{\"rows\":")}));
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(BlockText(broken[0]), R"({"runs":[{"text":"Tabelle: kaputt","type":"text"}],"type":"paragraph"})");
}

TEST(RichTextToKbd, Media) {
    // Spells the JSON with sorted keys, the form the model itself stores, so that object texts can
    // be compared directly.
    auto image = [](const std::string& blob, const std::string& name) {
        return R"({"blob":")" + blob + R"(","filename":")" + name + R"(","mime_type":"image/png","type":"image"})";
    };
    const RtDocument d =
        Doc({ObjectBlock("a", image(kBlob, "a.png")),
             Para({Text("x"), Obj("a", image(kBlob, "a.png")), Obj("b", image(kBlob, "b.png"))}),
             ObjectBlock("t", R"({"type":"table","rows":[]})"), ObjectBlock("c", image(kOtherBlob, "a.png"))});
    const std::vector<RtMedia> media = RtMediaOf(d);
    // Five objects give three media. The image used both as a block and inline counts once, the
    // same blob under another file name counts separately, and the table is no medium. The order
    // is that of first appearance.
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0].object, image(kBlob, "a.png"));
    EXPECT_EQ(media[1].block.filename, "b.png");
    EXPECT_EQ(media[2].block.blob, kOtherBlob);

    KbdBlock untouched;
    untouched.filename = "bleibt";
    EXPECT_FALSE(RtObjectMedia("[1]", untouched));
    EXPECT_FALSE(RtObjectMedia("{kaputt", untouched));
    // Covers the two calls above, one with JSON that is not an object and one with text that does
    // not parse: both must leave the output block as it was.
    EXPECT_EQ(untouched.filename, "bleibt");
    // This text parses, yet a separator is neither image nor attachment, so the answer is still
    // false.
    EXPECT_FALSE(RtObjectMedia(R"({"type":"separator"})", untouched));
    EXPECT_TRUE(RtObjectMedia(image(kBlob, "a.png"), untouched));
    EXPECT_EQ(untouched.kind, KbdBlock::Image);
}

// A body through the model and back is the same body, except for the three
// things the model does not carry: members of lists and items, runs merged by
// normalisation, and an empty item, which comes back with one empty paragraph.
TEST(RoundTrip, BodyThroughTheModel) {
    // Built to avoid the three losses: neighbouring text runs differ in style or extra members,
    // and the lists and items have no members of their own. The list without items survives
    // because it sits in a table, which the model carries as JSON text and does not take apart.
    const std::string blocks = R"([
        {"type":"heading","level":2,"runs":[{"type":"text","text":"Titel \u00fc","italic":true}],"x":[1]},
        {"type":"paragraph","runs":[{"type":"text","text":"a"},{"type":"linebreak"},{"type":"text","text":"b","bold":true},
            {"type":"link","text":"L","url":"https://x.example/","code":true},
            {"type":"attachment","blob":")" +
                               kBlob + R"(","filename":"f.txt","mime_type":"text/plain","size":5,"q":true},
            {"type":"text","text":"c","zz":{"n":null}}]},
        {"type":"list","ordered":true,"items":[
            {"blocks":[{"type":"paragraph","runs":[]},{"type":"code","text":"k\nl","language":"cpp"},
                {"type":"list","ordered":false,"items":[{"blocks":[{"type":"separator"}]}]},
                {"type":"image","blob":")" +
                               kBlob + R"(","filename":"i.png","mime_type":"image/png","alt":"A"}]},
            {"blocks":[{"type":"heading","level":1,"runs":[]}]}]},
        {"type":"table","rows":[{"cells":[{"blocks":[{"type":"list","ordered":false,"items":[]}]}]}]},
        {"type":"future","payload":{"deep":[[{}]]}},
        {"type":"separator","mark":"*"}])";
    const std::vector<KbdBlock> body = Body(blocks);
    EXPECT_EQ(Written(RtToKbd(RtFromKbd(body))), Written(body));

    // The three differences.
    const std::vector<KbdBlock> lossy = Body(R"([
        {"type":"list","ordered":false,"lm":1,"items":[{"blocks":[{"type":"paragraph","runs":[]}],"im":2},{"blocks":[]}]},
        {"type":"paragraph","runs":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}])");
    const std::vector<KbdBlock> expected = Body(R"([
        {"type":"list","ordered":false,"items":[{"blocks":[{"type":"paragraph","runs":[]}]},
            {"blocks":[{"type":"paragraph","runs":[]}]}]},
        {"type":"paragraph","runs":[{"type":"text","text":"ab"}]}])");
    EXPECT_EQ(Written(RtToKbd(RtFromKbd(lossy))), Written(expected));
}

// Bytes that are not UTF-8 become U+FFFD in object and extra texts instead of
// an exception out of the JSON library; nothing in either direction throws.
TEST(RoundTrip, BrokenUtf8) {
    KbdBlock image;
    image.kind = KbdBlock::Image;
    image.blob = kBlob;
    // Neither of the two leading bytes can occur in UTF-8, and each is replaced separately, hence
    // two replacement characters in the checks below.
    image.filename = "\xFF\xFE.png";
    image.mime_type = "image/png";
    std::string object;
    ASSERT_NO_THROW(object = RtObjectFor(image));
    EXPECT_NE(object.find("\xEF\xBF\xBD\xEF\xBF\xBD.png"), std::string::npos);
    // The label is not JSON and keeps the raw bytes; only the object text is repaired.
    EXPECT_EQ(RtObjectLabel(image), "Bild: \xFF\xFE.png");
    KbdBlock back;
    ASSERT_TRUE(RtObjectMedia(object, back));
    EXPECT_EQ(back.filename, "\xEF\xBF\xBD\xEF\xBF\xBD.png");

    KbdBlock para;
    KbdRun run;
    // Ends in the middle of a two-byte sequence, so the run text is broken by truncation rather
    // than by an impossible byte.
    run.text = "a\xC3";
    run.extra = json{{"note", "b\xFF"}};
    para.runs.push_back(run);
    KbdRun inlineImage;
    inlineImage.kind = KbdRun::Image;
    inlineImage.blob = kBlob;
    inlineImage.filename = "\xC0.png";
    inlineImage.mime_type = "image/png";
    para.runs.push_back(inlineImage);
    // Here the broken byte is in a key, which has to be repaired just like a value.
    para.extra = json{{"k\xFE", 1}};
    RtDocument d;
    std::vector<KbdBlock> body;
    ASSERT_NO_THROW(d = RtFromKbd({para, image}));
    EXPECT_EQ(d.block(0).runs[0].style.extra, "{\"note\":\"b\xEF\xBF\xBD\"}");
    EXPECT_EQ(d.block(0).extra, "{\"k\xEF\xBF\xBD\":1}");
    ASSERT_NO_THROW(body = RtToKbd(d));
    std::string written;
    ASSERT_NO_THROW(written = Written(body));
    KbdDocument reread;
    std::string err;
    // Not throwing is not enough: what was written must also be accepted by the reader again.
    EXPECT_TRUE(KbdRead(written, reread, err)) << err;
}

// Builds from the inside out without recursion: the innermost paragraph is wrapped depth times,
// from the highest number down to 1. The result is depth lists with depth + 1 paragraphs, "Ebene
// 1" outermost, and even levels numbered.
std::vector<KbdBlock> DeepBody(int depth) {
    KbdBlock inner = KbdPara("innen");
    for (int i = depth; i > 0; --i) {
        KbdBlock list;
        list.kind = KbdBlock::List;
        list.ordered = i % 2 == 0;
        list.items.emplace_back();
        list.items[0].blocks.push_back(KbdPara("Ebene " + std::to_string(i)));
        // Moved rather than copied, since a copy would duplicate the whole nest built so far in
        // every round. The variable gets its new value right after.
        list.items[0].blocks.push_back(std::move(inner));
        inner = std::move(list);
    }
    std::vector<KbdBlock> body;
    body.push_back(std::move(inner));
    return body;
}

// Lists nested far deeper than a stored body may be (built in code) neither
// recurse once per level nor lose text: the levels past the limit are
// flattened into the deepest one, and the body written back is readable.
TEST(Nesting, TenThousandListsDeep) {
    std::vector<KbdBlock> body = DeepBody(10000);
    const RtDocument d = RtFromKbd(body);
    // Done straight after the conversion and before any assertion that can leave the test early,
    // because the ordinary destructor would then go down all 10000 levels.
    Dismantle(body);
    // One block per list level plus the innermost paragraph. Block i holds "Ebene i+1", so the
    // last level's text is at index 9999.
    ASSERT_EQ(d.blocks.size(), 10001u);
    for (const RtBlock& b : d.blocks) EXPECT_LE(b.listLevels.size(), kRtMaxListLevels);
    EXPECT_EQ(d.block(9999).plain(), "Ebene 10000");
    EXPECT_EQ(d.block(10000).plain(), "innen");
    // This paragraph lies 21 lists deep and is already at the limit, so the cap is reached near
    // the top of the nest and holds for the blocks below it.
    EXPECT_EQ(d.block(20).listLevels.size(), kRtMaxListLevels);

    std::vector<KbdBlock> back = RtToKbd(d);
    // Needs the body intact, so it has to come before the nest is dismantled.
    const std::string written = Written(back);
    Dismantle(back);
    KbdDocument reread;
    std::string err;
    ASSERT_TRUE(KbdRead(written, reread, err)) << err;
    std::string plain;
    KbdAppendPlainText(reread.body, plain);
    EXPECT_NE(plain.find("Ebene 10000"), std::string::npos);
    EXPECT_NE(plain.find("innen"), std::string::npos);
}

TEST(Nesting, TenThousandListLevels) {
    // Here the depth comes from a single paragraph that claims 10000 levels itself, not from
    // nested KBD lists, so the cap has to work in the direction of writing as well.
    RtBlock deep = Para({Text("tief")}, std::vector<bool>(10000, true));
    const RtDocument d = Doc({Para({Text("oben")}, {false}), deep, Para({Text("unten")})});
    std::vector<KbdBlock> body = RtToKbd(d);
    const std::string written = Written(body);
    KbdDocument reread;
    std::string err;
    ASSERT_TRUE(KbdRead(written, reread, err)) << err;
    const RtDocument again = RtFromKbd(reread.body);
    ASSERT_EQ(again.blocks.size(), 3u);
    EXPECT_EQ(again.block(1).plain(), "tief");
    EXPECT_EQ(again.block(1).listLevels.size(), kRtMaxListLevels);
    // The paragraph after the deep one belongs to no list and must not be pulled into the
    // flattened levels.
    EXPECT_EQ(again.block(2).plain(), "unten");
}

// An object (here a table) holding lists nested beyond the limit gets a text
// that parses back, with the deep lists' text kept.
TEST(Nesting, DeepListInsideATable) {
    KbdBlock table;
    table.kind = KbdBlock::Table;
    table.rows.emplace_back();
    table.rows[0].cells.emplace_back();
    // The model stores a table as JSON text, so the nest does not pass through list levels at all,
    // and the object text needs its own protection against the depth.
    table.rows[0].cells[0].blocks = DeepBody(10000);
    std::string object;
    ASSERT_NO_THROW(object = RtObjectFor(table));
    // Dismantle does not look into table rows, so it gets the cell's blocks directly, and only
    // after the object text has been made from them.
    Dismantle(table.rows[0].cells[0].blocks);
    KbdBlock back;
    json parsed;
    std::string err;
    // Parsing proves that the text is complete JSON. The searches further down then show that the
    // text of the deepest list and the innermost paragraph are both in it.
    ASSERT_TRUE(JsonParse(object, parsed, err)) << err;
    back = KbdBlockFromJson(parsed);
    EXPECT_EQ(back.kind, KbdBlock::Table);
    EXPECT_NE(object.find("Ebene 10000"), std::string::npos);
    EXPECT_NE(object.find("innen"), std::string::npos);
}

}  // namespace
