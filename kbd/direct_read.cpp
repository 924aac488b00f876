// The KBD reader's direct path: a text in the shape the writer emits (known
// kinds with only their own members, every rule kept, plain JSON) is read
// straight into the model, without building the JSON tree first. Building
// and freeing that tree was most of a read. Whatever falls outside that
// shape, down to a duplicate member or an escape it does not expect, is left
// to the tree reader, which then decides and words every refusal: this path
// only ever answers for texts it reads exactly as the tree reader does.
#include "core/json.h"
#include "core/sha256.h"
#include "core/uuid.h"
#include "kbd/fields.h"
#include "kbd/kbd_internal.h"

#include <cstring>
#include <unordered_set>

using nlohmann::json;

// Named inside the unnamed namespace: the folder's files are also built as
// one unit, beside the tree reader's own helpers.
namespace {
namespace direct {

// The depth of a field's values array in the document: root, fields, field.
constexpr int kValuesDepth = 3;

// Thrown for anything this path does not read; caught once, in KbdReadDirect.
struct LeftToTree {};

// Marked noreturn so that functions such as boolean() may end with it without returning a value.
// The exception unwinds the nested callbacks in one go, so no reader has to pass an error up.
[[noreturn]] void Leave() { throw LeftToTree{}; }

// The members of the document itself.
enum Top : unsigned {
    // One bit for each member, so that document() can find duplicates with take() and check the
    // required ones with a single mask.
    TFormat = 1u << 0,
    TVersion = 1u << 1,
    TTitle = 1u << 2,
    TTags = 1u << 3,
    TFields = 1u << 4,
    TBody = 1u << 5
};

// One bit per member name met in an object; a name met twice leaves the text
// to the tree reader (the tree keeps the later value).
enum Member : unsigned {
    // The bits are unique within one object, not across objects: MItems also marks "values" of a
    // field, "blocks" of an item or cell, and "cells" of a row. That works because each object has
    // its own seen variable.
    MType = 1u << 0,
    MRuns = 1u << 1,
    MLevel = 1u << 2,
    MOrdered = 1u << 3,
    MItems = 1u << 4,
    MText = 1u << 5,
    MLanguage = 1u << 6,
    MBlob = 1u << 7,
    MFilename = 1u << 8,
    MMimeType = 1u << 9,
    MWidth = 1u << 10,
    MHeight = 1u << 11,
    MAlt = 1u << 12,
    MSize = 1u << 13,
    MRows = 1u << 14,
    MHeaderRows = 1u << 15,
    MAlign = 1u << 16,
    MBold = 1u << 17,
    MItalic = 1u << 18,
    MUnderline = 1u << 19,
    MCode = 1u << 20,
    MUrl = 1u << 21,
    MDatabase = 1u << 22,
    MDocument = 1u << 23,
};

// The members a picture and an attachment must both have. Width, height and alt are optional for a
// picture, while the size of an attachment is required, so there kAttachmentMembers serves as both
// masks.
constexpr unsigned kMediaRequired = MType | MBlob | MFilename | MMimeType;
constexpr unsigned kImageMembers = kMediaRequired | MWidth | MHeight | MAlt;
constexpr unsigned kAttachmentMembers = kMediaRequired | MSize;
constexpr unsigned kMarks = MBold | MItalic | MUnderline | MCode;

// A recursive descent reader with one cursor, p_, that moves forward through the text. object()
// and array() handle brackets and commas and call back for the values. As members may come in any
// order, a run or block first collects its fields and is judged by its type once its object has
// closed.
class Reader {
public:
    // The text is held by reference and the cursor points into it, so the string has to outlive
    // the reader and stay unchanged while it reads.
    explicit Reader(const std::string& text) : text_(text), p_(text.data()), end_(text.data() + text.size()) {}

