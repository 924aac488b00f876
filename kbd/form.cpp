// Form definitions: parsing with every refusal, the template, names, window
// titles and defaults.
#include "kbd/form.h"

#include "core/catch_reason.h"
#include "core/json.h"
#include "kbd/fields.h"
#include "kbd/kbd_internal.h"

#include <algorithm>
#include <set>

using nlohmann::json;

namespace {

// A value list is an array or a single non-array value; every element must be
// a string, number or boolean that fits the type.
std::vector<json> ValueList(const json& v, const std::string& type, const std::string& prefix) {
    std::vector<json> list;
    // A single value becomes a list of one, so "offen" and ["offen"] mean the same. An empty array
    // gives an empty list.
    if (v.is_array())
        list.assign(v.begin(), v.end());
    else
        list.push_back(v);
    for (const json& e : list) {
        // KbdFieldValueValid accepts anything for a type it does not know, so this test by itself
        // keeps null, objects and nested arrays out.
        bool scalar = e.is_string() || e.is_number() || e.is_boolean();
        if (!scalar || !KbdFieldValueValid(type, e))
            KbdRefuse(prefix + ": " + JsonDump(e) + " passt nicht zum Typ " + type);
    }
    return list;
}

// Leaves out untouched when the key is missing, so callers set their fallback beforehand. A JSON
// null counts as present and is refused.
void OptionalText(const json& object, const char* key, std::string& out, const std::string& prefix) {
    auto it = object.find(key);
    if (it == object.end()) return;
    if (!it->is_string()) KbdRefuse(prefix + ": " + key + " ist kein Text");
    out = it->get<std::string>();
}

void ParseRule(const json& rule, KbFormField& field, const std::string& prefix) {
    // With exactly one member, and that one of the two known keys, begin() below is sure to be the
    // rule itself.
    if (!rule.is_object() || rule.size() != 1 || (!rule.contains("sequence") && !rule.contains("unique")))
        KbdRefuse(prefix + ": eine Regel ist {\"sequence\": {...}} oder {\"unique\": {...}}");
    const std::string key = rule.begin().key();
    const json& body = rule.begin().value();
    auto per = body.is_object() ? body.find("per") : body.end();
    if (!body.is_object() || (per != body.end() && !per->is_array()))
        KbdRefuse(prefix + ": " + key + " braucht ein Objekt, per eine Liste von Feldnamen");
    std::vector<std::string> names;
    if (per != body.end()) {
        // Compared by key, so a field "Status" cannot list "status" as its own per field. Without
        // per the list stays empty, and MatchesPer then lets every document through.
        const std::string own = KbdFieldKey(field.name);
        for (const json& n : *per) {
            if (!KbdIsNonEmptyString(n) || KbdFieldKey(n.get_ref<const std::string&>()) == own)
                KbdRefuse(prefix + ": per nennt Feldnamen außer dem Feld selbst");
            names.push_back(n.get<std::string>());
        }
    }
    if (key == "sequence") {
        if (field.type != "number") KbdRefuse(prefix + ": sequence nur für Typ number");
        field.sequence = true;
        field.sequence_per = std::move(names);
    } else {
        field.unique = true;
        field.unique_per = std::move(names);
    }
}

// Reads one field definition and refuses at the first fault. The order matters: the type is
// checked before default and choices are matched against it, and rules come last because ParseRule
// reads the field's name and type. The code relies on KbdRefuse not returning, since lines after a
// refusal use the iterator it rejected. keys is shared by the fields of one form.
KbFormField ParseField(const json& v, size_t position, std::set<std::string>& keys) {
    std::string prefix = "Feld " + std::to_string(position);
    if (!v.is_object()) KbdRefuse(prefix + " ist kein Objekt");
    KbFormField f;
    auto name = v.find("name");
    if (name == v.end() || !name->is_string()) KbdRefuse(prefix + ": name fehlt");
    std::string reason;
    if (!KbdValidFieldName(name->get_ref<const std::string&>(), reason)) KbdRefuse(prefix + ": " + reason);
    f.name = name->get<std::string>();
    // Until the name is known, messages count fields from 1; from here on they quote the name.
    prefix = "Feld " + f.name;
    // insert reports false for a key already present, so "Status" and "status" in one form are
    // refused.
    if (!keys.insert(KbdFieldKey(f.name)).second) KbdRefuse(prefix + " steht zweimal da");

    f.type = "text";
    f.show = "hidden";
    OptionalText(v, "type", f.type, prefix);
    OptionalText(v, "label", f.label, prefix);
    OptionalText(v, "show", f.show, prefix);
    if (f.label.empty()) f.label = f.name;
    const auto& types = KbdFieldTypes();
    if (std::find(types.begin(), types.end(), f.type) == types.end()) KbdRefuse(prefix + ": unbekannter Typ " + f.type);
    if (f.show != "hidden" && f.show != "read" && f.show != "edit")
        KbdRefuse(prefix + ": show ist hidden, read oder edit, nicht " + f.show);

    auto multi = v.find("multi");
    if (multi != v.end()) {
        if (!multi->is_boolean()) KbdRefuse(prefix + ": multi ist true oder false");
        f.multi = multi->get<bool>();
    }
    auto defaults = v.find("default");
    if (defaults != v.end()) f.defaults = ValueList(*defaults, f.type, prefix + ", default");

    auto choices = v.find("choices");
    if (choices != v.end()) {
        // values and from_field may stand together; one of them is enough. Whether from_field
        // names a field of this form is not checked here.
        if (!choices->is_object() || (!choices->contains("values") && !choices->contains("from_field")))
            KbdRefuse(prefix + ": choices braucht values oder from_field");
        auto values = choices->find("values");
        if (values != choices->end()) f.choices = ValueList(*values, f.type, prefix + ", choices");
        auto from = choices->find("from_field");
        if (from != choices->end()) {
            if (!KbdIsNonEmptyString(*from)) KbdRefuse(prefix + ": from_field ist kein Feldname");
            f.from_field = from->get<std::string>();
        }
    }

    auto rules = v.find("rules");
    if (rules != v.end()) {
        if (!rules->is_array()) KbdRefuse(prefix + ": rules ist keine Liste");
        for (const json& rule : *rules) ParseRule(rule, f, prefix);
    }
    return f;
}

// Builds the form in a local object, so a refusal halfway hands nothing to the caller. Members it
// does not look for are ignored, and missing optional ones keep the presets of KbForm.
KbForm ParseForm(const json& root) {
    if (!root.is_object()) KbdRefuse("die Definition ist kein JSON-Objekt");
    KbForm form;

    // Judged first, so that a definition in a newer format is refused as such and not for some
    // unfamiliar member. The number is not stored: 1 is the one value that passes, and KbForm
    // already starts with it.
    auto version = root.find("version");
    if (version != root.end()) {
        uint64_t v = 0;
        if (!KbPositiveInteger(*version, v)) KbdRefuse("version ist keine ganze Zahl ab 1");
        if (v > 1) KbdRefuse("Maske aus einer neueren Tavri-Version (version " + std::to_string(v) + ")");
    }
    auto name = root.find("name");
    if (name == root.end() || !KbdIsNonEmptyString(*name)) KbdRefuse("name fehlt");
    form.name = name->get<std::string>();

    auto title = root.find("window_title");
    if (title != root.end()) {
        if (!title->is_string()) KbdRefuse("window_title ist kein Text");
        form.window_title = title->get<std::string>();
    }

    auto alias = root.find("alias");
    if (alias != root.end()) {
        if (!alias->is_array()) KbdRefuse("alias ist keine Liste von Namen");
        // Starts with the form's own name, which therefore has to be read first: for a form
        // "Aufgabe" the alias "aufgabe" is refused.
        std::set<std::string> keys = {KbdFieldKey(form.name)};
        for (const json& a : *alias) {
            if (!KbdIsNonEmptyString(a)) KbdRefuse("alias ist keine Liste von Namen");
            const std::string& text = a.get_ref<const std::string&>();
            if (!keys.insert(KbdFieldKey(text)).second)
                KbdRefuse("alias nennt \"" + text + "\" doppelt oder den Namen der Maske");
            form.alias.push_back(text);
        }
    }

    auto response = root.find("response_form");
    if (response != root.end()) {
        if (!KbdIsNonEmptyString(*response)) KbdRefuse("response_form ist kein Name einer Maske");
        form.response_form = response->get<std::string>();
    }

    auto isDefault = root.find("default");
    if (isDefault != root.end()) {
        if (!isDefault->is_boolean()) KbdRefuse("default ist nicht true oder false");
        form.isDefault = isDefault->get<bool>();
    }

    auto fields = root.find("fields");
    if (fields != root.end()) {
        if (!fields->is_array()) KbdRefuse("fields ist keine Liste");
        std::set<std::string> keys;
        size_t position = 0;
        for (const json& f : *fields) form.fields.push_back(ParseField(f, ++position, keys));
    }
    return form;
}

}  // namespace

