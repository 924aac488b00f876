// The KBD writer: the canonical compact text straight from the model, without
// building a JSON tree first. Its output is byte for byte what the JSON
// library writes for the tree of the block and run writers (KbdDocumentJson
// dumped compactly, invalid UTF-8 replaced), which the tests hold it to; it
// only avoids the millions of small allocations that tree costs.
#include "core/json.h"
#include "kbd/kbd_internal.h"

#include <algorithm>
#include <charconv>
#include <span>

using nlohmann::json;

namespace {

// The length of the well-formed UTF-8 sequence starting at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    // True when byte k after the lead byte exists and lies in the range. A sequence cut off by the
    // end of the text thus counts as malformed.
    auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        if (i + k >= s.size()) return false;
        unsigned char c = static_cast<unsigned char>(s[i + k]);
        return c >= lo && c <= hi;
    };
    unsigned char c = static_cast<unsigned char>(s[i]);
    // C0 and C1 are left out because they could only begin overlong forms; like a stray
    // continuation byte they fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    // The second byte starts at A0, since a lower one would encode a code point below U+0800 in
    // more bytes than it needs. F0 with its 90 below does the same for code points under U+10000.
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // Beyond F4 8F the code points would exceed U+10FFFF, the end of Unicode.
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Members the writer sets on an object, identified for the emitter.
enum Member {
    kType,
    kText,
    kBold,
    kItalic,
    kUnderline,
    kCode,
    kUrl,
    kDatabase,
    kDocument,
    kBlob,
    kFilename,
    kMimeType,
    kWidth,
    kHeight,
    kAlt,
    kSize,
    kRuns,
    kLevel,
    kOrdered,
    kItems,
    kLanguage,
    kRows,
    kHeaderRows,
    kAlign,
    kBlocks,
    kCells,
    kFormat,
    kVersion,
    kTitle,
    kTags,
    kFields,
    kBody,
    kValues
};

// A member the writer sets itself: the name decides its place in the object, the enum value tells
// the emitter what to write. The key is a view, so it must refer to text that lives on, such as
// the literals used here.
struct Known {
    std::string_view key;
    Member member;
};

// Up to a dozen known members, kept sorted by key as the object needs them.
class KnownList {
public:
    // Insertion from the back: "type" followed by "blob" ends up as blob, type. There is room for
    // 12; the fullest object, a document link with all four styles set, uses 8.
    void add(std::string_view key, Member m) {
        size_t i = n_;
        while (i > 0 && key < items_[i - 1].key) {
            items_[i] = items_[i - 1];
            --i;
        }
        items_[i] = {key, m};
        ++n_;
    }
    size_t size() const { return n_; }
    const Known& operator[](size_t i) const { return items_[i]; }

private:
    Known items_[12];
    size_t n_ = 0;
};

using Names = std::span<const std::string_view>;

// The names the writer controls on each kind of object. They cover optional members too, so that
// an entry of the same name in extra is dropped even when the writer leaves its own out: a "bold"
// in extra does not appear on a run that is not bold.
constexpr std::string_view kTextNames[] = {"type", "text", "bold", "italic", "underline", "code"};
constexpr std::string_view kLinkNames[] = {"type", "text", "bold", "italic", "underline", "code", "url"};
constexpr std::string_view kDocLinkNames[] = {"type",      "text", "bold",     "italic",
                                              "underline", "code", "database", "document"};
constexpr std::string_view kImageNames[] = {"type", "blob", "filename", "mime_type", "width", "height", "alt"};
constexpr std::string_view kAttachmentNames[] = {"type", "blob", "filename", "mime_type", "size"};
constexpr std::string_view kTypeOnly[] = {"type"};
constexpr std::string_view kParagraphNames[] = {"type", "runs"};
constexpr std::string_view kHeadingNames[] = {"type", "level", "runs"};
constexpr std::string_view kListNames[] = {"type", "ordered", "items"};
constexpr std::string_view kCodeNames[] = {"type", "text", "language"};
constexpr std::string_view kTableNames[] = {"type", "rows", "header_rows", "align"};
constexpr std::string_view kBlocksOnly[] = {"blocks"};
constexpr std::string_view kCellsOnly[] = {"cells"};
// "categories" is controlled but has no known member, so one found in extra is left out of the
// output.
constexpr std::string_view kDocumentNames[] = {"format", "version", "title", "tags", "categories", "fields", "body"};
constexpr std::string_view kFieldNames[] = {"type", "values"};

