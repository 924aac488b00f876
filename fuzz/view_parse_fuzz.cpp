// KbViewParse on any definition text. An accepted view keeps the rules a view
// must meet (a name, at least one column, widths in bounds, one sorted column
// at most, a well-formed condition tree) and its condition is evaluated over
// documents whose field texts come from the definition itself; the template
// of a view with its name parses to that name. A refused text gives a reason
// and leaves the view as it was.
#include "fuzz/fuzz_support.h"
#include "kbd/view.h"

namespace {

void CheckCondition(const KbViewCondition& c) {
    const std::string& op = c.op;
    if (op == "all" || op == "any") {
        FuzzRequire(c.field.empty(), "a group with a field");
    } else if (op == "not") {
        FuzzRequire(c.children.size() == 1 && c.field.empty(), "not without exactly one child");
    } else {
        FuzzRequire(op == "eq" || op == "ne" || op == "lt" || op == "gt" || op == "contains" || op == "exists" ||
                        op == "missing",
                    "unknown operator " + op);
        FuzzRequire(!c.field.empty() && c.children.empty(), "a field test without field or with children");
    }
    for (const KbViewCondition& child : c.children) CheckCondition(child);
}

// Field texts for the names and values a condition mentions, so that
// evaluation meets equal, different and missing fields.
void CollectTexts(const KbViewCondition& c, KbFieldTextMap& some, KbFieldTextMap& other) {
    if (!c.field.empty()) {
        some[KbdFieldKey(c.field)].texts.push_back(c.value);
        other[KbdFieldKey(c.field)].texts.push_back(c.value + "1");
    }
    for (const KbViewCondition& child : c.children) CollectTexts(child, some, other);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    KbView view;
    view.name = "vorher";
    view.designId = "kennung";
    std::string error;
    if (!KbViewParse(text, view, error)) {
        FuzzRequire(!error.empty(), "refused without a reason");
        FuzzRequire(view.name == "vorher" && view.designId == "kennung", "a refused text changed the view");
        return 0;
    }
    FuzzRequire(view.version == 1 && !view.name.empty() && view.designId.empty(), "view head out of bounds");
    FuzzRequire(!view.columns.empty(), "a view without columns");
    int sorted = 0;
    for (const KbViewColumn& col : view.columns) {
        FuzzRequire(!col.field.empty() && col.width >= 24 && col.width <= 2000, "column out of bounds");
        FuzzRequire(col.sort.empty() || col.sort == "ascending" || col.sort == "descending", "bad sort " + col.sort);
        sorted += !col.sort.empty();
    }
    FuzzRequire(sorted <= 1, "more than one sorted column");
    for (const std::string& c : view.categorize) FuzzRequire(!c.empty(), "an empty category field");
    if (view.hasSelect)
        CheckCondition(view.select);
    else
        FuzzRequire(view.select.op.empty() && view.select.children.empty(), "a condition without select");

    KbFieldTextMap some, other;
    CollectTexts(view.select, some, other);
    KbViewSelects(view, some);
    KbViewSelects(view, other);
    KbViewSelects(view, KbFieldTextMap());
    for (const auto& [key, a] : some) {
        const std::string& x = a.texts.front();
        const std::string& y = other[key].texts.front();
        const int c = KbViewCompare(x, y);
        FuzzRequire(c >= -1 && c <= 1 && KbViewCompare(y, x) == -c, "comparison not antisymmetric: " + x + " / " + y);
        FuzzRequire(KbViewCompare(x, x) == 0, "a text differs from itself: " + x);
    }

    KbView fromTemplate;
    std::string templateError;
    FuzzRequire(KbViewParse(KbViewTemplate(view.name), fromTemplate, templateError),
                "the template for '" + view.name + "' is refused: " + templateError);
    FuzzRequire(fromTemplate.name == view.name, "the template changed the name");
    return 0;
}
