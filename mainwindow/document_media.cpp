// The images and attachments of a stored body, nested ones included.
#include "mainwindow/document_media.h"

#include <algorithm>

#include "core/json.h"
#include "kbd/media.h"

namespace {

// The first block with a given blob and file name keeps its place; later ones are dropped. The
// same blob under two file names gives two entries.
void TakeMedium(KbdBlock block, std::vector<KbdBlock>& out) {
    const bool known = std::any_of(out.begin(), out.end(), [&](const KbdBlock& b) {
        return b.blob == block.blob && b.filename == block.filename;
    });
    if (!known) out.push_back(std::move(block));
}

// Every level of the recursion appends to the same list, so a duplicate is recognised across
// nesting levels too. Within one block the order is the block itself, its runs, its list items,
// then its table cells row by row.
void CollectMedia(const std::vector<KbdBlock>& blocks, std::vector<KbdBlock>& out) {
    for (const KbdBlock& b : blocks) {
        if (b.kind == KbdBlock::Image || b.kind == KbdBlock::Attachment) TakeMedium(b, out);
        for (const KbdRun& r : b.runs) {
            if (r.kind == KbdRun::Image) TakeMedium(KbImageBlock(r.blob, r.filename, r.mime_type), out);
            if (r.kind == KbdRun::Attachment)
                TakeMedium(KbAttachmentBlock(r.blob, r.filename, r.mime_type, r.size), out);
        }
        for (const KbdListItem& item : b.items) CollectMedia(item.blocks, out);
        for (const KbdTableRow& row : b.rows)
            for (const KbdTableCell& cell : row.cells) CollectMedia(cell.blocks, out);
    }
}

}  // namespace

std::vector<KbdBlock> MediaBlocksOf(const std::vector<KbdBlock>& body) {
    std::vector<KbdBlock> out;
    CollectMedia(body, out);
    return out;
}

std::vector<ListedMedium> ListedMediaOf(const RtDocument& document) {
    std::vector<ListedMedium> out;
    auto known = [&out](const KbdBlock& block) {
        return std::any_of(out.begin(), out.end(), [&](const ListedMedium& m) {
            return m.medium.block.blob == block.blob && m.medium.block.filename == block.filename;
        });
    };
    auto consider = [&](const std::string& text) {
        KbdBlock block;
        if (RtObjectMedia(text, block)) {
            if (!known(block)) out.push_back({{text, std::move(block)}, text});
            return;
        }
        nlohmann::json value;
        std::string ignored;
        // Text that is empty, does not parse or is no JSON object adds nothing to the list.
        if (text.empty() || !JsonParse(text, value, ignored) || !value.is_object()) return;
        // The object is read as a one-block body and searched at every depth. Two images in one
        // table give two entries with the same heldBy, the table's text, but each with its own
        // object text. Braces evaluate left to right, so that text is made before inner is moved
        // from.
        for (KbdBlock& inner : MediaBlocksOf({KbdBlockFromJson(value)}))
            if (!known(inner)) out.push_back({{RtObjectFor(inner), std::move(inner)}, text});
    };
    for (const RtBlock& b : document.blocks) {
        if (b.kind == RtBlock::Object) consider(b.object);
        for (const RtRun& r : b.runs)
            if (r.isObject()) consider(r.object);
    }
    return out;
}
