// View definitions: parsing with every refusal, default column titles, the
// selection condition grammar and the template.
#include "kbd/view.h"

#include "core/catch_reason.h"
#include "core/json.h"
#include "kbd/kbd_internal.h"

using nlohmann::json;

namespace {

// Built-in names are found in any ASCII case, so "$TITLE" also gives "Titel". An unlisted name
// loses only its "$" ("$Form" becomes "Form"), and an ordinary field name is its own title.
std::string DefaultTitle(const std::string& field) {
    static const std::map<std::string, std::string> titles = {
        {"$title", "Titel"},      {"$tags", "Tags"},        {"$author", "Autor"},
        {"$changed", "Geändert"}, {"$created", "Erstellt"}, {"$size", "Größe"},
    };
    auto it = titles.find(KbdFieldKey(field));
    if (it != titles.end()) return it->second;
    return field[0] == '$' ? field.substr(1) : field;
}

// Conditions nest as deep as the text; the shared JSON depth limit bounds the
// recursion.
void ParseCondition(const json& v, KbViewCondition& node, const std::string& prefix) {
    // Fills node in place and recurses for all, any and not. A refusal throws, so a half-filled
    // node never reaches the caller of KbViewParse.
    if (!v.is_object()) KbdRefuse(prefix + ": eine Bedingung ist ein Objekt");
    for (const char* group : {"all", "any"}) {
        auto it = v.find(group);
        if (it == v.end()) continue;
        // A group must be the object's only member; a "field" beside "all" is refused instead of
        // being silently dropped. An empty list passes and leaves a node without children.
        if (v.size() != 1 || !it->is_array())
            KbdRefuse(prefix + ": " + group + " ist eine Liste von Bedingungen und steht allein");
        node.op = group;
        for (const json& child : *it) {
            // The child is parsed where it lies in the list. The reference stays valid because the
            // recursion only adds to the child's own children, not to this vector.
            node.children.emplace_back();
            ParseCondition(child, node.children.back(), prefix);
        }
        return;
    }
    // Unlike all and any, not takes one condition rather than a list, so its node ends up with
    // exactly one child.
    auto negated = v.find("not");
    if (negated != v.end()) {
        if (v.size() != 1) KbdRefuse(prefix + ": not steht allein");
        KbViewCondition child;
        ParseCondition(*negated, child, prefix);
        node.op = "not";
        node.children.push_back(std::move(child));
        return;
    }
    auto field = v.find("field");
    if (field == v.end() || !KbdIsNonEmptyString(*field))
        KbdRefuse(prefix + ": Bedingung ohne field (oder all/any/not)");
    node.field = field->get<std::string>();
    // The first operator in this order wins and later ones are not looked at: {"field": "A", "lt":
    // 5, "eq": 3} becomes eq with 3.
    for (const char* op : {"eq", "ne", "lt", "gt", "contains"}) {
        auto it = v.find(op);
        if (it == v.end()) continue;
        // Null, lists and objects are refused, as the evaluation compares single texts.
        if (!it->is_string() && !it->is_boolean() && !it->is_number())
            KbdRefuse(prefix + ": " + op + " braucht Text, Zahl oder true/false");
        node.op = op;
        // Converted once here, so that the evaluation can compare it with a document's field texts
        // without knowing the JSON type.
        node.value = KbdFieldValueText("", *it);
        return;
    }
    // Only the presence of the member counts, not its value: {"exists": false} means the same as
    // {"exists": true}. Reached only when no comparison operator was found.
    for (const char* op : {"exists", "missing"}) {
        if (v.contains(op)) {
            node.op = op;
            return;
        }
    }
    KbdRefuse(prefix + ": Feld " + node.field + " ohne eq, ne, lt, gt, contains, exists oder missing");
}

// Builds a local view and throws at the first refusal, so the result is complete or there is none.
// Members it does not look up are ignored without a message.
KbView ParseView(const json& root) {
    if (!root.is_object()) KbdRefuse("die Definition ist kein JSON-Objekt");
    KbView view;

    // A missing version counts as 1. Since 1 is also the only number accepted, view.version simply
    // keeps its default.
    auto version = root.find("version");
    if (version != root.end()) {
        uint64_t v = 0;
        if (!KbPositiveInteger(*version, v)) KbdRefuse("version ist keine ganze Zahl ab 1");
        if (v > 1) KbdRefuse("Ansicht aus einer neueren Tavri-Version (version " + std::to_string(v) + ")");
    }
    auto name = root.find("name");
    if (name == root.end() || !KbdIsNonEmptyString(*name)) KbdRefuse("name fehlt");
    view.name = name->get<std::string>();

    auto form = root.find("form");
    if (form != root.end()) {
        if (!KbdIsNonEmptyString(*form)) KbdRefuse("form ist kein Name einer Maske");
        view.form = form->get<std::string>();
    }
    auto responses = root.find("responses");
    if (responses != root.end()) {
        if (!responses->is_boolean()) KbdRefuse("responses ist nicht true oder false");
        view.responses = responses->get<bool>();
    }
    auto select = root.find("select");
    if (select != root.end()) {
        // Recorded apart from the condition, because a view without "select" selects every
        // document and an empty condition node could not express that.
        view.hasSelect = true;
        ParseCondition(*select, view.select, "select");
    }
    auto categorize = root.find("categorize");
    if (categorize != root.end()) {
        // A single name and a list are brought to one form: "Status" and ["Status"] give the same
        // result. An empty list is accepted and categorizes nothing.
        std::vector<json> names;
        if (categorize->is_array())
            names.assign(categorize->begin(), categorize->end());
        else
            names.push_back(*categorize);
        for (const json& n : names) {
            if (!KbdIsNonEmptyString(n)) KbdRefuse("categorize nennt Feldnamen");
            view.categorize.push_back(n.get<std::string>());
        }
    }

    auto columns = root.find("columns");
    if (columns == root.end() || !columns->is_array() || columns->empty())
        KbdRefuse("columns fehlt (eine Liste mit mindestens einer Spalte)");
    int sorted = 0;
    int number = 0;
    for (const json& c : *columns) {
        // Counted from 1 and raised before the checks, so a message names the column that failed
        // as a reader would count it.
        const std::string prefix = "Spalte " + std::to_string(++number);
        KbViewColumn col;
        // For a column that is not an object, such as a plain string, the iterator is only a
        // placeholder; the test below stops at is_object() and does not dereference it.
        auto field = c.is_object() ? c.find("field") : c.end();
        if (!c.is_object() || field == c.end() || !KbdIsNonEmptyString(*field)) KbdRefuse(prefix + ": field fehlt");
        col.field = field->get<std::string>();
        // The default comes first and "title" replaces it when present. An empty "title" is a text
        // too and leaves the column without a heading.
        col.title = DefaultTitle(col.field);
        auto title = c.find("title");
        if (title != c.end()) {
            if (!title->is_string()) KbdRefuse(prefix + ": title ist kein Text");
            col.title = title->get<std::string>();
        }
        auto width = c.find("width");
        if (width != c.end()) {
            uint64_t w = 0;
            // The upper limit also keeps the conversion to int below from losing anything.
            if (!KbPositiveInteger(*width, w) || w < 24 || w > 2000)
                KbdRefuse(prefix + ": width ist eine ganze Zahl von 24 bis 2000");
            col.width = int(w);
        }
        auto sort = c.find("sort");
        if (sort != c.end()) {
            if (!sort->is_string() || (*sort != "ascending" && *sort != "descending"))
                KbdRefuse(prefix + ": sort ist ascending oder descending");
            col.sort = sort->get<std::string>();
            ++sorted;
        }
        view.columns.push_back(std::move(col));
    }
    // Checked after the loop, so a fault within any column is reported before this one.
    if (sorted > 1) KbdRefuse("nur eine Spalte kann sort haben");
    return view;
}

}  // namespace

