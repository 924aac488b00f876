// KBD blocks and runs: reading them from JSON values (tolerant: whatever
// breaks the rules of its kind is kept whole as an unknown block or run) and
// writing them back (the known members over the kept unknown ones).
#include "kbd/kbd_internal.h"

#include "core/sha256.h"
#include "core/uuid.h"

using nlohmann::json;

namespace {

// The limit is put into the text from kKbdMaxNesting, so the message follows the constant.
// KbdParseBlock hands it out through err when a list stands too deep.
const std::string kNestedListMessage = "Listen tiefer als " + std::to_string(kKbdMaxNesting) + " Ebenen verschachtelt";
const std::string kNestedTableMessage =
    "Listen und Tabellen tiefer als " + std::to_string(kKbdMaxNesting) + " Ebenen verschachtelt";

// A JSON integer read as a 64-bit signed number: a huge unsigned value wraps
// to a negative one, which every range check then refuses.
bool GetInt64(const json& object, const char* name, int64_t& out) {
    // Returns false both for a missing member and for one that is not an integer, so it suits
    // required members. A number such as 2.0 is a float to the JSON library and is refused too.
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

// out is filled before the form is checked, so it can hold a string that is no blob id when the
// result is false. The callers then drop the half-read record and keep the raw value.
bool IsBlobIdMember(const json& object, const char* name, std::string& out) {
    return KbdGetString(object, name, out) && Sha256::isBlobId(out);
}

// The parsed Uuid is thrown away and out keeps the text as it was spelled, so that writing the run
// back gives the same characters.
bool IsUuidMember(const json& object, const char* name, std::string& out) {
    Uuid ignored;
    return KbdGetString(object, name, out) && Uuid::parse(out, ignored);
}

// A missing member counts as success and leaves out empty, while a present one of another type,
// null included, is a failure. "Not there" and an empty string therefore stay distinct.
bool OptionalString(const json& object, const char* name, std::optional<std::string>& out) {
    auto it = object.find(name);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// The member rules shared by image and attachment blocks and runs. Reads into
// any record with the media members (KbdBlock or KbdRun).
template <class Media>
bool ReadMedia(const json& value, bool image, Media& m) {
    // The first broken rule ends the read and leaves m partly filled. KbdParseRun and
    // KbdParseBlock then return an opaque copy made from the JSON value, so nothing of m is used.
    if (!IsBlobIdMember(value, "blob", m.blob)) return false;
    if (!KbdGetString(value, "filename", m.filename)) return false;
    if (!KbdGetString(value, "mime_type", m.mime_type)) return false;
    if (image) {
        return KbdGetInt(value, "width", m.width) && KbdGetInt(value, "height", m.height) &&
               OptionalString(value, "alt", m.alt);
    }
    // The size is required and may be 0. A size of -1 is refused, and so is 9223372036854775808,
    // which wraps to a negative number in GetInt64.
    int64_t size = 0;
    if (!GetInt64(value, "size", size) || size < 0) return false;
    m.size = size;
    return true;
}

// o starts as a copy of the record's extra, so whatever is set or erased here decides over a kept
// member of the same name.
template <class Media>
void WriteMedia(const Media& m, bool image, json& o) {
    o["type"] = image ? "image" : "attachment";
    o["blob"] = m.blob;
    o["filename"] = m.filename;
    o["mime_type"] = m.mime_type;
    if (image) {
        // The optional members are erased before they are set again: without this, a width that
        // was cleared in the record could come back from extra.
        o.erase("width");
        o.erase("height");
        o.erase("alt");
        if (m.width) o["width"] = *m.width;
        if (m.height) o["height"] = *m.height;
        if (m.alt) o["alt"] = *m.alt;
    } else {
        // Width, height and alt are not erased for an attachment, because there they count as
        // unknown members and have to survive in o.
        o["size"] = m.size;
    }
}

// The object test is needed because setting a member by name throws on a JSON string, number or
// array. An extra that is null, as in a record built in code, gives an empty object.
json StartObject(const json& extra) { return extra.is_object() ? extra : json::object(); }

// These have to match what ReadMedia reads and WriteMedia writes for a picture. A name missing
// here would be held twice, once in its field and once in extra.
const std::initializer_list<std::string_view> kImageMembers = {"type",  "blob",   "filename", "mime_type",
                                                               "width", "height", "alt"};
// Width, height and alt are left out on purpose of this list: on an attachment they are not read,
// so they travel in extra and are written back.
const std::initializer_list<std::string_view> kAttachmentMembers = {"type", "blob", "filename", "mime_type", "size"};

}  // namespace

// out changes only on success. An empty string passes, so a caller that needs text in the member
// has to test that itself.
bool KbdGetString(const json& object, const char* name, std::string& out) {
    if (!object.is_object()) return false;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get_ref<const std::string&>();
    return true;
}

// Copies the members whose names are not in known. With known {"type"}, the object
// {"type":"separator","x":1} gives {"x":1}. The result is an object even when nothing is left or
// the input is no object, so the write side can add members to it.
json KbdKeepUnknownMembers(const json& object, std::initializer_list<std::string_view> known) {
    json kept = json::object();
    if (!object.is_object()) return kept;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isKnown = false;
        for (std::string_view k : known) {
            if (it.key() == k) {
                isKnown = true;
                break;
            }
        }
        if (!isKnown) kept[it.key()] = it.value();
    }
    return kept;
}

// A missing member is success and leaves out at the default the caller gave it. A present member
// of another type, such as the number 1, is a failure.
bool KbdGetBool(const json& object, const char* name, bool& out) {
    auto it = object.find(name);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Like KbdGetBool, a missing member is success and leaves out as it was. A present one has to be
// an integer from 1 to kKbdMaxMediaSide, so a width of 0 makes the picture opaque.
bool KbdGetInt(const json& object, const char* name, std::optional<int>& out) {
    auto it = object.find(name);
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return false;
    // The range is checked on the 64-bit value before the cast. Cast first, 4294967297 would
    // become 1 where int has 32 bits, and would pass.
    int64_t v = it->get<int64_t>();
    if (v < 1 || v > kKbdMaxMediaSide) return false;
    out = static_cast<int>(v);
    return true;
}

// extra holds the entire value here, which may be of any JSON type, and not just the unknown
// members. KbdBlockJson relies on that and returns it unchanged.
KbdBlock KbdOpaqueBlock(const json& value) {
    KbdBlock b;
    b.kind = KbdBlock::Unknown;
    b.extra = value;
    return b;
}

KbdRun KbdOpaqueRun(const json& value) {
    KbdRun r;
    r.kind = KbdRun::Unknown;
    r.extra = value;
    // The text is copied out so that the plain text of a document still shows it. It is a reading
    // copy: KbdRunJson writes extra for an unknown run, so a change to r.text is not written.
    KbdGetString(value, "text", r.text);
    return r;
}

// There is no failure result: a run that breaks a rule comes back as an opaque one. Each early
// return passes the original value and not the partly filled r, which keeps the round trip exact.
KbdRun KbdParseRun(const json& value) {
    if (!value.is_object()) return KbdOpaqueRun(value);
    auto t = value.find("type");
    if (t == value.end() || !t->is_string()) return KbdOpaqueRun(value);
    const std::string& type = t->get_ref<const std::string&>();

    KbdRun r;
    // This kind returns before the text and marks are read, so a "text" or "bold" on a line break
    // is kept in extra as an unknown member.
    if (type == "linebreak") {
        r.kind = KbdRun::LineBreak;
        r.extra = KbdKeepUnknownMembers(value, {"type"});
        return r;
    }
    if (type == "image" || type == "attachment") {
        bool image = type == "image";
        r.kind = image ? KbdRun::Image : KbdRun::Attachment;
        if (!ReadMedia(value, image, r)) return KbdOpaqueRun(value);
        r.extra = KbdKeepUnknownMembers(value, image ? kImageMembers : kAttachmentMembers);
        return r;
    }
    if (type == "text") {
        r.kind = KbdRun::Text;
    } else if (type == "link") {
        r.kind = KbdRun::Link;
        if (!KbdGetString(value, "url", r.url)) return KbdOpaqueRun(value);
    } else if (type == "documentlink") {
        r.kind = KbdRun::DocumentLink;
        // Both ids have to parse as UUIDs. If one does not, the run becomes unknown and
        // KbdCollectLinks, which looks for the DocumentLink kind, no longer reports it.
        if (!IsUuidMember(value, "database", r.database) || !IsUuidMember(value, "document", r.document))
            return KbdOpaqueRun(value);
    } else {
        return KbdOpaqueRun(value);
    }
    // A line feed inside a text is not allowed, as breaks are runs of their own. A run with "a\nb"
    // is kept whole and unknown instead of being split in two.
    if (!KbdGetString(value, "text", r.text) || r.text.find('\n') != std::string::npos) return KbdOpaqueRun(value);
    if (!KbdGetBool(value, "bold", r.bold) || !KbdGetBool(value, "italic", r.italic) ||
        !KbdGetBool(value, "underline", r.underline) || !KbdGetBool(value, "code", r.code))
        return KbdOpaqueRun(value);
    // The known names depend on the kind, so that a member foreign to it is not lost: a "url" on a
    // text run stays in extra, while on a link it lives in r.url.
    switch (r.kind) {
    case KbdRun::Link:
        r.extra = KbdKeepUnknownMembers(value, {"type", "text", "bold", "italic", "underline", "code", "url"});
        break;
    case KbdRun::DocumentLink:
        r.extra = KbdKeepUnknownMembers(
            value, {"type", "text", "bold", "italic", "underline", "code", "database", "document"});
        break;
    default:
        r.extra = KbdKeepUnknownMembers(value, {"type", "text", "bold", "italic", "underline", "code"});
    }
    return r;
}

// Appends to out and fails only when "runs" is missing or no array. A broken run does not fail the
// block: it takes its place as an unknown run, so count and order stay those of the array.
bool KbdParseRuns(const json& blockObject, std::vector<KbdRun>& out) {
    auto it = blockObject.find("runs");
    if (it == blockObject.end() || !it->is_array()) return false;
    out.reserve(out.size() + it->size());
    for (const json& run : *it) out.push_back(KbdParseRun(run));
    return true;
}

// There are three outcomes: a read block, an opaque block for a broken rule, or failed set with a
// message in err for too deep nesting. After a failure the returned block is incomplete and must
// be dropped. failed is not cleared here, so the caller passes it in as false. depth counts the
// lists and tables around the block, 0 for the body.
KbdBlock KbdParseBlock(const json& value, int depth, std::string& err, bool& failed) {
    if (!value.is_object()) return KbdOpaqueBlock(value);
    auto t = value.find("type");
    if (t == value.end() || !t->is_string()) return KbdOpaqueBlock(value);
    const std::string& type = t->get_ref<const std::string&>();

    KbdBlock b;
    if (type == "paragraph") {
        b.kind = KbdBlock::Paragraph;
        if (!KbdParseRuns(value, b.runs)) return KbdOpaqueBlock(value);
        b.extra = KbdKeepUnknownMembers(value, {"type", "runs"});
    } else if (type == "heading") {
        b.kind = KbdBlock::Heading;
        int64_t level = 0;
        // The level is tested as a 64-bit number before it is narrowed below, and must be 1, 2 or
        // 3. A level of 4 keeps the heading as an opaque block instead of being clamped.
        if (!GetInt64(value, "level", level) || level < 1 || level > 3) return KbdOpaqueBlock(value);
        b.level = static_cast<int>(level);
        if (!KbdParseRuns(value, b.runs)) return KbdOpaqueBlock(value);
        b.extra = KbdKeepUnknownMembers(value, {"type", "level", "runs"});
    } else if (type == "list") {
        b.kind = KbdBlock::List;
        auto ordered = value.find("ordered");
        auto items = value.find("items");
        if (ordered == value.end() || !ordered->is_boolean()) return KbdOpaqueBlock(value);
        if (items == value.end() || !items->is_array()) return KbdOpaqueBlock(value);
        b.ordered = ordered->get<bool>();
        // Only a well-formed list counts against the nesting limit.
        if (depth == kKbdMaxNesting) {
            // Equality is enough because depth grows by one per level. Starting from 0, lists at
            // depths 0 to kKbdMaxNesting - 1 are read, which makes exactly kKbdMaxNesting levels.
            err = kNestedListMessage;
            failed = true;
            return b;
        }
        b.items.reserve(items->size());
        for (const json& item : *items) {
            auto blocks = item.find("blocks");
            // One malformed item turns the whole list opaque and discards the items read so far.
            // Looking up "blocks" before the object test is fine, as find gives end() on a value
            // that is no object.
            if (!item.is_object() || blocks == item.end() || !blocks->is_array()) return KbdOpaqueBlock(value);
            KbdListItem li;
            // A nesting failure further down has already put its message into err, so it is just
            // passed up. It ends the read at once, even if a later item would have made this list
            // opaque.
            if (!KbdParseBlocks(*blocks, li.blocks, depth + 1, err)) {
                failed = true;
                return b;
            }
            li.extra = KbdKeepUnknownMembers(item, {"blocks"});
            b.items.push_back(std::move(li));
        }
        b.extra = KbdKeepUnknownMembers(value, {"type", "ordered", "items"});
    } else if (type == "code") {
        b.kind = KbdBlock::Code;
        // The language is optional, and an empty one differs from a missing one: b.language holds
        // "" in the first case and no value in the second.
        if (!KbdGetString(value, "text", b.text) || !OptionalString(value, "language", b.language))
            return KbdOpaqueBlock(value);
        b.extra = KbdKeepUnknownMembers(value, {"type", "text", "language"});
    } else if (type == "separator") {
        b.kind = KbdBlock::Separator;
        b.extra = KbdKeepUnknownMembers(value, {"type"});
    } else if (type == "image" || type == "attachment") {
        bool image = type == "image";
        b.kind = image ? KbdBlock::Image : KbdBlock::Attachment;
        if (!ReadMedia(value, image, b)) return KbdOpaqueBlock(value);
        b.extra = KbdKeepUnknownMembers(value, image ? kImageMembers : kAttachmentMembers);
    } else if (type == "table") {
        b.kind = KbdBlock::Table;
        auto rows = value.find("rows");
        if (rows == value.end() || !rows->is_array() || rows->empty() || rows->size() > kKbdMaxTableRows)
            return KbdOpaqueBlock(value);
        // Lists and tables share one depth count, so a table inside kKbdMaxNesting lists is
        // refused as well. The test comes before the rows are looked at, so a malformed row does
        // not turn this refusal into an opaque block.
        if (depth == kKbdMaxNesting) {
            err = kNestedTableMessage;
            failed = true;
            return b;
        }
        // 0 means that no row has been read yet. It cannot be mistaken for a real count because a
        // row without cells is turned away first. Rows of 3, 3 and 2 cells make the table opaque
        // at the third.
        size_t columns = 0;
        b.rows.reserve(rows->size());
        for (const json& row : *rows) {
            auto cells = row.find("cells");
            if (!row.is_object() || cells == row.end() || !cells->is_array()) return KbdOpaqueBlock(value);
            size_t n = cells->size();
            if (n < 1 || n > kKbdMaxTableColumns) return KbdOpaqueBlock(value);
            if (columns == 0) columns = n;
            if (n != columns) return KbdOpaqueBlock(value);
            KbdTableRow r;
            r.cells.reserve(n);
            for (const json& cell : *cells) {
                auto blocks = cell.find("blocks");
                if (!cell.is_object() || blocks == cell.end() || !blocks->is_array()) return KbdOpaqueBlock(value);
                KbdTableCell c;
                c.blocks.reserve(blocks->size());
                for (const json& element : *blocks) {
                    // A table directly inside a cell is not read: the whole
                    // outer table is kept as it came.
                    if (element.is_object()) {
                        auto et = element.find("type");
                        if (et != element.end() && et->is_string() && et->get_ref<const std::string&>() == "table")
                            return KbdOpaqueBlock(value);
                    }
                    // The elements are read one by one here, not through KbdParseBlocks, because
                    // of the table test above. A table inside a list inside a cell passes that
                    // test and is read two levels deeper than this one.
                    KbdBlock inner = KbdParseBlock(element, depth + 1, err, failed);
                    if (failed) return b;
                    c.blocks.push_back(std::move(inner));
                }
                c.extra = KbdKeepUnknownMembers(cell, {"blocks"});
                r.cells.push_back(std::move(c));
            }
            r.extra = KbdKeepUnknownMembers(row, {"cells"});
            b.rows.push_back(std::move(r));
        }
        auto header = value.find("header_rows");
        if (header != value.end()) {
            if (!header->is_number_integer()) return KbdOpaqueBlock(value);
            // The value may run from 0 to the number of rows, so a table can consist of header
            // rows alone. The check has to follow the row loop, which fills b.rows.
            int64_t h = header->get<int64_t>();
            if (h < 0 || h > static_cast<int64_t>(b.rows.size())) return KbdOpaqueBlock(value);
            b.header_rows = static_cast<int>(h);
        }
        auto align = value.find("align");
        if (align != value.end()) {
            // There must be one entry per column: a table of 3 columns needs exactly 3. As columns
            // is at least 1 here, an empty array is refused too.
            if (!align->is_array() || align->size() != columns) return KbdOpaqueBlock(value);
            for (const json& a : *align) {
                if (!a.is_string()) return KbdOpaqueBlock(value);
                const std::string& s = a.get_ref<const std::string&>();
                if (s != "left" && s != "center" && s != "right") return KbdOpaqueBlock(value);
                b.align.push_back(s);
            }
        }
        b.extra = KbdKeepUnknownMembers(value, {"type", "rows", "header_rows", "align"});
    } else {
        return KbdOpaqueBlock(value);
    }
    return b;
}

// array must really be a JSON array, which the callers in this file check first. On failure out
// keeps the blocks read before the bad one, so the caller has to discard it.
bool KbdParseBlocks(const json& array, std::vector<KbdBlock>& out, int depth, std::string& err) {
    out.reserve(out.size() + array.size());
    for (const json& element : array) {
        bool failed = false;
        KbdBlock b = KbdParseBlock(element, depth, err, failed);
        if (failed) return false;
        out.push_back(std::move(b));
    }
    return true;
}

// Starts from the kept unknown members and sets the known ones over them, so the record's fields
// win. An unknown run is returned as it came, without a look at its fields.
json KbdRunJson(const KbdRun& run) {
    if (run.kind == KbdRun::Unknown) return run.extra;
    json o = StartObject(run.extra);
    switch (run.kind) {
    case KbdRun::Image:
    case KbdRun::Attachment:
        // Media runs and line breaks return inside the switch, as the text and marks written after
        // it do not belong to them.
        WriteMedia(run, run.kind == KbdRun::Image, o);
        return o;
    case KbdRun::LineBreak:
        o["type"] = "linebreak";
        return o;
    case KbdRun::Link:
        o["type"] = "link";
        o["url"] = run.url;
        break;
    case KbdRun::DocumentLink:
        o["type"] = "documentlink";
        o["database"] = run.database;
        o["document"] = run.document;
        break;
    default:
        o["type"] = "text";
    }
    o["text"] = run.text;
    // A mark is written only when it is set. The erase keeps one in extra from outliving a cleared
    // flag, and a run read with "bold": false is written without that member.
    o.erase("bold");
    o.erase("italic");
    o.erase("underline");
    o.erase("code");
    if (run.bold) o["bold"] = true;
    if (run.italic) o["italic"] = true;
    if (run.underline) o["underline"] = true;
    if (run.code) o["code"] = true;
    return o;
}

json KbdRunsJson(const std::vector<KbdRun>& runs) {
    json a = json::array();
    // The JSON class has no reserve of its own, so the space is set aside in the array beneath it.
    a.get_ref<json::array_t&>().reserve(runs.size());
    for (const KbdRun& r : runs) a.push_back(KbdRunJson(r));
    return a;
}

json KbdBlocksJson(const std::vector<KbdBlock>& blocks) {
    json a = json::array();
    a.get_ref<json::array_t&>().reserve(blocks.size());
    for (const KbdBlock& b : blocks) a.push_back(KbdBlockJson(b));
    return a;
}

// The counterpart of KbdParseBlock: it recurses through KbdBlocksJson for list items and table
// cells and puts the extra of items, rows and cells back at their own level. The default branch
// writes a paragraph, so a new kind needs its own case.
json KbdBlockJson(const KbdBlock& block) {
    if (block.kind == KbdBlock::Unknown) return block.extra;
    json o = StartObject(block.extra);
    switch (block.kind) {
    case KbdBlock::Heading:
        o["type"] = "heading";
        o["level"] = block.level;
        o["runs"] = KbdRunsJson(block.runs);
        break;
    case KbdBlock::List: {
        o["type"] = "list";
        o["ordered"] = block.ordered;
        json items = json::array();
        for (const KbdListItem& item : block.items) {
            json io = StartObject(item.extra);
            io["blocks"] = KbdBlocksJson(item.blocks);
            items.push_back(std::move(io));
        }
        o["items"] = std::move(items);
        break;
    }
    case KbdBlock::Code:
        o["type"] = "code";
        o["text"] = block.text;
        // Erased first, so that a block whose language was removed does not get one back from
        // extra.
        o.erase("language");
        if (block.language) o["language"] = *block.language;
        break;
    case KbdBlock::Separator:
        o["type"] = "separator";
        break;
    case KbdBlock::Image:
    case KbdBlock::Attachment:
        WriteMedia(block, block.kind == KbdBlock::Image, o);
        break;
    case KbdBlock::Table: {
        o["type"] = "table";
        json rows = json::array();
        for (const KbdTableRow& row : block.rows) {
            json ro = StartObject(row.extra);
            json cells = json::array();
            for (const KbdTableCell& cell : row.cells) {
                json co = StartObject(cell.extra);
                co["blocks"] = KbdBlocksJson(cell.blocks);
                cells.push_back(std::move(co));
            }
            ro["cells"] = std::move(cells);
            rows.push_back(std::move(ro));
        }
        o["rows"] = std::move(rows);
        // Both members are optional and are left out at their defaults: a table read with
        // "header_rows": 0 is written without it.
        o.erase("header_rows");
        o.erase("align");
        if (block.header_rows > 0) o["header_rows"] = block.header_rows;
        if (!block.align.empty()) o["align"] = block.align;
        break;
    }
    default:
        o["type"] = "paragraph";
        o["runs"] = KbdRunsJson(block.runs);
    }
    return o;
}

// Reads a single block as if it stood in the body, at depth 0. There is no way to report an error
// here, so a block nested too deep is kept whole as an opaque one and the message is dropped.
KbdBlock KbdBlockFromJson(const json& block) {
    std::string err;
    bool failed = false;
    KbdBlock b = KbdParseBlock(block, 0, err, failed);
    if (failed) return KbdOpaqueBlock(block);
    return b;
}

json KbdBlockToJson(const KbdBlock& block) { return KbdBlockJson(block); }

KbdRun KbdRunFromJson(const json& run) { return KbdParseRun(run); }

json KbdRunToJson(const KbdRun& run) { return KbdRunJson(run); }