    // Fills doc as it goes and leaves it half filled when it gives up, so the caller must hand in
    // a document it can throw away.
    void document(KbdDocument& doc) {
        space();
        unsigned seen = 0;
        object([&](const std::string& key) {
            if (key == "format") {
                take(seen, TFormat);
                std::string format;
                string(format);
                if (format != "KBD") Leave();
            } else if (key == "version") {
                take(seen, TVersion);
                // The range is checked on the 64-bit value, so the cast to int below cannot cut
                // off digits.
                const int64_t v = integer();
                if (v < 1 || v > kKbdMaxVersion) Leave();
                doc.version = static_cast<int>(v);
            } else if (key == "title") {
                take(seen, TTitle);
                string(doc.title);
                if (KbdCharCount(doc.title) > kKbdMaxTitleChars) Leave();
            } else if (key == "tags") {
                take(seen, TTags);
                tags(doc.tags);
            } else if (key == "fields") {
                take(seen, TFields);
                fields(doc.fields);
            } else if (key == "body") {
                take(seen, TBody);
                blocks(doc.body, 0, false);
            } else {
                Leave();  // "categories" and unknown members among them
            }
        });
        // Format, version, title and body must have been met. Tags and fields may be missing and
        // then stay empty.
        if ((seen & (TFormat | TVersion | TTitle | TBody)) != (TFormat | TVersion | TTitle | TBody)) Leave();
        space();
        // Anything but white space after the closing brace leaves the text to the tree reader.
        if (p_ != end_) Leave();
        // An unknown member would have ended the read, so there is nothing to keep. The value is
        // set to an empty object because a default JSON value is null.
        doc.extra = json::object();
    }

private:
    // A kind with its required members and none but its own.
    static void Fits(unsigned seen, unsigned required, unsigned allowed) {
        // A paragraph needs MType | MRuns, which is 1 | 2 = 3. With a "level" as well, seen is 7,
        // the bit 4 lies outside the allowed ones, and the read is given up.
        if ((seen & required) != required || (seen & ~allowed) != 0) Leave();
    }

    // Called before the value is read, so a repeated name ends the read before a second value
    // could be appended to the first, as string() would do.
    static void take(unsigned& seen, unsigned member) {
        if (seen & member) Leave();
        seen |= member;
    }

    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    void expect(char c) {
        space();
        if (p_ == end_ || *p_ != c) Leave();
        ++p_;
    }

    // Skips white space but does not consume the character, and is false at the end of the text.
    // expect() does consume it.
    bool peek(char c) {
        space();
        return p_ != end_ && *p_ == c;
    }

    // "{" members "}": each key is handed to member, which reads its value.
    template <class OnMember>
    void object(OnMember&& member) {
        // The callback starts on the first character of the value and has to consume exactly that
        // value, since a comma or the closing brace is looked for right after it.
        expect('{');
        if (peek('}')) {
            ++p_;
            return;
        }
        for (;;) {
            space();
            // A new string for each member, because string() appends to what it is given.
            std::string key;
            string(key);
            expect(':');
            space();
            member(key);
            space();
            if (p_ == end_) Leave();
            if (*p_ == '}') {
                ++p_;
                return;
            }
            if (*p_ != ',') Leave();
            // After a comma the loop wants another key, so a comma right before the closing brace
            // meets no quotation mark in string() and ends the read.
            ++p_;
        }
    }

    // "[" elements "]": element reads each one.
    template <class OnElement>
    void array(OnElement&& element) {
        // The empty array is settled before the loop, so element is called only where a value
        // should begin. It may also find the end of the text or, after a trailing comma, a
        // bracket, and has to turn those away itself.
        expect('[');
        if (peek(']')) {
            ++p_;
            return;
        }
        for (;;) {
            space();
            element();
            space();
            if (p_ == end_) Leave();
            if (*p_ == ']') {
                ++p_;
                return;
            }
            if (*p_ != ',') Leave();
            ++p_;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The length is tested before the four characters are touched, and the cursor moves only after
    // all four proved to be hexadecimal digits. "00e4" gives 0xE4.
    unsigned hex4() {
        if (end_ - p_ < 4) Leave();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0) Leave();
            v = v << 4 | static_cast<unsigned>(d);
        }
        p_ += 4;
        return v;
    }