// Two stages with one error text: JsonParse refuses what is not JSON, ParseView what is not a
// view.
bool KbViewParse(const std::string& text, KbView& view, std::string& error) {
    json root;
    std::string parseError;
    if (!JsonParse(text, root, parseError)) {
        error = "kein gültiges JSON: " + parseError;
        return false;
    }
    // The assignment runs only once ParseView has returned, which leaves view unchanged on a
    // refusal. On success it replaces the whole view, designId included, so the loader must fill
    // that in afterwards.
    return CatchReason(error, [&] { view = ParseView(root); });
}

// The name goes through JsonDump so that quotes and backslashes in it are escaped; the rest is
// fixed text. That text has to satisfy ParseView: widths from 24 to 2000 and at most one sorted
// column.
std::string KbViewTemplate(const std::string& name) {
    return "{\n"
           "  \"version\": 1,\n"
           "  \"name\": " +
           JsonDump(json(name)) +
           ",\n"
           "  \"select\": {\"all\": [{\"field\": \"$Form\", \"eq\": \"Ticket\"}, {\"field\": \"Status\", \"ne\": "
           "\"erledigt\"}]},\n"
           "  \"categorize\": [\"Status\"],\n"
           "  \"columns\": [\n"
           "    {\"field\": \"$Title\", \"title\": \"Titel\", \"width\": 300, \"sort\": \"ascending\"},\n"
           "    {\"field\": \"Fällig\", \"width\": 100},\n"
           "    {\"field\": \"$Changed\", \"title\": \"Geändert\", \"width\": 160}\n"
           "  ]\n"
           "}\n";
}
