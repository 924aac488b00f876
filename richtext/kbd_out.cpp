// Rich text back into a KBD body: flat blocks with list levels into the list
// tree, styled runs into KBD runs (line breaks as runs of their own), object
// texts parsed back into the blocks and runs they came from; and the images
// and attachments a document holds.
//
// Only the first kRtMaxListLevels levels of a block count: a deeper block
// (levels set in code) joins the list of its deepest counted level, so the
// rebuilding recurses at most that deep and the body stays readable.
#include "core/json.h"
#include "richtext/kbd_conversion.h"

using nlohmann::json;

namespace {

// Object texts and extra texts are parsed without exceptions and without
// depth beyond the JSON reader's limit; the empty text, the common case, is
// not parsed at all.
bool ParseText(const std::string& text, json& out) {
    if (text.empty()) return false;
    std::string err;
    return JsonParse(text, out, err);
}

json ExtraObject(const std::string& text) {
    json v;
    if (ParseText(text, v) && v.is_object()) return v;
    return json::object();
}

size_t Depth(const RtBlock& b) { return std::min(b.listLevels.size(), kRtMaxListLevels); }

}  // namespace

std::vector<KbdRun> RunToKbd(const std::vector<RtRun>& runs) {
    std::vector<KbdRun> out;
    out.reserve(runs.size());
    for (const RtRun& r : runs) {
        if (r.isObject()) {
            json v;
            if (ParseText(r.object, v)) out.push_back(KbdRunFromJson(v));
            continue;
        }
        const json e = ExtraObject(r.style.extra);
        auto piece = [&](size_t from, size_t to) {
            if (to <= from) return;
            KbdRun k;
            if (!r.style.linkDocument.empty()) {
                k.kind = KbdRun::DocumentLink;
                k.database = r.style.linkDatabase;
                k.document = r.style.linkDocument;
            } else if (!r.style.url.empty()) {
                k.kind = KbdRun::Link;
                k.url = r.style.url;
            }
            k.text = r.text.substr(from, to - from);
            k.bold = r.style.bold;
            k.italic = r.style.italic;
            k.underline = r.style.underline;
            k.code = r.style.code;
            k.extra = e;
            out.push_back(std::move(k));
        };
        size_t start = 0;
        for (size_t lf = r.text.find('\n'); lf != std::string::npos; lf = r.text.find('\n', start)) {
            piece(start, lf);
            KbdRun br;
            br.kind = KbdRun::LineBreak;
            if (r.text.size() == 1) br.extra = e;
            out.push_back(std::move(br));
            start = lf + 1;
        }
        piece(start, r.text.size());
    }
    return out;
}

KbdBlock BlockToKbd(const RtBlock& b) {
    KbdBlock k;
    switch (b.kind) {
    case RtBlock::Heading:
        k.kind = KbdBlock::Heading;
        k.level = b.level;
        k.runs = RunToKbd(b.runs);
        break;
    case RtBlock::Code:
        k.kind = KbdBlock::Code;
        k.text = b.codeText;
        if (b.hasLanguage || !b.language.empty()) k.language = b.language;
        break;
    case RtBlock::Separator:
        k.kind = KbdBlock::Separator;
        break;
    case RtBlock::Object: {
        json v;
        if (ParseText(b.object, v)) return KbdBlockFromJson(v);
        // A broken object shows what it was.
        KbdRun label;
        label.text = b.label;
        k.runs.push_back(std::move(label));
        return k;
    }
    default:
        k.runs = RunToKbd(b.runs);
    }
    k.extra = ExtraObject(b.extra);
    return k;
}

std::vector<KbdBlock> BlocksToKbd(const RtDocument& document, size_t& index, size_t depth) {
    std::vector<KbdBlock> result;
    const size_t n = document.blocks.size();
    auto belongs = [&](size_t i) { return i < n && Depth(document.block(i)) > depth; };
    auto type = [&](size_t i) { return static_cast<bool>(document.block(i).listLevels[depth]); };
    while (belongs(index)) {
        KbdBlock list;
        list.kind = KbdBlock::List;
        list.ordered = type(index);
        while (belongs(index) && type(index) == list.ordered) {
            KbdListItem item;
            bool first = true;
            while (belongs(index) && type(index) == list.ordered) {
                const RtBlock& b = document.block(index);
                if (Depth(b) == depth + 1) {
                    if (!first && !b.continued) break;
                    item.blocks.push_back(BlockToKbd(b));
                    ++index;
                } else {
                    std::vector<KbdBlock> inner = BlocksToKbd(document, index, depth + 1);
                    for (KbdBlock& x : inner) item.blocks.push_back(std::move(x));
                }
                first = false;
            }
            list.items.push_back(std::move(item));
        }
        result.push_back(std::move(list));
    }
    return result;
}

std::vector<KbdBlock> RtToKbd(const RtDocument& document) {
    std::vector<KbdBlock> body;
    body.reserve(document.blocks.size());
    size_t index = 0;
    while (index < document.blocks.size()) {
        const RtBlock& b = document.block(index);
        if (!b.listLevels.empty()) {
            std::vector<KbdBlock> lists = BlocksToKbd(document, index, 0);
            for (KbdBlock& x : lists) body.push_back(std::move(x));
        } else {
            body.push_back(BlockToKbd(b));
            ++index;
        }
    }
    if (body.size() == 1 && body[0].kind == KbdBlock::Paragraph && body[0].runs.empty() &&
        !(body[0].extra.is_object() && !body[0].extra.empty()))
        body.clear();
    return body;
}

bool RtObjectMedia(const std::string& objectText, KbdBlock& block) {
    json v;
    if (!ParseText(objectText, v) || !v.is_object()) return false;
    block = KbdBlockFromJson(v);
    return block.kind == KbdBlock::Image || block.kind == KbdBlock::Attachment;
}

std::vector<RtMedia> RtMediaOf(const RtDocument& document) {
    std::vector<RtMedia> out;
    auto consider = [&](const std::string& text) {
        KbdBlock b;
        if (!RtObjectMedia(text, b)) return;
        for (const RtMedia& m : out)
            if (m.block.blob == b.blob && m.block.filename == b.filename) return;
        out.push_back({text, std::move(b)});
    };
    for (const RtBlock& b : document.blocks) {
        if (b.kind == RtBlock::Object) consider(b.object);
        for (const RtRun& r : b.runs)
            if (r.isObject()) consider(r.object);
    }
    return out;
}