    // cp must be a code point outside the surrogates, which string() makes sure of. U+00E4 takes
    // the two-byte branch: 0xC0 | 3 is 0xC3 and 0x80 | 0x24 is 0xA4.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence at p_ (RFC 3629: no
    // overlong forms, no surrogates, nothing past U+10FFFF), 0 for any other.
    size_t utf8Length() const {
        // A position past the end reads as 0, which lies in none of the ranges below. A sequence
        // cut off by the end of the text therefore gives 0 without a length test of its own.
        const auto byte = [&](ptrdiff_t i) { return i < end_ - p_ ? static_cast<unsigned char>(p_[i]) : 0u; };
        const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
        const unsigned b0 = byte(0);
        // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms. A
        // stray continuation byte, 0x80 to 0xBF, matches no branch and ends at the return of 0.
        if (in(b0, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
        if (in(b0, 0xE0, 0xEF)) {
            // The second byte has a narrower range after two lead bytes: from 0xA0 after 0xE0,
            // against overlong forms, and up to 0x9F after 0xED, which shuts out the surrogates.
            const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(b0, 0xF0, 0xF4)) {
            // In the same way 0xF0 needs at least 0x90, as less would be overlong, and 0xF4 allows
            // at most 0x8F, as more would pass U+10FFFF.
            const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // A JSON string appended to out, its escapes decoded.
    void string(std::string& out) {
        // White space is not skipped here, so the cursor must already be on the quotation mark. As
        // the text is appended, callers pass a string that is still empty.
        if (p_ == end_ || *p_ != '"') Leave();
        ++p_;
        for (;;) {
            // Plain ASCII is collected as one stretch and copied in a single append. The stretch
            // ends at a quotation mark, a backslash, a control character or a byte of a longer
            // UTF-8 sequence, which are handled one at a time below.
            const char* run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) Leave();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return;
            }
            // JSON does not allow raw control characters in a string: a line feed has to be
            // written as an escape.
            if (c < 0x20) Leave();
            if (c >= 0x80) {
                const size_t n = utf8Length();
                if (n == 0) Leave();
                out.append(p_, n);
                p_ += n;
                continue;
            }
            ++p_;  // the backslash
            if (p_ == end_) Leave();
            const char e = *p_++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) Leave();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') Leave();
                    p_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) Leave();
                    // Joins the two halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200,
                    // which is 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                Leave();
            }
        }
    }

