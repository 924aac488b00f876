// Views ("Ansichten"): the view definition text and its parser, the template
// of a new view, and the evaluation of a view over the display texts of a
// document's fields (selection and the order of list rows).
//
// Evaluation works on texts, never on JSON values: the caller hands in, per
// document, a map from field key (KbdFieldKey) to KbFieldTexts.
#pragma once

#include "kbd/fields.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One node of a selection condition.
struct KbViewCondition {
    // "all", "any", "not", "eq", "ne", "lt", "gt", "contains", "exists" or "missing"
    std::string op;
    std::string field;                      // the field name as written; empty for all, any and not
    std::string value;                      // the compared value as text (true is "ja", 2.5 is "2.5")
    std::vector<KbViewCondition> children;  // all, any: the list; not: exactly one
};

struct KbViewColumn {
    std::string field;  // as written; may be a built-in name such as "$Title"
    std::string title;
    int width = 150;   // pixels, 24 to 2000
    std::string sort;  // "ascending", "descending" or empty
};

struct KbView {
    int version = 1;
    std::string name;
    bool hasSelect = false;
    KbViewCondition select;
    std::vector<std::string> categorize;
    std::vector<KbViewColumn> columns;
    std::string form;
    bool responses = false;
    std::string designId;  // left empty by KbViewParse; the loader fills it in
};

// On false error holds one German message and view is unchanged; on true
// error is untouched.
bool KbViewParse(const std::string& text, KbView& view, std::string& error);

// The definition text a new view starts from.
std::string KbViewTemplate(const std::string& name);

// The entry under the name's key, or null.
const KbFieldTexts* KbViewField(const KbFieldTextMap& fields, const std::string& name);

// -1, 0 or 1: numerically when both texts are whole numbers in the C
// library's sense ("C" locale), else by their keys bytewise.
int KbViewCompare(std::string_view a, std::string_view b);

// A text with its number read once: sorting many rows compares keys, not
// texts, so no text is converted again per comparison. Made by KbViewKeyOf;
// the text must outlive the key.
struct KbViewKey {
    std::string_view text;
    bool isNumber = false;
    double number = 0;
    // The first 16 bytes with ASCII letters lowered, big-endian, zeros after
    // the end: most texts are ordered by these two numbers alone.
    uint64_t head[2] = {0, 0};
};
KbViewKey KbViewKeyOf(std::string_view text);
// As KbViewCompare of the two texts.
int KbViewCompare(const KbViewKey& a, const KbViewKey& b);

// A leaf of a condition ("eq", "ne", "lt", "gt", "contains", "exists",
// "missing") in two steps, for callers that answer the first once per
// distinct text: whether one value text passes the leaf's comparison ("ne"
// compares for equality: it holds when no value is equal), and whether the
// leaf holds for a field with or without values of which any passed.
bool KbViewValuePasses(const KbViewCondition& leaf, std::string_view text);
bool KbViewLeafHolds(const KbViewCondition& leaf, bool hasTexts, bool anyPasses);

bool KbViewSelects(const KbViewCondition& condition, const KbFieldTextMap& fields);
// As above, each field of a condition found by fieldOf (given the condition's
// field name as written) instead of in a map: a caller that evaluates many
// documents can look each field up once per document.
bool KbViewSelects(const KbViewCondition& condition,
                   const std::function<const KbFieldTexts*(const std::string& field)>& fieldOf);
// A view without "select" selects every document.
bool KbViewSelects(const KbView& view, const KbFieldTextMap& fields);