// Appends JSON to a string it does not own, which must outlive it. The methods call each other
// down the document, and each writes one complete value; commas are the business of whichever
// method writes the enclosing array or object.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    // Copies stretches of plain bytes in one go and stops only at bytes that need an escape. For
    // a"b it appends a at the quote, then the escaped quote, and after the loop the remaining b.
    void string(std::string_view s) {
        // Remembered so that the invalid UTF-8 case can take back everything written for this
        // string, the opening quote included.
        const size_t start = out_.size();
        out_ += '"';
        size_t plain = 0;  // start of the bytes not yet copied
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                size_t len = Utf8Length(s, i);
                if (len == 0) {
                    // Not UTF-8: the library's replacement, exactly as JsonDump does it.
                    out_.resize(start);
                    out_ += JsonDump(json(std::string(s)));
                    return;
                }
                // The loop's own step adds the last byte. The sequence stays part of the pending
                // stretch and is copied unchanged.
                i += len - 1;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            // Flushes what lies before the special byte; plain then skips that byte, as the switch
            // writes it in escaped form.
            out_.append(s.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 15];
            }
            }
        }
        out_.append(s.data() + plain, s.size() - plain);
        out_ += '"';
    }

    template <class Int>
    void integer(Int v) {
        // The longest 64-bit values take 20 characters, sign included, so the conversion cannot
        // run out of room. to_chars writes no NUL; r.ptr marks the end.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }

    // Any JSON value as the library writes it compactly.
    void value(const json& v) {
        // Signed and unsigned integers are kept apart, since an unsigned value above the int64_t
        // maximum would come out wrong if read as signed.
        switch (v.type()) {
        case json::value_t::string:
            string(v.get_ref<const std::string&>());
            break;
        case json::value_t::number_integer:
            integer(v.get<int64_t>());
            break;
        case json::value_t::number_unsigned:
            integer(v.get<uint64_t>());
            break;
        case json::value_t::boolean:
            out_ += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::array: {
            out_ += '[';
            bool first = true;
            for (const json& e : v) {
                if (!first) out_ += ',';
                first = false;
                value(e);
            }
            out_ += ']';
            break;
        }
        case json::value_t::object:
            // With nothing controlled and nothing known every member is written, in the map's
            // order, and the empty emitter is never called.
            object(v, {}, KnownList{}, [](Member) {});
            break;
        default:  // null, floating point (the library's shortest form), discarded, binary
            out_ += JsonDump(v);
        }
    }

    // One object: the members of extra that the writer does not control,
    // merged in byte order with the known members, each written by emit.
    template <class Emit>
    void object(const json& extra, Names controlled, const KnownList& known, Emit&& emit) {
        // Stands in when extra is not an object, for example null: get_ref would throw on it.
        static const json::object_t kNoMembers;
        const json::object_t& members = extra.is_object() ? extra.get_ref<const json::object_t&>() : kNoMembers;
        // Every known key must also be among the controlled names. Otherwise a member of that name
        // in extra would be written next to the known one and the object would hold the key twice.
        auto isControlled = [&](const std::string& key) {
            for (std::string_view c : controlled)
                if (key == c) return true;
            return false;
        };
        out_ += '{';
        bool first = true;
        auto it = members.begin();
        size_t k = 0;
        // A merge of two sorted sequences: the map orders its keys bytewise and KnownList does the
        // same. Controlled members are skipped first, so that the comma and the end of the object
        // depend on real members alone.
        for (;;) {
            while (it != members.end() && isControlled(it->first)) ++it;
            const bool haveExtra = it != members.end();
            const bool haveKnown = k < known.size();
            if (!haveExtra && !haveKnown) break;
            if (!first) out_ += ',';
            first = false;
            // With body and format known and a "color" in extra, the order is body, color, format.
            if (haveKnown && (!haveExtra || known[k].key < std::string_view(it->first))) {
                string(known[k].key);
                out_ += ':';
                emit(known[k].member);
                ++k;
            } else {
                string(it->first);
                out_ += ':';
                value(it->second);
                ++it;
            }
        }
        out_ += '}';
    }

    void run(const KbdRun& r) {
        // An unknown run is held whole in extra, its type included, and goes out as it is.
        if (r.kind == KbdRun::Unknown) {
            value(r.extra);
            return;
        }
        KnownList known;
        known.add("type", kType);
        // A line break keeps this default: it has a type and whatever extra holds.
        Names controlled = kTypeOnly;
        if (r.kind == KbdRun::Image || r.kind == KbdRun::Attachment) {
            controlled = media(r, r.kind == KbdRun::Image, known);
        } else if (r.kind != KbdRun::LineBreak) {
            controlled = r.kind == KbdRun::Link           ? Names(kLinkNames)
                         : r.kind == KbdRun::DocumentLink ? Names(kDocLinkNames)
                                                          : Names(kTextNames);
            // The order of these calls does not matter, as the list sorts itself. A style that is
            // off is not added and so is missing from the output rather than written as false.
            known.add("text", kText);
            if (r.kind == KbdRun::Link) known.add("url", kUrl);
            if (r.kind == KbdRun::DocumentLink) {
                known.add("database", kDatabase);
                known.add("document", kDocument);
            }
            if (r.bold) known.add("bold", kBold);
            if (r.italic) known.add("italic", kItalic);
            if (r.underline) known.add("underline", kUnderline);
            if (r.code) known.add("code", kCode);
        }
        // The emitter sees just the members added above, so what is optional is decided there and
        // not here.
        object(r.extra, controlled, known, [&](Member m) {
            switch (m) {
            case kType:
                string(RunType(r.kind));
                break;
            case kText:
                string(r.text);
                break;
            case kUrl:
                string(r.url);
                break;
            case kDatabase:
                string(r.database);
                break;
            case kDocument:
                string(r.document);
                break;
            case kBold:
            case kItalic:
            case kUnderline:
            case kCode:
                // A style is in the list only when it is set, so no test is needed.
                out_ += "true";
                break;
            default:
                mediaMember(r, m);
            }
        });
    }

    void block(const KbdBlock& b) {
        // As with runs, an unknown block is its extra, written whole.
        if (b.kind == KbdBlock::Unknown) {
            value(b.extra);
            return;
        }
        KnownList known;
        known.add("type", kType);
        Names controlled = kTypeOnly;
        switch (b.kind) {
        case KbdBlock::Heading:
            controlled = kHeadingNames;
            known.add("level", kLevel);
            known.add("runs", kRuns);
            break;
        case KbdBlock::List:
            controlled = kListNames;
            known.add("ordered", kOrdered);
            known.add("items", kItems);
            break;
        case KbdBlock::Code:
            controlled = kCodeNames;
            known.add("text", kText);
            // Added only when set, which is what allows the emitter to dereference it. An empty
            // language that is set is still written.
            if (b.language) known.add("language", kLanguage);
            break;
        // A separator has no members besides its type.
        case KbdBlock::Separator:
            break;
        case KbdBlock::Image:
        case KbdBlock::Attachment:
            controlled = media(b, b.kind == KbdBlock::Image, known);
            break;
        case KbdBlock::Table:
            controlled = kTableNames;
            known.add("rows", kRows);
            // Header rows of 0 and an empty alignment list are left out, not written as 0 or [].
            if (b.header_rows > 0) known.add("header_rows", kHeaderRows);
            if (!b.align.empty()) known.add("align", kAlign);
            break;
        // Paragraphs, and any kind without a case of its own. BlockType has the same default, so
        // type and members agree.
        default:
            controlled = kParagraphNames;
            known.add("runs", kRuns);
        }
        object(b.extra, controlled, known, [&](Member m) {
            switch (m) {
            case kType:
                string(BlockType(b.kind));
                break;
            case kLevel:
                integer(b.level);
                break;
            case kRuns:
                runs(b.runs);
                break;
            case kOrdered:
                out_ += b.ordered ? "true" : "false";
                break;
            case kItems:
                items(b.items);
                break;
            case kText:
                string(b.text);
                break;
            case kLanguage:
                string(*b.language);
                break;
            case kRows:
                rows(b.rows);
                break;
            case kHeaderRows:
                integer(b.header_rows);
                break;
            case kAlign:
                strings(b.align);
                break;
            default:
                mediaMember(b, m);
            }
        });
    }

    // List items and table cells come back here through blocksObject, so the call depth follows
    // the nesting of the document. An empty list gives [].
    void blocks(const std::vector<KbdBlock>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            block(list[i]);
        }
        out_ += ']';
    }

    // Body, format, title and version are written even when empty; tags and fields only when there
    // are some. Without extra members a full document reads body, fields, format, tags, title,
    // version.
    void document(const KbdDocument& d) {
        KnownList known;
        known.add("body", kBody);
        known.add("format", kFormat);
        known.add("title", kTitle);
        known.add("version", kVersion);
        if (!d.tags.empty()) known.add("tags", kTags);
        if (!d.fields.empty()) known.add("fields", kFields);
        object(d.extra, kDocumentNames, known, [&](Member m) {
            switch (m) {
            case kBody:
                blocks(d.body);
                break;
            case kFormat:
                out_ += "\"KBD\"";
                break;
            case kTitle:
                string(d.title);
                break;
            case kVersion:
                integer(d.version);
                break;
            case kTags:
                out_ += '[';
                for (size_t i = 0; i < d.tags.size(); ++i) {
                    if (i) out_ += ',';
                    // Each tag is itself a list of strings, so the member is an array of arrays
                    // such as [["a","b"],["c"]].
                    strings(d.tags[i]);
                }
                out_ += ']';
                break;
            // Stands for kFields, the one member left. Another member added to the list above
            // needs its own case, or it would be written as the fields.
            default:
                fields(d.fields);
            }
        });
    }

