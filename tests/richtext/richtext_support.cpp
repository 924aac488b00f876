// Fixture builders and the random-operation property checks of the rich-text
// model, shared by the seeded tests and the libFuzzer targets.
// kbd.h first: its enumerators Text, Link, Heading and Separator, declared
// after the builders of the same names, would read to clang as shadowing them.
#include "richtext/kbd_conversion.h"
#include "tests/richtext/richtext_support.h"

#include "core/json.h"
#include "richtext/rich_text_internal.h"

#include <sstream>

// Builds small rich-text documents by hand, prints and checks them, and drives the model with
// operations picked from a byte string. In the main loop, RtRunProperties, RtChoices turns input
// bytes into numbers, RtRandomStep uses them to pick an operation and its positions, and
// CheckInvariants and CheckPos judge the outcome. Checks report by returning text, empty for
// success, so a caller can stop at the first failure. Two groups stand apart from that loop:
// RtCheckStepping tests movement by character and word over raw bytes, and the KBD checks send a
// body through RtFromKbd and RtToKbd.
const std::string kObj = "\xEF\xBF\xBC";

// An empty text gives a run that CheckInvariants refuses, so write an empty paragraph as Para({})
// and not as a paragraph with an empty Text.
RtRun Text(const std::string& text, bool bold) {
    RtRun r;
    r.text = text;
    r.style.bold = bold;
    return r;
}

RtRun Link(const std::string& text, const std::string& url, bool bold) {
    RtRun r = Text(text, bold);
    r.style.url = url;
    return r;
}

// The text has to be exactly kObj or CheckInvariants reports the run. Those are three bytes of
// UTF-8, so after "ab" the object spans offsets 2 to 5.
RtRun Obj(const std::string& label, const std::string& object) {
    RtRun r;
    r.text = kObj;
    r.object = object;
    r.label = label;
    return r;
}

// The kind stays at the block's default, the paragraph. Each entry of levels is one level of list
// nesting with the innermost last; an empty vector means no list.
RtBlock Para(std::vector<RtRun> runs, std::vector<bool> levels) {
    RtBlock b;
    b.runs = std::move(runs);
    b.listLevels = std::move(levels);
    return b;
}

RtBlock Heading(std::vector<RtRun> runs, int level) {
    RtBlock b;
    b.kind = RtBlock::Heading;
    b.level = level;
    b.runs = std::move(runs);
    return b;
}

RtBlock CodeBlock(const std::string& text) {
    RtBlock b;
    b.kind = RtBlock::Code;
    b.codeText = text;
    return b;
}

RtBlock Separator() {
    RtBlock b;
    b.kind = RtBlock::Separator;
    return b;
}

RtBlock ObjectBlock(const std::string& label, const std::string& object) {
    RtBlock b;
    b.kind = RtBlock::Object;
    b.object = object;
    b.label = label;
    return b;
}

// Adds no block and merges no runs, so the caller's blocks must already keep the rules of
// CheckInvariants.
RtDocument Doc(std::vector<RtBlock> blocks) {
    RtDocument d;
    d.blocks = RtBlockList(std::move(blocks));
    return d;
}

