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

// A number only when the C library's conversion takes the whole text.
bool WholeNumber(const std::string& s, double& out) {
    if (s.empty() || !MayStartNumber(s[0])) return false;
    char* end = nullptr;
    out = KbdStrtodC(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

bool ContainsKey(const std::string& text, const std::string& valueKey) {
    auto it = std::search(text.begin(), text.end(), valueKey.begin(), valueKey.end(),
                          [](char a, char b) { return Lower(a) == static_cast<unsigned char>(b); });
    return it != text.end() || valueKey.empty();
}

}  // namespace

const KbFieldTexts* KbViewField(const KbFieldTextMap& fields, const std::string& name) {
    auto it = fields.find(KbdFieldKey(name));
    return it == fields.end() ? nullptr : &it->second;
}

KbViewKey KbViewKeyOf(const std::string& text) {
    KbViewKey key;
    key.text = &text;
    key.isNumber = WholeNumber(text, key.number);
    return key;
}

int KbViewCompare(const KbViewKey& a, const KbViewKey& b) {
    if (a.isNumber && b.isNumber) {
        if (a.number < b.number) return -1;
        if (a.number > b.number) return 1;
        return 0;  // equal, or a NaN on either side
    }
    const std::string& x = *a.text;
    const std::string& y = *b.text;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char cx = Lower(x[i]), cy = Lower(y[i]);
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (x.size() == y.size()) return 0;
    return x.size() < y.size() ? -1 : 1;
}

int KbViewCompare(const std::string& a, const std::string& b) { return KbViewCompare(KbViewKeyOf(a), KbViewKeyOf(b)); }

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
    if (op == "exists") return hasTexts;
    if (op == "missing") return !hasTexts;
    if (op == "ne") {
        if (!hasTexts) return true;
        return std::none_of(f->texts.begin(), f->texts.end(),
                            [&](const std::string& t) { return KbViewCompare(t, c.value) == 0; });
    }
    if (!hasTexts) return false;
    if (op == "eq")
        return std::any_of(f->texts.begin(), f->texts.end(),
                           [&](const std::string& t) { return KbViewCompare(t, c.value) == 0; });
    if (op == "lt")
        return std::any_of(f->texts.begin(), f->texts.end(),
                           [&](const std::string& t) { return KbViewCompare(t, c.value) < 0; });
    if (op == "gt")
        return std::any_of(f->texts.begin(), f->texts.end(),
                           [&](const std::string& t) { return KbViewCompare(t, c.value) > 0; });
    if (op == "contains") {
        const std::string key = KbdFieldKey(c.value);
        return std::any_of(f->texts.begin(), f->texts.end(), [&](const std::string& t) { return ContainsKey(t, key); });
    }
    return false;
}

bool KbViewSelects(const KbView& view, const KbFieldTextMap& fields) {
    return !view.hasSelect || KbViewSelects(view.select, fields);
}
