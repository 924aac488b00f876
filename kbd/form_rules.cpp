// Sequences, unique values and duplicates of form fields.
#include "kbd/form_rules.h"

#include "kbd/fields.h"
#include "kbd/kbd_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Works out the next number of a sequence, whether a unique value is already taken, and which
// documents share one. The three checks read the same table, document UUID to field key to text,
// and do not change it. KbPerValues turns a document's per fields into the group that
// KbNextSequence and KbValueTakenBy search, while KbFindDuplicates builds such groups itself for
// the whole table. The table's field keys must follow KbdFieldKey, or the lookups miss.
const std::string kEmpty;

const std::string* TextOf(const KbFieldValueTexts& values, const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

// A document without an entry for a per key matches only an empty per text.
bool MatchesPer(const KbFieldValueTexts& values, const KbFieldValueTexts& per) {
    for (const auto& [key, text] : per) {
        const std::string* own = TextOf(values, key);
        if (own ? *own != text : !text.empty()) return false;
    }
    return true;
}

}  // namespace

KbFieldValueTexts KbPerValues(const KbdDocument& document, const std::vector<std::string>& perFields) {
    KbFieldValueTexts per;
    for (const std::string& name : perFields) {
        const KbdField* f = KbdFindField(document, name);
        // The first value of a per field decides the group. A missing field and one without values
        // both give "", which MatchesPer treats like a missing entry.
        per[KbdFieldKey(name)] = (f && !f->values.empty()) ? KbdFieldValueText(f->type, f->values.front()) : "";
    }
    return per;
}

int64_t KbNextSequence(const KbFormField& field, const KbDocumentValues& documentValues,
                       const KbFieldValueTexts& perValues, const std::string& documentUuid) {
    if (documentValues.empty()) return 1;
    const std::string key = KbdFieldKey(field.name);
    double maximum = 0.0;
    for (const auto& [uuid, values] : documentValues) {
        // The document itself is left out, so numbering it again does not count its own number.
        if (uuid == documentUuid || !MatchesPer(values, perValues)) continue;
        const std::string* text = TextOf(values, key);
        if (!text) continue;
        char* end = nullptr;
        double v = KbdStrtodC(text->c_str(), &end);
        // Text that is not a number as a whole is passed over. "3", "7.5" and "x" give the maximum
        // 7.5, truncated to 7, so the next number is 8; without any positive number it is 1.
        if (end == text->c_str() + text->size() && v > maximum) maximum = v;  // NaN never raises it
    }
    // A stored number beyond what a counter can hold (1e300, inf) must not
    // overflow the conversion: the sequence stays at its largest value.
    constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
    if (!(maximum < kLimit)) return std::numeric_limits<int64_t>::max();
    // The largest double below 2^63 is 2^63 - 1024, so the conversion fits.
    int64_t whole = static_cast<int64_t>(std::trunc(maximum));
    return whole == std::numeric_limits<int64_t>::max() ? whole : whole + 1;
}

std::string KbValueTakenBy(const KbFormField& field, const KbDocumentValues& documentValues, const std::string& value,
                           const KbFieldValueTexts& perValues, const std::string& documentUuid) {
    const std::string key = KbdFieldKey(field.name);
    for (const auto& [uuid, values] : documentValues) {
        if (uuid == documentUuid || !MatchesPer(values, perValues)) continue;
        const std::string* text = TextOf(values, key);
        // Compared byte for byte, so "Offen" and "offen" are different values.
        if (text && *text == value) return uuid;
    }
    return "";
}

std::vector<KbDuplicate> KbFindDuplicates(const KbForm& form, const KbDocumentValues& documentValues,
                                          const KbOrderKeys& orderKeys) {
    std::vector<KbDuplicate> out;
    const std::string missingOrder = "~";  // after every digit and letter
    for (const KbFormField& field : form.fields) {
        if (!field.unique) continue;
        const std::string key = KbdFieldKey(field.name);
        std::vector<std::string> perKeys;
        for (const std::string& p : field.unique_per) perKeys.push_back(KbdFieldKey(p));

        std::map<std::string, std::vector<std::string>> groups;  // group text -> documents in UUID order
        for (const auto& [uuid, values] : documentValues) {
            const std::string* text = TextOf(values, key);
            if (!text || text->empty()) continue;
            std::string group;
            for (const std::string& p : perKeys) {
                const std::string* t = TextOf(values, p);
                group += t ? *t : kEmpty;
                // Keeps neighbouring texts apart: without it, per "ab" with value "c" and per "a"
                // with value "bc" would fall into one group.
                group += '\x1F';
            }
            group += *text;
            groups[group].push_back(uuid);
        }
        for (auto& [group, members] : groups) {
            if (members.size() < 2) continue;
            // Returns a reference, so the fallback has to live outside the lambda. Documents
            // without an order key sort behind those whose key starts with a digit or letter.
            auto order = [&](const std::string& uuid) -> const std::string& {
                auto it = orderKeys.find(uuid);
                return it == orderKeys.end() ? missingOrder : it->second;
            };
            std::stable_sort(members.begin(), members.end(), [&](const std::string& a, const std::string& b) {
                const std::string &oa = order(a), &ob = order(b);
                return oa != ob ? oa < ob : a < b;
            });
            const std::string& first = members.front();
            const std::string& value = documentValues.at(first).at(key);
            // Starts behind the first member, which the others are reported against: three
            // documents sharing a value give two entries, both naming the first.
            for (size_t i = 1; i < members.size(); ++i) out.push_back({members[i], field.name, value, first});
        }
    }
    return out;
}
