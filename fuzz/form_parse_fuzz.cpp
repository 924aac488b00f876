// KbFormParse on any definition text. An accepted form keeps the rules a
// form must meet (known types and show values, valid and distinct field
// names, defaults and choices valid for their type); its defaults, window
// title and rules then run over documents made from it; the template of a
// form with its name parses to that name. A refused text gives a reason and
// leaves the form as it was.
#include "fuzz/fuzz_support.h"
#include "kbd/fields.h"
#include "kbd/form.h"
#include "kbd/form_rules.h"

#include <algorithm>
#include <set>

namespace {

bool Known(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void CheckForm(const KbForm& form) {
    FuzzRequire(!form.name.empty() && form.version == 1 && form.designId.empty(), "form head out of bounds");
    std::set<std::string> keys;
    for (const KbFormField& f : form.fields) {
        std::string nameError;
        FuzzRequire(KbdValidFieldName(f.name, nameError), "invalid field name " + f.name);
        FuzzRequire(keys.insert(KbdFieldKey(f.name)).second, "field twice: " + f.name);
        FuzzRequire(Known(KbdFieldTypes(), f.type), "unknown type " + f.type);
        FuzzRequire(f.show == "hidden" || f.show == "read" || f.show == "edit", "bad show " + f.show);
        FuzzRequire(!f.label.empty(), "empty label");
        FuzzRequire(!f.sequence || f.type == "number", "sequence on a field that is no number");
        for (const auto* values : {&f.defaults, &f.choices})
            for (const nlohmann::json& v : *values)
                FuzzRequire(KbdFieldValueValid(f.type, v) && !v.is_null() && !v.is_structured(),
                            "a default or choice does not fit the type: " + v.dump());
    }
    FuzzRequire(KbFormNamed(form, form.name), "a form is not named by its own name");
    for (const std::string& a : form.alias) FuzzRequire(KbFormNamed(form, a), "a form is not named by its alias");
}

// Runs defaults, window title and the rules over three documents whose field
// texts come from the form's defaults and choices.
void RunRules(const KbForm& form) {
    KbdDocument doc;
    doc.title = "Titel";
    KbFormApplyDefaults(form, doc);
    KbFormWindowTitle(form, doc, doc.title);

    KbDocumentValues values;
    KbOrderKeys order;
    const char* uuids[] = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                           "00000000-0000-4000-8000-000000000003"};
    for (int d = 0; d < 3; ++d) {
        KbFieldValueTexts& texts = values[uuids[d]];
        for (const KbFormField& f : form.fields) {
            const std::vector<nlohmann::json>& pool = d == 1 && !f.choices.empty() ? f.choices : f.defaults;
            if (!pool.empty()) texts[KbdFieldKey(f.name)] = KbdFieldValueText(f.type, pool[d % pool.size()]);
        }
        if (d != 2) order[uuids[d]] = "2026-01-0" + std::to_string(d + 1) + "T00:00:00.000Z";
    }
    for (const KbFormField& f : form.fields) {
        const KbFieldValueTexts per = KbPerValues(doc, f.sequence ? f.sequence_per : f.unique_per);
        if (f.sequence) FuzzRequire(KbNextSequence(f, values, per, uuids[0]) >= 1, "a sequence below 1");
        if (f.unique)
            KbValueTakenBy(f, values, KbdFieldValueText(f.type, f.defaults.empty() ? "" : f.defaults[0]), per,
                           uuids[0]);
    }
    for (const KbDuplicate& dup : KbFindDuplicates(form, values, order))
        FuzzRequire(dup.document != dup.other, "a document duplicates itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    KbForm form;
    form.name = "vorher";
    form.designId = "kennung";
    std::string error;
    if (!KbFormParse(text, form, error)) {
        FuzzRequire(!error.empty(), "refused without a reason");
        FuzzRequire(form.name == "vorher" && form.designId == "kennung", "a refused text changed the form");
        return 0;
    }
    CheckForm(form);
    RunRules(form);

    KbForm fromTemplate;
    std::string templateError;
    FuzzRequire(KbFormParse(KbFormTemplate(form.name), fromTemplate, templateError),
                "the template for '" + form.name + "' is refused: " + templateError);
    FuzzRequire(fromTemplate.name == form.name, "the template changed the name");
    return 0;
}