private:
    // Plain text falls to the default. Unknown runs do not get here, since run() has already
    // written them from extra.
    static const char* RunType(int kind) {
        switch (kind) {
        case KbdRun::Link:
            return "link";
        case KbdRun::DocumentLink:
            return "documentlink";
        case KbdRun::LineBreak:
            return "linebreak";
        case KbdRun::Image:
            return "image";
        case KbdRun::Attachment:
            return "attachment";
        default:
            return "text";
        }
    }

    // Has to match the member choice in block(): the default is the paragraph in both.
    static const char* BlockType(int kind) {
        switch (kind) {
        case KbdBlock::Heading:
            return "heading";
        case KbdBlock::List:
            return "list";
        case KbdBlock::Code:
            return "code";
        case KbdBlock::Separator:
            return "separator";
        case KbdBlock::Image:
            return "image";
        case KbdBlock::Attachment:
            return "attachment";
        case KbdBlock::Table:
            return "table";
        default:
            return "paragraph";
        }
    }

    template <class Media>
    Names media(const Media& m, bool image, KnownList& known) {
        // Shared by runs and blocks, whose media members have the same names. It adds to a list
        // that already holds the type, and the names it returns include "type" for that reason.
        known.add("blob", kBlob);
        known.add("filename", kFilename);
        known.add("mime_type", kMimeType);
        if (!image) {
            known.add("size", kSize);
            return kAttachmentNames;
        }
        // Presence is tested, not the value: a width that is set to 0 is written.
        if (m.width) known.add("width", kWidth);
        if (m.height) known.add("height", kHeight);
        if (m.alt) known.add("alt", kAlt);
        return kImageNames;
    }

    template <class Media>
    void mediaMember(const Media& m, Member member) {
        // The second half of media(): the dereferences below rely on it having listed width,
        // height and alt only when they are set.
        switch (member) {
        case kBlob:
            string(m.blob);
            break;
        case kFilename:
            string(m.filename);
            break;
        case kMimeType:
            string(m.mime_type);
            break;
        case kWidth:
            integer(*m.width);
            break;
        case kHeight:
            integer(*m.height);
            break;
        case kAlt:
            string(*m.alt);
            break;
        case kSize:
            integer(m.size);
            break;
        // Writes nothing, which would leave a key without a value. Every member an object lists
        // must therefore have a case here or in its own emitter.
        default:
            break;
        }
    }

    void runs(const std::vector<KbdRun>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            run(list[i]);
        }
        out_ += ']';
    }

    void strings(const std::vector<std::string>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            string(list[i]);
        }
        out_ += ']';
    }

    template <class Holder>
    void blocksObject(const Holder& h) {
        // Serves list items and table cells alike: anything with blocks and extra. The emitter
        // ignores its argument because there is just one known member.
        KnownList known;
        known.add("blocks", kBlocks);
        object(h.extra, kBlocksOnly, known, [&](Member) { blocks(h.blocks); });
    }

    void items(const std::vector<KbdListItem>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            blocksObject(list[i]);
        }
        out_ += ']';
    }

    void rows(const std::vector<KbdTableRow>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            KnownList known;
            known.add("cells", kCells);
            // A row is an object around its cells, and each cell is again an object with blocks,
            // so a row comes out as {"cells":[{"blocks":[...]}]}.
            object(list[i].extra, kCellsOnly, known, [&](Member) {
                out_ += '[';
                for (size_t c = 0; c < list[i].cells.size(); ++c) {
                    if (c) out_ += ',';
                    blocksObject(list[i].cells[c]);
                }
                out_ += ']';
            });
        }
        out_ += ']';
    }

    // Fields by name in byte order; of several fields with the same exact
    // name the last one counts, as an object member would.
    void fields(const std::vector<KbdField>& list) {
        // Pointers are sorted instead of the fields, which leaves the document untouched and
        // copies no values. They stay valid because the list does not change during the call.
        std::vector<const KbdField*> order;
        order.reserve(list.size());
        for (const KbdField& f : list) order.push_back(&f);
        // The sort must be stable: fields with equal names keep their order in the list, so the
        // last one given is also the last of its group.
        std::stable_sort(order.begin(), order.end(),
                         [](const KbdField* a, const KbdField* b) { return a->name < b->name; });
        out_ += '{';
        bool first = true;
        for (size_t i = 0; i < order.size(); ++i) {
            // Skips a field when the next one has the same name. Fields b, a, b sort to a, b, b;
            // the first b is passed over and the second written. The comma depends on first and
            // not on i, as the skipped field may be the very first.
            if (i + 1 < order.size() && order[i + 1]->name == order[i]->name) continue;
            const KbdField& f = *order[i];
            if (!first) out_ += ',';
            first = false;
            string(f.name);
            out_ += ':';
            KnownList known;
            known.add("type", kType);
            known.add("values", kValues);
            object(f.extra, kFieldNames, known, [&](Member m) {
                if (m == kType) {
                    string(f.type);
                    return;
                }
                out_ += '[';
                for (size_t v = 0; v < f.values.size(); ++v) {
                    if (v) out_ += ',';
                    // Field values are arbitrary JSON, so they go through the general writer and
                    // not through string().
                    value(f.values[v]);
                }
                out_ += ']';
            });
        }
        out_ += '}';
    }

    std::string& out_;
};

}  // namespace

// Writes the document in one pass into a single growing string, with no blanks between the tokens
// and no newline at the end.
std::string KbdWrite(const KbdDocument& document) {
    std::string out;
    TextWriter(out).document(document);
    return out;
}