namespace {

// The unsigned loop variable keeps bytes from 0x80 up from turning negative, so they print as two
// hex digits. "é" becomes \xC3\xA9, a newline \x0A, and the backslash itself \x5C, which keeps the
// output unambiguous.
std::string Escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

// Writes one line per block with its runs in braces: a bold "é" shows as {\xC3\xA9 B}. List levels
// appear as a count, so two documents that differ just in the values of their levels print alike.
std::string Describe(const RtDocument& d) {
    std::ostringstream o;
    for (size_t i = 0; i < d.blocks.size(); ++i) {
        const RtBlock& b = d.block(i);
        o << "[" << i << " kind " << b.kind << " level " << b.level << " lists " << b.listLevels.size()
          << (b.continued ? " cont" : "");
        if (b.kind == RtBlock::Code) o << " code \"" << Escaped(b.codeText) << "\"";
        if (b.kind == RtBlock::Object) o << " object " << Escaped(b.label);
        for (const RtRun& r : b.runs) {
            o << " {" << Escaped(r.text) << (r.style.bold ? " B" : "") << (r.style.italic ? " I" : "")
              << (r.style.isLink() ? " L" : "") << (r.isObject() ? " OBJ" : "") << "}";
        }
        o << "]\n";
    }
    return o.str();
}

// Stops at the first broken rule and names the block's index. Kinds keep to their own fields:
// atomic blocks have no runs, and code text, object and label stay empty on blocks of other kinds.
std::string CheckInvariants(const RtDocument& d) {
    if (d.blocks.empty()) return "no block";
    for (size_t i = 0; i < d.blocks.size(); ++i) {
        const RtBlock& b = d.block(i);
        const std::string where = "block " + std::to_string(i) + ": ";
        if (b.isAtomic() && !b.runs.empty()) return where + "separator or object with runs";
        if (b.kind != RtBlock::Code && !b.codeText.empty()) return where + "code text outside code";
        if (b.kind != RtBlock::Object && (!b.object.empty() || !b.label.empty())) return where + "object text";
        for (size_t k = 0; k < b.runs.size(); ++k) {
            const RtRun& r = b.runs[k];
            if (r.isObject()) {
                if (r.text != kObj) return where + "object run text";
                continue;
            }
            if (!r.label.empty()) return where + "label on a text run";
            if (r.text.empty()) return where + "empty text run";
            // Two text runs of the same style in a row should have been merged into one. An object
            // run between them keeps them apart, so such a pair is allowed.
            if (k > 0 && !b.runs[k - 1].isObject() && b.runs[k - 1].style == r.style) return where + "equal neighbours";
        }
    }
    return {};
}

// A bound of 0 or 1 leaves no choice and uses up no input, which also avoids a modulo by zero.
uint32_t RtChoices::next(uint32_t bound) {
    if (bound <= 1) return 0;
    uint32_t v = 0;
    // Takes just as many bytes as the bound needs: one up to 256, two for 300, and at most three.
    // Because of that cap, values of 2^24 and above never come out, even for larger bounds.
    for (uint32_t range = 1; range < bound && range < (1u << 24); range <<= 8) {
        v = v << 8 | (pos_ < size_ ? data_[pos_] : 0);
        ++pos_;
    }
    return v % bound;
}

// maxLength counts pieces, not bytes; with the longest pieces at four bytes, a limit of 6 can give
// 24 bytes. The pieces mix whole characters, parts of emoji sequences, line ends, control
// characters and broken UTF-8.
std::string RtChoices::bytes(size_t maxLength) {
    static const char* pieces[] = {
        "a",        "b",    "\xC3\xA9", "e\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\xA9", "\xF0\x9F\x8F\xBD",
        "\n",       "\r\n", "\r",       "\t",        "\x07",         "\xEF\xBF\xBC",     "\xFF",
        "\xE2\x82", "\x80", " ",        "xyz"};
    const size_t n = next(static_cast<uint32_t>(maxLength + 1));
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // There are 18 pieces, so 0 to 17 index the table, and 18 and 19 add one arbitrary byte
        // instead. A new piece means changing both numbers.
        const uint32_t k = next(20);
        if (k < 18)
            out += pieces[k];
        else
            out += static_cast<char>(next(256));
    }
    return out;
}

namespace {

// Goes past the end on purpose: with 3 blocks the index runs from 0 to 4, and in a block of length
// 5 the offset runs from 0 to 7. A block that does not exist gets a made-up length of 4.
RtPos RandomPos(RtChoices& in, const RtDocument& d) {
    const size_t block = in.next(static_cast<uint32_t>(d.blocks.size() + 2));
    const size_t len = block < d.blocks.size() ? d.block(block).length() : 4;
    return {block, in.next(static_cast<uint32_t>(len + 3))};
}

RtStyle RandomStyle(RtChoices& in) {
    RtStyle s;
    // Each bit switches one attribute on its own, so they combine freely: 13 is 1 + 4 + 8, a bold
    // run with both a url and a database link.
    const uint32_t bits = in.next(64);
    s.bold = bits & 1;
    s.italic = bits & 2;
    if (bits & 4) s.url = "https://a.example/";
    if (bits & 8) {
        s.linkDatabase = "db";
        s.linkDocument = "doc";
    }
    if (bits & 16) s.extra = "{\"x\":1}";
    return s;
}

// A position counts as valid when clamp leaves it unchanged.
std::string CheckPos(const RtDocument& d, RtPos p, const char* what) {
    if (d.clamp(p) == p) return {};
    return std::string(what) + " returned an invalid position " + std::to_string(p.block) + "/" +
           std::to_string(p.offset);
}

}  // namespace

