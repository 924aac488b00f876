// KbdRead on any text. What it accepts, KbdWrite writes in canonical form:
// that text must be accepted again, written again to the same bytes, and mean
// the same document (plain text, links, blob ids). Single blocks convert to
// JSON and back without change. A refused text gives a reason and leaves the
// output as it was. What the direct reader reads, the tree reader reads to
// the same document.
#include "fuzz/fuzz_support.h"
#include "kbd/kbd.h"
#include "kbd/kbd_internal.h"

namespace {

void CheckBlocks(const std::vector<KbdBlock>& blocks) {
    for (const KbdBlock& block : blocks) {
        const nlohmann::json once = KbdBlockToJson(block);
        const nlohmann::json twice = KbdBlockToJson(KbdBlockFromJson(once));
        FuzzRequire(once == twice, "a block changed on its way through JSON: " + once.dump());
        for (const KbdRun& run : block.runs) {
            const nlohmann::json r = KbdRunToJson(run);
            FuzzRequire(KbdRunToJson(KbdRunFromJson(r)) == r, "a run changed on its way through JSON");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    KbdDocument direct;
    if (KbdReadDirect(text, direct)) {
        KbdDocument tree;
        std::string treeErr;
        FuzzRequire(KbdReadTree(text, tree, treeErr), "read directly, refused by the tree: " + treeErr);
        FuzzRequire(KbdWrite(direct) == KbdWrite(tree), "the direct and the tree reader differ");
    }
    KbdDocument doc;
    doc.title = "vorher";
    doc.recipients = {"r"};
    std::string err;
    if (!KbdRead(text, doc, err)) {
        FuzzRequire(!err.empty(), "refused without a reason");
        FuzzRequire(doc.title == "vorher" && doc.recipients.size() == 1, "a refused text changed the output");
        return 0;
    }
    FuzzRequire(doc.recipients.empty() && !doc.locked, "recipients or lock taken from the text");

    const std::string written = KbdWrite(doc);
    KbdDocument again;
    std::string againErr;
    FuzzRequire(KbdRead(written, again, againErr), "the written text is refused: " + againErr + "\n" + written);
    const std::string rewritten = KbdWrite(again);
    FuzzRequire(rewritten == written, "writing is not stable:\n" + written + "\n" + rewritten);

    FuzzRequire(KbdPlainText(doc) == KbdPlainText(again), "plain text changed");
    FuzzRequire(KbdDocumentLinks(doc) == KbdDocumentLinks(again), "document links changed");
    FuzzRequire(KbdBlobIds(doc) == KbdBlobIds(again), "blob ids changed");
    CheckBlocks(doc.body);
    return 0;
}