bool KbFormParse(const std::string& text, KbForm& form, std::string& error) {
    json root;
    std::string parseError;
    if (!JsonParse(text, root, parseError)) {
        error = "kein gültiges JSON: " + parseError;
        return false;
    }
    // ParseForm finishes before the assignment, so a refusal leaves form as it was. Success
    // replaces the whole object, designId included, so that has to be filled in afterwards.
    return CatchReason(error, [&] { form = ParseForm(root); });
}

std::string KbFormTemplate(const std::string& name) {
    // JsonDump quotes and escapes the name, so one containing a quotation mark still gives valid
    // JSON.
    return "{\n"
           "  \"version\": 1,\n"
           "  \"name\": " +
           JsonDump(json(name)) +
           ",\n"
           "  \"fields\": [\n"
           "    {\"choices\":{\"values\":[\"offen\",\"erledigt\"]},\"default\":\"offen\",\"name\":\"Status\","
           "\"show\":\"edit\",\"type\":\"text\"},\n"
           "    {\"name\":\"Fällig\",\"show\":\"edit\",\"type\":\"date\"}\n"
           "  ],\n"
           "  \"window_title\": \"{$Title}\"\n"
           "}\n";
}

bool KbIsDesign(const KbdDocument& document) { return KbdFindField(document, "$Design") != nullptr; }

