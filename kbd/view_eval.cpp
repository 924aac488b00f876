// View evaluation: which documents a view selects and how two field texts
// compare, over the display texts of the documents' fields.
#include "kbd/kbd_internal.h"
#include "kbd/view.h"

#include <algorithm>
#include <cstring>

namespace {

unsigned char Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// What the C library's conversion may start with: blanks, a sign, digits,
// a point, "inf" or "nan". Anything else is no number, without converting.
bool MayStartNumber(char c) {
    return (c >= '0' && c <= '9') || (c != '\0' && std::strchr(" \t\n\v\f\r+-.iInN", c) != nullptr);
}

// A number only when the C library's conversion takes the whole text. The
// conversion needs a terminated text: a short one is copied to the stack.
bool WholeNumber(std::string_view s, double& out) {
    if (s.empty() || !MayStartNumber(s[0])) return false;
    char small[64];
    std::string large;
    const char* text = small;
    if (s.size() < sizeof small) {
        std::memcpy(small, s.data(), s.size());
        small[s.size()] = '\0';
    } else {
        large.assign(s);
        text = large.c_str();
    }
    char* end = nullptr;
    out = KbdStrtodC(text, &end);
    return end == text + s.size();
}

int CompareNumbers(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;  // equal, or a NaN on either side
}

// The texts by their keys bytewise, from a byte both share.
int CompareKeys(std::string_view x, std::string_view y, size_t from) {
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = from; i < n; ++i) {
        unsigned char cx = Lower(x[i]), cy = Lower(y[i]);
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

bool ContainsKey(std::string_view text, const std::string& valueKey) {
    auto it = std::search(text.begin(), text.end(), valueKey.begin(), valueKey.end(),
                          [](char a, char b) { return Lower(a) == static_cast<unsigned char>(b); });
    return it != text.end() || valueKey.empty();
}

// The comparison of one value with a leaf's value; valueKey is the key of
// the leaf's value for "contains".
bool Passes(const KbViewCondition& c, const std::string& valueKey, std::string_view text) {
    const std::string& op = c.op;
    if (op == "eq" || op == "ne") return KbViewCompare(text, c.value) == 0;
    if (op == "lt") return KbViewCompare(text, c.value) < 0;
    if (op == "gt") return KbViewCompare(text, c.value) > 0;
    if (op == "contains") return ContainsKey(text, valueKey);
    return false;
}

}  // namespace

const KbFieldTexts* KbViewField(const KbFieldTextMap& fields, const std::string& name) {
    auto it = fields.find(KbdFieldKey(name));
    return it == fields.end() ? nullptr : &it->second;
}

KbViewKey KbViewKeyOf(std::string_view text) {
    KbViewKey key;
    key.text = text;
    key.isNumber = WholeNumber(text, key.number);
    for (size_t i = 0; i < 16; ++i) {
        const uint64_t byte = i < text.size() ? Lower(text[i]) : 0;
        key.head[i / 8] |= byte << (56 - 8 * (i % 8));
    }
    return key;
}

int KbViewCompare(const KbViewKey& a, const KbViewKey& b) {
    if (a.isNumber && b.isNumber) return CompareNumbers(a.number, b.number);
    // Unequal heads differ at their first differing byte as the texts do
    // (a zero after the end of a text stands for "shorter": equal heads
    // leave that to the bytes).
    for (int h = 0; h < 2; ++h)
        if (a.head[h] != b.head[h]) return a.head[h] < b.head[h] ? -1 : 1;
    return CompareKeys(a.text, b.text, std::min(a.text.size(), b.text.size()) >= 16 ? 16 : 0);
}

int KbViewCompare(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    if (WholeNumber(a, x) && WholeNumber(b, y)) return CompareNumbers(x, y);
    return CompareKeys(a, b, 0);
}

bool KbViewValuePasses(const KbViewCondition& leaf, std::string_view text) {
    return Passes(leaf, leaf.op == "contains" ? KbdFieldKey(leaf.value) : std::string(), text);
}

bool KbViewLeafHolds(const KbViewCondition& leaf, bool hasTexts, bool anyPasses) {
    const std::string& op = leaf.op;
    if (op == "exists") return hasTexts;
    if (op == "missing") return !hasTexts;
    if (op == "ne") return !hasTexts || !anyPasses;
    if (op == "eq" || op == "lt" || op == "gt" || op == "contains") return hasTexts && anyPasses;
    return false;
}

bool KbViewSelects(const KbViewCondition& c, const KbFieldTextMap& fields) {
    return KbViewSelects(c, [&fields](const std::string& name) { return KbViewField(fields, name); });
}

bool KbViewSelects(const KbViewCondition& c,
                   const std::function<const KbFieldTexts*(const std::string& field)>& fieldOf) {
    const std::string& op = c.op;
    if (op == "all") {
        for (const KbViewCondition& child : c.children)
            if (!KbViewSelects(child, fieldOf)) return false;
        return true;
    }
    if (op == "any") {
        for (const KbViewCondition& child : c.children)
            if (KbViewSelects(child, fieldOf)) return true;
        return false;
    }
    if (op == "not") return !c.children.empty() && !KbViewSelects(c.children.front(), fieldOf);

    const KbFieldTexts* f = fieldOf(c.field);
    const bool hasTexts = f && !f->texts.empty();
    bool anyPasses = false;
    if (hasTexts && op != "exists" && op != "missing") {
        const std::string valueKey = op == "contains" ? KbdFieldKey(c.value) : std::string();
        anyPasses =
            std::any_of(f->texts.begin(), f->texts.end(), [&](const std::string& t) { return Passes(c, valueKey, t); });
    }
    return KbViewLeafHolds(c, hasTexts, anyPasses);
}

bool KbViewSelects(const KbView& view, const KbFieldTextMap& fields) {
    return !view.hasSelect || KbViewSelects(view.select, fields);
}
