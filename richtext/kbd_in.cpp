// KBD bodies into rich text: runs into styled runs, the list tree into list
// levels on flat blocks, and everything the model does not edit into object
// blocks and object runs that carry the compact JSON of the KBD value.
//
// Lists are walked with an explicit stack, not by recursion, and never give a
// block more than kRtMaxListLevels levels: a list nested deeper (a body built
// in code is not held to the reader's limit) adds no level, so its items
// become items of the deepest level and no text is lost. For the same reason
// an object's JSON is made from a copy whose lists and tables beyond the
// limit are flattened into their blocks.
#include "core/json.h"
#include "kbd/media.h"
#include "richtext/kbd_conversion.h"

using nlohmann::json;

namespace {

const std::string kObjectCharacter = "\xEF\xBF\xBC";

std::string ExtraText(const json& extra) {
    if (extra.is_object() && !extra.empty()) return JsonDump(extra);
    return {};
}

bool Nests(const KbdBlock& b) { return b.kind == KbdBlock::List || b.kind == KbdBlock::Table; }

// Whether a list or table lies at depth limit or deeper, counting the block
// itself as depth `depth`. Looks no deeper than the limit.
bool NestsDeeper(const KbdBlock& b, int depth, int limit) {
    if (!Nests(b)) return false;
    if (depth >= limit) return true;
    for (const KbdListItem& item : b.items)
        for (const KbdBlock& inner : item.blocks)
            if (NestsDeeper(inner, depth + 1, limit)) return true;
    for (const KbdTableRow& row : b.rows)
        for (const KbdTableCell& cell : row.cells)
            for (const KbdBlock& inner : cell.blocks)
                if (NestsDeeper(inner, depth + 1, limit)) return true;
    return false;
}

// The blocks inside a list or table, in order, without the nesting.
void AppendFlattened(const KbdBlock& outer, std::vector<KbdBlock>& out) {
    std::vector<const KbdBlock*> stack{&outer};
    while (!stack.empty()) {
        const KbdBlock* b = stack.back();
        stack.pop_back();
        if (!Nests(*b)) {
            out.push_back(*b);
            continue;
        }
        std::vector<const KbdBlock*> inner;
        for (const KbdListItem& item : b->items)
            for (const KbdBlock& x : item.blocks) inner.push_back(&x);
        for (const KbdTableRow& row : b->rows)
            for (const KbdTableCell& cell : row.cells)
                for (const KbdBlock& x : cell.blocks) inner.push_back(&x);
        stack.insert(stack.end(), inner.rbegin(), inner.rend());
    }
}

KbdBlock CopyLimited(const KbdBlock& b, int depth, int limit);

void CopyBlocksLimited(const std::vector<KbdBlock>& in, int depth, int limit, std::vector<KbdBlock>& out) {
    for (const KbdBlock& b : in) {
        if (Nests(b) && depth >= limit)
            AppendFlattened(b, out);
        else
            out.push_back(CopyLimited(b, depth, limit));
    }
}

KbdBlock CopyLimited(const KbdBlock& b, int depth, int limit) {
    KbdBlock c;
    c.kind = b.kind;
    c.runs = b.runs;
    c.level = b.level;
    c.ordered = b.ordered;
    c.text = b.text;
    c.language = b.language;
    c.blob = b.blob;
    c.filename = b.filename;
    c.mime_type = b.mime_type;
    c.width = b.width;
    c.height = b.height;
    c.alt = b.alt;
    c.size = b.size;
    c.header_rows = b.header_rows;
    c.align = b.align;
    c.extra = b.extra;
    for (const KbdListItem& item : b.items) {
        KbdListItem li;
        li.extra = item.extra;
        CopyBlocksLimited(item.blocks, depth + 1, limit, li.blocks);
        c.items.push_back(std::move(li));
    }
    for (const KbdTableRow& row : b.rows) {
        KbdTableRow r;
        r.extra = row.extra;
        for (const KbdTableCell& cell : row.cells) {
            KbdTableCell cc;
            cc.extra = cell.extra;
            CopyBlocksLimited(cell.blocks, depth + 1, limit, cc.blocks);
            r.cells.push_back(std::move(cc));
        }
        c.rows.push_back(std::move(r));
    }
    return c;
}

// The object text of a block that sits inside `outer` lists: its nesting is
// bounded so that the body written back stays within the reader's limit.
std::string ObjectText(const KbdBlock& block, size_t outer) {
    const int limit = outer >= kRtMaxListLevels ? 0 : static_cast<int>(kRtMaxListLevels - outer);
    if (!NestsDeeper(block, 0, limit)) return JsonDump(KbdBlockToJson(block));
    return JsonDump(KbdBlockToJson(CopyLimited(block, 0, limit)));
}

RtBlock ConvertBlock(const KbdBlock& b, size_t outer) {
    RtBlock r;
    switch (b.kind) {
    case KbdBlock::Paragraph:
        r.runs = RunsFromKbd(b.runs);
        r.extra = ExtraText(b.extra);
        break;
    case KbdBlock::Heading:
        r.kind = RtBlock::Heading;
        r.level = b.level;
        r.runs = RunsFromKbd(b.runs);
        r.extra = ExtraText(b.extra);
        break;
    case KbdBlock::Code:
        r.kind = RtBlock::Code;
        r.codeText = b.text;
        if (b.language) {
            r.language = *b.language;
            r.hasLanguage = true;
        }
        r.extra = ExtraText(b.extra);
        break;
    case KbdBlock::Separator:
        r.kind = RtBlock::Separator;
        r.extra = ExtraText(b.extra);
        break;
    default:
        r.kind = RtBlock::Object;
        r.object = ObjectText(b, outer);
        r.label = RtObjectLabel(b);
    }
    return r;
}

}  // namespace

