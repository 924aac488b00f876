// View evaluation: which documents a view selects and how two field texts
// compare, over the display texts of the documents' fields.
#include "kbd/kbd_internal.h"
#include "kbd/view.h"

#include <algorithm>

namespace {

unsigned char Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// A number only when the C library's conversion takes the whole text.
bool WholeNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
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

int KbViewCompare(const std::string& a, const std::string& b) {
    double x = 0, y = 0;
    if (WholeNumber(a, x) && WholeNumber(b, y)) {
        if (x < y) return -1;
        if (x > y) return 1;
        return 0;  // equal, or a NaN on either side
    }
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = Lower(a[i]), cb = Lower(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool KbViewSelects(const KbViewCondition& c, const KbFieldTextMap& fields) {
    const std::string& op = c.op;
    if (op == "all") {
        for (const KbViewCondition& child : c.children)
            if (!KbViewSelects(child, fields)) return false;
        return true;
    }
    if (op == "any") {
        for (const KbViewCondition& child : c.children)
            if (KbViewSelects(child, fields)) return true;
        return false;
    }
    if (op == "not") return !c.children.empty() && !KbViewSelects(c.children.front(), fields);

    const KbFieldTexts* f = KbViewField(fields, c.field);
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