// a and b are drawn independently, so a range may be reversed, empty or out of bounds, and the
// operations have to cope. Operations that return no position leave moves false, and result then
// stays at the old caret.
std::string RtRandomStep(RtChoices& in, RtDocument& d, RtPos& caret, RtPos& anchor, RtHistory& history,
                         std::string& log) {
    // Taken before the edit because it is what an undo of this step has to restore.
    const RtHistory::State before{d.blocks, caret, anchor};
    const RtPos a = RandomPos(in, d);
    const RtPos b = RandomPos(in, d);
    const uint32_t op = in.next(27);
    log += std::to_string(op) + " ";
    std::string err;
    RtPos result = caret;
    bool moves = true;
    switch (op) {
    case 0:
        result = d.insertText(a, in.bytes(6), RandomStyle(in));
        break;
    case 1:
        result = d.erase(a, b);
        break;
    case 2:
        result = d.backspace(a);
        break;
    case 3:
        result = d.deleteForward(a);
        break;
    case 4:
        result = d.splitBlock(a);
        break;
    case 5:
        d.toggleFlag(a, b, static_cast<RtDocument::Flag>(in.next(4)));
        moves = false;
        break;
    case 6:
        d.setLink(a, b, in.next(2) ? "https://b.example/" : "");
        moves = false;
        break;
    case 7:
        d.removeLink(a, b);
        moves = false;
        break;
    case 8:
        d.setList(a, b, static_cast<RtDocument::ListMode>(in.next(3)));
        moves = false;
        break;
    case 9:
        d.toggleList(a, b, in.next(2));
        moves = false;
        break;
    case 10:
        d.indent(a, b, static_cast<int>(in.next(3)) - 1);
        moves = false;
        break;
    case 11:
        d.setParagraph(a, b);
        moves = false;
        break;
    case 12:
        d.setHeading(a, b, static_cast<int>(in.next(6)));
        moves = false;
        break;
    case 13: {
        RtPos x = a, y = b;
        // setCode takes both positions by reference and may change them, so each is checked: x
        // here, y as the result below.
        d.setCode(x, y);
        if (!(err = CheckPos(d, x, "setCode")).empty()) return err;
        result = y;
        break;
    }
    case 14:
        result = d.insertSeparator(a);
        break;
    case 15:
        result = d.insertObject(a, "{\"type\":\"image\"}", "Bild: x.png");
        break;
    case 16: {
        const RtDocument fragment = d.copy(b, RandomPos(in, d));
        if (!(err = CheckInvariants(fragment)).empty()) return "copy: " + err;
        result = d.paste(a, fragment);
        break;
    }
    case 17:
        result = d.insertPlainText(a, in.bytes(8), RandomStyle(in));
        break;
    case 18: {
        const RtHistory::State stateBefore{d.blocks, caret, anchor};
        (void)d.plainText(a, b);
        (void)d.styleAt(a);
        (void)d.hasFlag(a, b, RtDocument::Italic);
        // The far-off start values normally make CheckPos fail if linkRange returns true without
        // setting them.
        RtPos s{99, 99}, e{99, 99};
        if (d.linkRange(a, s, e)) {
            if (!(err = CheckPos(d, s, "linkRange")).empty()) return err;
            if (!(err = CheckPos(d, e, "linkRange")).empty()) return err;
            if (!d.isLinkAt(a)) return "linkRange without linkAt";
        }
        if (!(d.blocks == stateBefore.blocks)) return "a reading operation changed the document";
        moves = false;
        break;
    }
    case 19:
        result = d.next(a);
        break;
    case 20:
        result = d.prev(a);
        break;
    case 21:
        result = d.clamp(a);
        break;
    default:
        moves = false;
        break;
    }
    if (moves && !(err = CheckPos(d, result, "operation")).empty()) return err;
    if (!(err = CheckInvariants(d)).empty()) return err;
    // Pure caret movement returns before the history is touched, so it creates no undo step.
    if (op >= 19 && op <= 21) {
        caret = anchor = result;
        return {};
    }
    // An operation that left the blocks as they were is not recorded; otherwise an undo would
    // appear to do nothing.
    if (!(d.blocks == before.blocks)) history.record(before, RtHistory::Other);
    // Operations without a result may have shortened the text under the old caret, hence the
    // clamp.
    caret = anchor = d.clamp(result);
    return {};
}