std::vector<std::string> KbFormNames(const KbForm& form) {
    std::vector<std::string> names;
    names.reserve(1 + form.alias.size());
    names.push_back(form.name);
    names.insert(names.end(), form.alias.begin(), form.alias.end());
    return names;
}

bool KbFormNamed(const KbForm& form, const std::string& name) {
    const std::string key = KbdFieldKey(name);
    for (const std::string& n : KbFormNames(form))
        if (KbdFieldKey(n) == key) return true;
    return false;
}

std::string KbFormWindowTitle(const KbForm& form, const KbdDocument& document, const std::string& title) {
    const std::string& pattern = form.window_title;
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        size_t close = pattern.find('}', i + 1);
        // A brace without a closing partner is kept as text, and the rest of the pattern is read
        // on normally.
        if (close == std::string::npos) {
            out += '{';
            continue;
        }
        const std::string ref = pattern.substr(i + 1, close - i - 1);
        // Jumps to the closing brace, which the loop's own step then passes. Inserted texts are
        // not searched for braces, because the loop scans the pattern alone. "{Status}: {$Title}"
        // with "offen" and "Dach" gives "offen: Dach"; a reference to a field the document lacks
        // gives nothing.
        i = close;
        if (KbdFieldKey(ref) == "$title") {
            out += title;
        } else if (const KbdField* f = KbdFindField(document, ref)) {
            for (size_t k = 0; k < f->values.size(); ++k) {
                if (k) out += "; ";
                out += KbdFieldValueText(f->type, f->values[k]);
            }
        }
    }
    return out;
}

void KbFormApplyDefaults(const KbForm& form, KbdDocument& document) {
    // Unlike the defaults below, this replaces a value already there.
    KbdSetField(document, "$Form", "text", {json(form.name)});
    for (const KbFormField& f : form.fields) {
        // A field that is present without values also counts as present and gets no default.
        if (f.defaults.empty() || KbdFindField(document, f.name)) continue;
        KbdSetField(document, f.name, f.type, f.defaults);
    }
}