std::string RtObjectFor(const KbdBlock& block) { return ObjectText(block, 0); }

std::string RtObjectLabel(const KbdBlock& block) {
    switch (block.kind) {
    case KbdBlock::Attachment:
        return "Anhang: " + block.filename + " (" + block.mime_type + ", " + KbSizeText(block.size) + ")";
    case KbdBlock::Table:
        return "Tabelle: " + std::to_string(block.rows.size()) + " Zeilen, " +
               std::to_string(block.rows.empty() ? 0 : block.rows[0].cells.size()) + " Spalten";
    case KbdBlock::Image: {
        std::string label = "Bild: " + block.filename;
        if (block.width && block.height)
            label += " (" + std::to_string(*block.width) + " x " + std::to_string(*block.height) + ")";
        return label;
    }
    default: {
        std::string label = "Unbekannter Inhalt";
        if (block.extra.is_object()) {
            auto t = block.extra.find("type");
            if (t != block.extra.end() && t->is_string() && !t->get_ref<const std::string&>().empty())
                label += " (" + t->get<std::string>() + ")";
        }
        return label + " \xE2\x80\x93 nur lesbar";
    }
    }
}

std::vector<RtRun> RunsFromKbd(const std::vector<KbdRun>& runs) {
    std::vector<RtRun> out;
    out.reserve(runs.size());
    for (const KbdRun& k : runs) {
        RtRun r;
        switch (k.kind) {
        case KbdRun::Text:
        case KbdRun::Link:
        case KbdRun::DocumentLink:
            r.text = k.text;
            r.style.bold = k.bold;
            r.style.italic = k.italic;
            r.style.underline = k.underline;
            r.style.code = k.code;
            if (k.kind == KbdRun::Link) r.style.url = k.url;
            if (k.kind == KbdRun::DocumentLink) {
                r.style.linkDatabase = k.database;
                r.style.linkDocument = k.document;
            }
            r.style.extra = ExtraText(k.extra);
            break;
        case KbdRun::LineBreak:
            r.text = "\n";
            r.style.extra = ExtraText(k.extra);
            break;
        case KbdRun::Image:
        case KbdRun::Attachment:
            r.text = kObjectCharacter;
            r.object = JsonDump(KbdRunToJson(k));
            r.label = (k.kind == KbdRun::Image ? "Bild: " : "Anhang: ") + k.filename;
            break;
        default:
            r.text = kObjectCharacter;
            r.object = JsonDump(k.extra);
            r.label = k.text.empty() ? "[?]" : k.text;
        }
        out.push_back(std::move(r));
    }
    RtNormalize(out);
    return out;
}

void BlocksFromKbd(const std::vector<KbdBlock>& blocks, const std::vector<bool>& levels, bool inItem, bool& itemUsed,
                   std::vector<RtBlock>& out) {
    // One frame per block sequence being walked: the body or an item. A frame
    // whose `list` is set is walking that list's items, one child frame each.
    struct Frame {
        const std::vector<KbdBlock>* blocks;
        size_t index;
        bool inItem;
        bool used;
        const KbdBlock* list = nullptr;
        size_t item = 0;
        bool addedLevel = false;
    };
    std::vector<bool> current = levels;
    std::vector<Frame> stack;
    stack.push_back({&blocks, 0, inItem, itemUsed});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.list) {
            if (f.item < f.list->items.size()) {
                const std::vector<KbdBlock>* inner = &f.list->items[f.item].blocks;
                ++f.item;
                stack.push_back({inner, 0, true, false});
                continue;
            }
            if (f.addedLevel) current.pop_back();
            f.list = nullptr;
            if (f.inItem) f.used = true;
            continue;
        }
        if (f.index >= f.blocks->size()) {
            const bool used = f.used;
            stack.pop_back();
            if (stack.empty()) {
                itemUsed = used;
            } else if (!used) {
                // An empty item stays an item.
                RtBlock empty;
                empty.listLevels = current;
                out.push_back(std::move(empty));
            }
            continue;
        }
        const KbdBlock& b = (*f.blocks)[f.index++];
        if (b.kind == KbdBlock::List) {
            f.list = &b;
            f.item = 0;
            f.addedLevel = current.size() < kRtMaxListLevels;
            if (f.addedLevel) current.push_back(b.ordered);
            continue;
        }
        RtBlock r = ConvertBlock(b, current.size());
        r.listLevels = current;
        r.continued = f.inItem && f.used;
        out.push_back(std::move(r));
        if (f.inItem) f.used = true;
    }
}

RtDocument RtFromKbd(const std::vector<KbdBlock>& body) {
    std::vector<RtBlock> blocks;
    blocks.reserve(body.size());
    bool unused = false;
    BlocksFromKbd(body, {}, false, unused, blocks);
    if (blocks.empty()) blocks.emplace_back();
    RtDocument document;
    document.blocks = RtBlockList(std::move(blocks));
    return document;
}