// Keeps its own model of the history in two lists of states and compares RtHistory with it. Undo
// and redo are mixed in among the edits as the input picks them, about two steps in ten.
std::string RtRunProperties(const uint8_t* data, size_t size) {
    RtChoices in(data, size);
    RtDocument d;
    // Now and then a long document, so that edits cross the block list's chunks.
    if (in.next(4) == 0) {
        std::vector<RtBlock> blocks;
        for (size_t i = 0; i < 300; ++i) {
            switch (i % 7) {
            case 3:
                blocks.push_back(Separator());
                break;
            case 5:
                blocks.push_back(CodeBlock("c" + std::to_string(i)));
                break;
            default:
                // List items all have one level, whose value alternates with i % 3; false is still
                // a level, not the absence of a list.
                blocks.push_back(Para({Text("p" + std::to_string(i), i % 2 == 0), Obj("L")}, {i % 3 == 0}));
            }
        }
        d = Doc(std::move(blocks));
    }
    RtPos caret, anchor;
    RtHistory history;
    std::vector<RtHistory::State> undone, redone;  // what undo and redo must give back
    std::string log;
    for (int step = 0; step < 300 && !in.done(); ++step) {
        const uint32_t what = in.next(10);
        if (what == 0 || what == 1) {
            // undo and redo get the present state and replace it with the restored one, so a copy
            // is kept in old to feed the opposite list.
            RtHistory::State current{d.blocks, caret, anchor};
            const RtHistory::State old = current;
            const bool isUndo = what == 0;
            std::vector<RtHistory::State>& expect = isUndo ? undone : redone;
            std::vector<RtHistory::State>& other = isUndo ? redone : undone;
            const bool ok = isUndo ? history.undo(current) : history.redo(current);
            // With nothing expected, the call must return false and leave the state it was given
            // untouched.
            if (expect.empty()) {
                if (ok || !(current == old)) return std::string(isUndo ? "undo" : "redo") + " on an empty stack";
                continue;
            }
            if (!ok) return std::string(isUndo ? "undo" : "redo") + " refused";
            if (!(current == expect.back())) return std::string(isUndo ? "undo" : "redo") + " gave another state";
            expect.pop_back();
            other.push_back(old);
            d.blocks = current.blocks;
            caret = current.caret;
            anchor = current.anchor;
            log += isUndo ? "U " : "R ";
            continue;
        }
        const size_t undoBefore = history.undoStack.size();
        const RtHistory::State before{d.blocks, caret, anchor};
        std::string err = RtRandomStep(in, d, caret, anchor, history, log);
        if (!err.empty()) return err + "\nafter " + log + "\n" + Describe(d);
        // Mirrors what the step recorded. Comparing the blocks as well as the stack size still
        // notices an edit if a full undo stack stays at the same size.
        if (history.undoStack.size() != undoBefore || !(d.blocks == before.blocks)) {
            undone.push_back(before);
            // The model forgets its oldest state at the same limit as the history. A new edit also
            // ends any chance to redo.
            if (undone.size() > RtHistory::kMaxSteps) undone.erase(undone.begin());
            redone.clear();
        }
    }
    return {};
}