    // A JSON integer of at most 18 digits, not negative: every integer member
    // of the writer's texts. A fraction, an exponent or a sign is left.
    int64_t integer() {
        const char* start = p_;
        int64_t v = 0;
        // Counted as they come: a nineteenth digit could overflow the value.
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            // Eighteen digits give at most 999999999999999999, which fits in 64 signed bits. The
            // test comes before the next digit is added.
            if (p_ - start == 18) Leave();
            v = v * 10 + (*p_++ - '0');
        }
        const ptrdiff_t digits = p_ - start;
        // No digit at all covers a minus sign and values of another type. A zero may stand alone,
        // but 007 is left, as JSON has no leading zeros.
        if (digits == 0 || (*start == '0' && digits > 1)) Leave();
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) Leave();
        return v;
    }

    bool boolean() {
        // The remaining length is tested first so that the comparison stays inside the text. Extra
        // letters, as in "truex", are caught by the caller, which expects a comma or a closing
        // bracket next.
        if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
            p_ += 4;
            return true;
        }
        if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
            p_ += 5;
            return false;
        }
        Leave();
    }

    void blobId(std::string& out) {
        string(out);
        if (!Sha256::isBlobId(out)) Leave();
    }

    void uuidText(std::string& out) {
        // The text is stored as it was spelled and the parsed Uuid is dropped, just as
        // IsUuidMember does on the tree path.
        string(out);
        Uuid ignored;
        if (!Uuid::parse(out, ignored)) Leave();
    }

    std::optional<int> mediaSide() {
        const int64_t v = integer();
        // The same range as in KbdGetInt. The two have to stay alike, or the direct path would
        // accept a picture that the tree reader keeps as unknown.
        if (v < 1 || v > kKbdMaxMediaSide) Leave();
        return static_cast<int>(v);
    }

    // A member that pictures and attachments share, in a block or a run;
    // false for any other name.
    template <class Media>
    bool mediaMember(const std::string& key, unsigned& seen, Media& m) {
        // Takes in the members of both kinds without knowing which one is being read. A "size" on
        // a picture passes here and is caught later by Fits, as MSize is not among kImageMembers.
        if (key == "blob") {
            take(seen, MBlob);
            blobId(m.blob);
        } else if (key == "filename") {
            take(seen, MFilename);
            string(m.filename);
        } else if (key == "mime_type") {
            take(seen, MMimeType);
            string(m.mime_type);
        } else if (key == "width") {
            take(seen, MWidth);
            m.width = mediaSide();
        } else if (key == "height") {
            take(seen, MHeight);
            m.height = mediaSide();
        } else if (key == "alt") {
            take(seen, MAlt);
            // emplace() creates an empty string to append to, so that "alt": "" stays distinct
            // from a missing alt.
            string(m.alt.emplace());
        } else if (key == "size") {
            take(seen, MSize);
            m.size = integer();
        } else {
            return false;
        }
        return true;
    }

    void tags(std::vector<std::vector<std::string>>& out) {
        array([&] {
            // Tested before the entry is added, so exactly kKbdMaxTags entries fit and one more
            // ends the read. The names within a tag are counted the same way.
            if (out.size() == kKbdMaxTags) Leave();
            std::vector<std::string>& path = out.emplace_back();
            array([&] {
                if (path.size() == kKbdMaxTagNames) Leave();
                std::string& name = path.emplace_back();
                string(name);
                if (name.empty() || KbdCharCount(name) > kKbdMaxTagNameChars) Leave();
            });
            // A tag has to have at least one name, so "tags": [] is read here but "tags": [[]] is
            // not.
            if (path.empty()) Leave();
        });
    }

    // Values that are texts, truth values and integers of at most 18 digits,
    // as the JSON library types them (unsigned unless negative). False, and
    // nothing read, for an array with any other value.
    bool plainValues(std::vector<json>& out) {
        // A type of its own, so that a value which is merely not plain leads to the fallback in
        // fieldValues(). A LeftToTree thrown inside, for instance by a malformed string, is not
        // caught here and ends the whole direct read.
        struct NotPlain {};
        const char* start = p_;
        std::vector<json> values;
        try {
            array([&] {
                // The cursor may be at the end of the text. The character there is the null that
                // ends a std::string, which falls into the number branch, has no digits and counts
                // as not plain.
                if (*p_ == '"') {
                    std::string text;
                    string(text);
                    values.emplace_back(std::move(text));
                } else if (*p_ == 't' || *p_ == 'f') {
                    values.emplace_back(boolean());
                } else {
                    const bool negative = *p_ == '-';
                    const char* digits = p_ + (negative ? 1 : 0);
                    const char* at = digits;
                    // Unsigned, so that a long row of digits may wrap without undefined behaviour.
                    // The wrapped value is not used, as more than 18 digits are turned away below.
                    uint64_t v = 0;
                    while (at != end_ && *at >= '0' && *at <= '9') v = v * 10 + static_cast<uint64_t>(*at++ - '0');
                    const ptrdiff_t n = at - digits;
                    if (n == 0 || n > 18 || (*digits == '0' && n > 1) ||
                        (at != end_ && (*at == '.' || *at == 'e' || *at == 'E')))
                        throw NotPlain{};
                    p_ = at;
                    if (negative)
                        values.emplace_back(-static_cast<int64_t>(v));
                    else
                        values.emplace_back(v);
                }
            });
        } catch (const NotPlain&) {
            // Back to the opening bracket, so that fieldValues() can go over the same array again.
            // The values gathered so far are lost with the local vector.
            p_ = start;
            return false;
        }
        out = std::move(values);
        return true;
    }

    // A field's values as the JSON library reads them. Plain ones are read
    // here; otherwise the array's text is found and parsed alone, which gives
    // the same values as the whole tree (a value's meaning does not depend on
    // what surrounds it).
    std::vector<json> fieldValues() {
        if (p_ == end_ || *p_ != '[') Leave();
        std::vector<json> plain;
        if (plainValues(plain)) {
            // The limit is applied to the finished array here and once more after the fallback
            // parse, so both ways accept the same number of values.
            if (plain.size() > kKbdMaxFieldValues) Leave();
            return plain;
        }
        const size_t start = static_cast<size_t>(p_ - text_.data());
        int depth = 0;
        size_t at = start;
        for (; at < text_.size(); ++at) {
            const char c = text_[at];
            if (c == '"') {
                // Strings are jumped over so that brackets inside them do not count. In
                // [[1.5],"]"] the depth goes 1, 2, 1 and reaches 0 at the last bracket, not at the
                // one in quotation marks.
                at = JsonStringEnd(text_, at + 1);
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                break;
            }
        }
        if (at >= text_.size()) Leave();
        const std::string values = text_.substr(start, at + 1 - start);
        // The array is parsed on its own but sits kValuesDepth levels down in the document.
        // Without the subtraction a text would pass here that is too deep when measured as a
        // whole.
        if (JsonTextDepth(values) > kJsonMaxDepth - kValuesDepth) Leave();
        // With exceptions switched off, a malformed text gives a discarded value, which is not an
        // array. The scan above does not match the bracket kinds, so an array closed by a brace is
        // turned away here.
        json parsed = json::parse(values, nullptr, false);
        if (!parsed.is_array() || parsed.size() > kKbdMaxFieldValues) Leave();
        // Moves the cursor behind the closing bracket, which the scan found without touching p_.
        p_ = text_.data() + at + 1;
        auto& elements = parsed.get_ref<json::array_t&>();
        return std::vector<json>(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
    }

    void fields(std::vector<KbdField>& out) {
        std::unordered_set<std::string> keys;
        object([&](const std::string& name) {
            // The tree holds members in bytewise order of their names; a text
            // in another order is left to it.
            if (out.size() == kKbdMaxFields || (!out.empty() && !(out.back().name < name))) Leave();
            if (name.empty() || KbdCharCount(name) > kKbdMaxFieldNameChars) Leave();
            // Different names can still share one key from KbdFieldKey. Such a pair is left to the
            // tree reader, though the order test above lets it through.
            if (!keys.insert(KbdFieldKey(name)).second) Leave();
            KbdField& field = out.emplace_back();
            field.name = name;
            unsigned seen = 0;
            object([&](const std::string& key) {
                if (key == "type") {
                    take(seen, MType);
                    string(field.type);
                } else if (key == "values") {
                    take(seen, MItems);
                    field.values = fieldValues();
                } else {
                    Leave();
                }
            });
            // A field has to have both its type and its values, and anything else has already
            // ended the read.
            if (seen != (MType | MItems)) Leave();
            // The values are checked after the object has closed because "type" may stand behind
            // "values" in the text, and the rule for a value depends on the type.
            for (const json& v : field.values)
                if (!KbdFieldValueValid(field.type, v)) Leave();
            field.extra = json::object();
        });
    }

    void runs(std::vector<KbdRun>& out) {
        array([&] { run(out.emplace_back()); });
    }

    // Expects a fresh run, since its strings are appended to and a missing mark keeps its default.
    // The members are read whatever the kind, and the masks below then decide whether they belong
    // together.
    void run(KbdRun& r) {
        unsigned seen = 0;
        std::string type;
        object([&](const std::string& key) {
            if (key == "type") {
                take(seen, MType);
                string(type);
            } else if (key == "text") {
                take(seen, MText);
                string(r.text);
            } else if (key == "bold") {
                take(seen, MBold);
                r.bold = boolean();
            } else if (key == "italic") {
                take(seen, MItalic);
                r.italic = boolean();
            } else if (key == "underline") {
                take(seen, MUnderline);
                r.underline = boolean();
            } else if (key == "code") {
                take(seen, MCode);
                r.code = boolean();
            } else if (key == "url") {
                take(seen, MUrl);
                string(r.url);
            } else if (key == "database") {
                take(seen, MDatabase);
                uuidText(r.database);
            } else if (key == "document") {
                take(seen, MDocument);
                uuidText(r.document);
            } else if (!mediaMember(key, seen, r)) {
                Leave();
            }
        });
        const auto fits = [&](unsigned required, unsigned allowed) { Fits(seen, required, allowed); };
        if (type == "text") {
            r.kind = KbdRun::Text;
            fits(MType | MText, MType | MText | kMarks);
        } else if (type == "link") {
            r.kind = KbdRun::Link;
            fits(MType | MText | MUrl, MType | MText | MUrl | kMarks);
        } else if (type == "documentlink") {
            r.kind = KbdRun::DocumentLink;
            fits(MType | MText | MDatabase | MDocument, MType | MText | MDatabase | MDocument | kMarks);
        } else if (type == "linebreak") {
            r.kind = KbdRun::LineBreak;
            // A line break may have no member but its type. One with a "text" goes to the tree
            // reader, which keeps that member in extra.
            fits(MType, MType);
        } else if (type == "image") {
            r.kind = KbdRun::Image;
            fits(kMediaRequired, kImageMembers);
        } else if (type == "attachment") {
            r.kind = KbdRun::Attachment;
            fits(kAttachmentMembers, kAttachmentMembers);
        } else {
            Leave();
        }
        // The tree reader turns such a run into an unknown one, which this path does not build.
        // Kinds without a text pass, as theirs is empty.
        if (r.text.find('\n') != std::string::npos) Leave();
        r.extra = json::object();
    }

    void blocks(std::vector<KbdBlock>& out, int depth, bool inCell) {
        array([&] { block(out.emplace_back(), depth, inCell); });
    }

    // A list item or table cell: an object with its blocks only.
    void blocksObject(std::vector<KbdBlock>& out, json& extra, int depth, bool inCell) {
        // The depth passed in is already that of the inner blocks, as the callers have added one.
        // inCell tells block() whether a table may stand here.
        unsigned seen = 0;
        object([&](const std::string& key) {
            if (key != "blocks") Leave();
            take(seen, MItems);
            blocks(out, depth, inCell);
        });
        // An empty "blocks" array is fine, but the member itself has to be there.
        if (!seen) Leave();
        extra = json::object();
    }

    // The type may be the last member, so values that need it for their check, such as level and
    // headerRows, wait in local variables. Expects a fresh block and leaves it partly filled when
    // the read is given up.
    void block(KbdBlock& b, int depth, bool inCell) {
        unsigned seen = 0;
        std::string type;
        int64_t level = 0, headerRows = 0;
        size_t columns = 0;
        object([&](const std::string& key) {
            if (key == "type") {
                take(seen, MType);
                string(type);
            } else if (key == "runs") {
                take(seen, MRuns);
                runs(b.runs);
            } else if (key == "level") {
                take(seen, MLevel);
                level = integer();
            } else if (key == "ordered") {
                take(seen, MOrdered);
                b.ordered = boolean();
            } else if (key == "items") {
                take(seen, MItems);
                // A list or table at the deepest level is a refusal.
                if (depth >= kKbdMaxNesting) Leave();
                array([&] {
                    // The reference stays valid while the item is read, because the recursion adds
                    // to the item's own blocks and not to b.items.
                    KbdListItem& item = b.items.emplace_back();
                    // inCell is false again for the blocks of an item, so a table in a list inside
                    // a cell is read, just as on the tree path.
                    blocksObject(item.blocks, item.extra, depth + 1, false);
                });
            } else if (key == "text") {
                take(seen, MText);
                string(b.text);
            } else if (key == "language") {
                take(seen, MLanguage);
                string(b.language.emplace());
            } else if (key == "rows") {
                take(seen, MRows);
                // The refusal and its message belong to the tree reader. Stopping here also bounds
                // how deep this reader calls itself.
                if (depth >= kKbdMaxNesting) Leave();
                array([&] {
                    if (b.rows.size() == kKbdMaxTableRows) Leave();
                    KbdTableRow& row = b.rows.emplace_back();
                    unsigned rowSeen = 0;
                    object([&](const std::string& rowKey) {
                        if (rowKey != "cells") Leave();
                        take(rowSeen, MItems);
                        array([&] {
                            if (row.cells.size() == kKbdMaxTableColumns) Leave();
                            KbdTableCell& cell = row.cells.emplace_back();
                            blocksObject(cell.blocks, cell.extra, depth + 1, true);
                        });
                    });
                    // A row needs its "cells" member with at least one cell. That keeps 0 free in
                    // columns as the sign that no row has been read yet.
                    if (!rowSeen || row.cells.empty()) Leave();
                    // The first row sets the number of columns and the later ones have to match
                    // it, so rows of 2 and 3 cells end the read.
                    if (columns == 0) columns = row.cells.size();
                    if (row.cells.size() != columns) Leave();
                    row.extra = json::object();
                });
            } else if (key == "header_rows") {
                take(seen, MHeaderRows);
                // integer() does not accept a minus sign, so only the upper bound remains to be
                // checked, once the rows are known.
                headerRows = integer();
            } else if (key == "align") {
                take(seen, MAlign);
                array([&] {
                    std::string& a = b.align.emplace_back();
                    string(a);
                    if (a != "left" && a != "center" && a != "right") Leave();
                });
            } else if (!mediaMember(key, seen, b)) {
                Leave();
            }
        });
        const auto fits = [&](unsigned required, unsigned allowed) { Fits(seen, required, allowed); };
        if (type == "paragraph") {
            b.kind = KbdBlock::Paragraph;
            fits(MType | MRuns, MType | MRuns);
        } else if (type == "heading") {
            b.kind = KbdBlock::Heading;
            fits(MType | MLevel | MRuns, MType | MLevel | MRuns);
            // Fits has made sure that a level was read, so the 0 from the declaration cannot be
            // taken for one given in the text.
            if (level < 1 || level > 3) Leave();
            b.level = static_cast<int>(level);
        } else if (type == "list") {
            b.kind = KbdBlock::List;
            fits(MType | MOrdered | MItems, MType | MOrdered | MItems);
        } else if (type == "code") {
            b.kind = KbdBlock::Code;
            fits(MType | MText, MType | MText | MLanguage);
        } else if (type == "separator") {
            b.kind = KbdBlock::Separator;
            fits(MType, MType);
        } else if (type == "image") {
            b.kind = KbdBlock::Image;
            fits(kMediaRequired, kImageMembers);
        } else if (type == "attachment") {
            b.kind = KbdBlock::Attachment;
            fits(kAttachmentMembers, kAttachmentMembers);
        } else if (type == "table" && !inCell) {
            // A table right inside a cell keeps the outer table whole.
            b.kind = KbdBlock::Table;
            fits(MType | MRows, MType | MRows | MHeaderRows | MAlign);
            // As many header rows as rows are allowed, and a missing member counts as 0. The test
            // waits until here because "header_rows" may come before "rows" in the text.
            if (b.rows.empty() || headerRows > static_cast<int64_t>(b.rows.size())) Leave();
            b.header_rows = static_cast<int>(headerRows);
            // The count is compared only if "align" was there, since a missing one leaves the list
            // empty and is fine. An empty array in the text is not, as columns is at least 1.
            if ((seen & MAlign) && b.align.size() != columns) Leave();
        } else {
            // Reached by an unknown or missing type and by a table right inside a cell.
            Leave();
        }
        b.extra = json::object();
    }

    const std::string& text_;
    const char* p_;
    const char* end_;
};

}  // namespace direct
}  // namespace

// Reads into a local document, so out is untouched when the result is false and the caller can go
// on with the tree reader. LeftToTree has no base class and so needs its own catch beside the one
// for std::exception.
bool KbdReadDirect(const std::string& text, KbdDocument& out) {
    KbdDocument doc;
    try {
        direct::Reader(text).document(doc);
    } catch (const direct::LeftToTree&) {
        return false;
    } catch (const std::exception&) {
        return false;  // not expected; the tree reader then has its say
    }
    out = std::move(doc);
    return true;
}
