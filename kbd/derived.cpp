// What is derived from a body instead of being stored: its plain text, its
// document links and the blobs it needs. All walk the blocks depth first in
// document order, through list items and table cells.
#include "core/sha256.h"
#include "kbd/kbd.h"

using nlohmann::json;

namespace {

// Unknown runs fall into the default branch, which is why KbdOpaqueRun fills their text. A picture
// gives its alt text if it has one, even an empty one, and its file name otherwise.
void AppendRunsText(const std::vector<KbdRun>& runs, std::string& out) {
    for (const KbdRun& r : runs) {
        switch (r.kind) {
        case KbdRun::LineBreak:
            out += '\n';
            break;
        case KbdRun::Image:
            out += r.alt ? *r.alt : r.filename;
            break;
        case KbdRun::Attachment:
            out += r.filename;
            break;
        default:
            out += r.text;
        }
    }
}

// The set finds repeats and the vector keeps the order of first sight. Both have to be handed
// through the whole walk together, or ids would appear twice.
void AddBlobId(const std::string& id, std::vector<std::string>& out, std::set<std::string>& seen) {
    if (seen.insert(id).second) out.push_back(id);
}

}  // namespace

void KbdAppendPlainText(const std::vector<KbdBlock>& blocks, std::string& out) {
    for (const KbdBlock& b : blocks) {
        // The length before the block tells at the end whether it added text. A paragraph whose
        // runs are all empty adds none and so gets no line feed.
        const size_t before = out.size();
        bool ends = false;  // whether this kind closes its text with a line feed
        switch (b.kind) {
        case KbdBlock::Paragraph:
        case KbdBlock::Heading:
            AppendRunsText(b.runs, out);
            ends = !b.runs.empty();
            break;
        case KbdBlock::List:
            // The nested blocks close their own lines, so the line feed test at the end normally
            // finds one already there and adds no second.
            for (const KbdListItem& item : b.items) KbdAppendPlainText(item.blocks, out);
            ends = !b.items.empty();
            break;
        case KbdBlock::Code:
            out += b.text;
            ends = true;
            break;
        case KbdBlock::Image:
            out += b.alt ? *b.alt : b.filename;
            ends = true;
            break;
        case KbdBlock::Attachment:
            out += b.filename;
            ends = true;
            break;
        case KbdBlock::Table:
            for (const KbdTableRow& row : b.rows) {
                bool first = true;
                for (const KbdTableCell& cell : row.cells) {
                    if (!first) out += '\t';
                    first = false;
                    // The cell is collected in a string of its own so that its closing line feeds
                    // can be cut without touching earlier text. Cells "a" and "b" give "a", a tab,
                    // "b" and a line feed. Line feeds inside a cell stay, and an empty cell still
                    // gets its tab.
                    std::string cellText;
                    KbdAppendPlainText(cell.blocks, cellText);
                    while (!cellText.empty() && cellText.back() == '\n') cellText.pop_back();
                    out += cellText;
                }
                out += '\n';
            }
            ends = true;
            break;
        default:
            break;  // separators and unknown blocks add nothing
        }
        // A text that already ends in a line feed gets no second one: code "x" and code "x\n" both
        // add "x\n".
        if (ends && out.size() > before && out.back() != '\n') out += '\n';
    }
}

std::string KbdPlainText(const KbdDocument& document) {
    std::string out;
    KbdAppendPlainText(document.body, out);
    return out;
}

// No test of the kind is needed, since blocks without runs, items or rows have these vectors
// empty. Links are listed as often as they occur, and links inside opaque blocks are not found, as
// those are not read into runs.
void KbdCollectLinks(const std::vector<KbdBlock>& blocks, std::vector<std::pair<std::string, std::string>>& out) {
    for (const KbdBlock& b : blocks) {
        for (const KbdRun& r : b.runs)
            if (r.kind == KbdRun::DocumentLink) out.emplace_back(r.database, r.document);
        for (const KbdListItem& item : b.items) KbdCollectLinks(item.blocks, out);
        for (const KbdTableRow& row : b.rows)
            for (const KbdTableCell& cell : row.cells) KbdCollectLinks(cell.blocks, out);
    }
}

std::vector<std::pair<std::string, std::string>> KbdDocumentLinks(const KbdDocument& document) {
    std::vector<std::pair<std::string, std::string>> out;
    KbdCollectLinks(document.body, out);
    return out;
}

// Goes by the form of a string and not by its member name, as nothing is known about the meaning
// of kept members. A string that merely has the form of a blob id is therefore collected too.
void KbdCollectJsonBlobIds(const json& value, std::vector<std::string>& out, std::set<std::string>& seen) {
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (Sha256::isBlobId(s)) AddBlobId(s, out, seen);
    } else if (value.is_structured()) {
        // Object members in bytewise order of their names; names are not ids.
        for (const json& child : value) KbdCollectJsonBlobIds(child, out, seen);
    }
}

void KbdCollectBlobIds(const std::vector<KbdBlock>& blocks, std::vector<std::string>& out,
                       std::set<std::string>& seen) {
    for (const KbdBlock& b : blocks) {
        // The kind is tested first because the blob is an empty string in other kinds, and
        // AddBlobId does not check the form of what it gets.
        if (b.kind == KbdBlock::Image || b.kind == KbdBlock::Attachment) AddBlobId(b.blob, out, seen);
        for (const KbdRun& r : b.runs)
            if (r.kind == KbdRun::Image || r.kind == KbdRun::Attachment) AddBlobId(r.blob, out, seen);
        for (const KbdListItem& item : b.items) KbdCollectBlobIds(item.blocks, out, seen);
        for (const KbdTableRow& row : b.rows)
            for (const KbdTableCell& cell : row.cells) KbdCollectBlobIds(cell.blocks, out, seen);
        // An unknown block holds its entire JSON in extra, so this finds the blobs of blocks that
        // could not be read. Without it their ids would be missing from the result.
        KbdCollectJsonBlobIds(b.extra, out, seen);
        for (const KbdRun& r : b.runs) KbdCollectJsonBlobIds(r.extra, out, seen);
    }
}

std::vector<std::string> KbdBlobIds(const KbdDocument& document) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    KbdCollectBlobIds(document.body, out, seen);
    // The walk over the body comes first, so its ids lead the list. The shared set keeps an id
    // that is also in the document's extra members from being listed again.
    KbdCollectJsonBlobIds(document.extra, out, seen);
    // A sealed document names its blobs in the clear; they are taken as they
    // stand so that replication fetches exactly what the sealed body needs.
    if (document.extra.is_object()) {
        auto enc = document.extra.find("encrypted");
        if (enc != document.extra.end() && enc->is_object()) {
            auto blobs = enc->find("blobs");
            if (blobs != enc->end() && blobs->is_array()) {
                // Unlike in the walk above, a string is not tested with isBlobId here. Those that
                // walk has already collected are skipped through seen.
                for (const json& b : *blobs)
                    if (b.is_string()) AddBlobId(b.get_ref<const std::string&>(), out, seen);
            }
        }
    }
    return out;
}