bool RtIsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms and F5 upwards lies beyond Unicode, so those
        // leads are refused, as are stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF)
            n = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, min = 0x10000;
        else
            return false;
        if (i + n > s.size()) return false;
        const RtUtf8Char d = DecodeUtf8At(s.data(), s.size(), i);
        // min rejects overlong forms such as E0 80 80, which would decode to 0. The other limits
        // reject surrogates such as ED A0 80 and values above 10FFFF such as F4 90 80 80.
        if (d.bytes != n || d.code < min || d.code > 0x10FFFF || (d.code >= 0xD800 && d.code <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Tries each offset, including those inside a character and one past the end, which has to behave
// like the end.
std::string RtCheckStepping(const std::string& s) {
    const size_t n = s.size();
    for (size_t i = 0; i <= n + 1; ++i) {
        const size_t at = i < n ? i : n;
        const std::string where = " at " + std::to_string(i);
        const size_t next = RtNextChar(s, i);
        if (i < n ? (next <= i || next > n) : next != n) return "RtNextChar" + where;
        const size_t prev = RtPrevChar(s, i);
        if (at > 0 ? prev >= at : prev != 0) return "RtPrevChar" + where;
        const size_t nextWord = RtNextWord(s, i);
        if (i < n ? (nextWord <= i || nextWord > n) : nextWord != n) return "RtNextWord" + where;
        const size_t prevWord = RtPrevWord(s, i);
        if (at > 0 ? prevWord >= at : prevWord != 0) return "RtPrevWord" + where;
        size_t start = 99, end = 99;
        RtWordAt(s, i, start, end);
        // The word must enclose the position and, before the end of the text, must not be empty.
        if (start > at || end < at || end > n || (at < n && end <= start)) return "RtWordAt" + where;
    }
    if (!RtIsValidUtf8(s)) return {};
    // These loops end because the checks above have shown that each step makes progress. For an
    // empty text both lists are just {0}.
    std::vector<size_t> forward{0}, backward{n};
    for (size_t i = 0; i < n;) forward.push_back(i = RtNextChar(s, i));
    for (size_t i = n; i > 0;) backward.insert(backward.begin(), i = RtPrevChar(s, i));
    if (forward != backward) return "forward and backward clusters differ";
    return {};
}

namespace {

std::string Written(const std::vector<KbdBlock>& body) {
    KbdDocument d;
    d.body = body;
    return KbdWrite(d);
}

// With readable false, the read-back and the comparison are skipped, but the second trip still
// runs and must not throw.
std::string CheckBody(const std::vector<KbdBlock>& body, bool readable) {
    const RtDocument d = RtFromKbd(body);
    std::string err = CheckInvariants(d);
    if (!err.empty()) return "RtFromKbd: " + err;
    const std::vector<KbdBlock> once = RtToKbd(d);
    const std::string written = Written(once);
    KbdDocument reread;
    if (readable && !KbdRead(written, reread, err)) return "the body written back is refused: " + err + "\n" + written;
    // Compared with the first output rather than the input, since the first trip may tidy the
    // body; from then on it has to stay the same.
    const std::string twice = Written(RtToKbd(RtFromKbd(once)));
    if (readable && twice != written) return "a second trip changed the body:\n" + written + "\n" + twice;
    for (const RtMedia& m : RtMediaOf(d)) {
        KbdBlock b;
        if (!RtObjectMedia(m.object, b)) return "RtMediaOf listed what RtObjectMedia refuses";
    }
    return {};
}

}  // namespace

std::string RtCheckKbdValue(const nlohmann::json& value) {
    try {
        std::vector<KbdBlock> body;
        if (value.is_array())
            for (const nlohmann::json& v : value) body.push_back(KbdBlockFromJson(v));
        else
            body.push_back(KbdBlockFromJson(value));
        // Bodies that did not come through the reader need not be readable.
        return CheckBody(body, false);
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

std::string RtCheckKbdText(const std::string& text) {
    try {
        // The answer does not matter here; arbitrary text just must not make it throw.
        KbdBlock untouched;
        RtObjectMedia(text, untouched);
        nlohmann::json value;
        std::string err;
        // Text that is neither JSON nor a KBD document is no failure; it merely skips the checks
        // that need a parsed value.
        if (JsonParse(text, value, err)) {
            err = RtCheckKbdValue(value);
            if (!err.empty()) return err;
        }
        KbdDocument doc;
        if (KbdRead(text, doc, err)) return CheckBody(doc.body, true);
        return {};
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}
