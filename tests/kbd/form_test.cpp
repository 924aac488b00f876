// Form definitions: every refusal, the parsed members, the template to the
// byte, names and aliases, window titles and defaults.
#include "kbd/fields.h"
#include "kbd/form.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Parses form definitions from JSON text and checks the refusals, the parsed members and what a
// form then does to a document. The helper wraps field objects in a minimal form named F, and its
// argument may hold several objects separated by commas. Refusals come from a table of definitions
// with their exact German messages. The template test feeds generated text back into the parser,
// and the last test uses one parsed form for names, window titles and defaults in turn.
std::string Field(const std::string& members) { return R"({"name":"F","fields":[)" + members + "]}"; }

TEST(KbFormParse, RefusesWithTheMessageOfTheFirstBrokenRule) {
    // The order of the checks shows in the messages. {"version":2} also lacks a name but is
    // refused for its version, so a form from a newer program gets the helpful message first. The
    // version must be a JSON integer, hence 1.0 fails, and the largest unsigned 64-bit number is
    // still printed in full. Fields are called by position, counted from 1, until their name is
    // accepted, and by name after that. In a default an array is a list of values, so [["x"]]
    // holds the single value ["x"], which is not text. Names are compared without regard to case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "die Definition ist kein JSON-Objekt"},
        {R"({"version":0,"name":"F"})", "version ist keine ganze Zahl ab 1"},
        {R"({"version":-3,"name":"F"})", "version ist keine ganze Zahl ab 1"},
        {R"({"version":1.0,"name":"F"})", "version ist keine ganze Zahl ab 1"},
        {R"({"version":"1","name":"F"})", "version ist keine ganze Zahl ab 1"},
        {R"({"version":2})", "Maske aus einer neueren Tavri-Version (version 2)"},
        {R"({"version":18446744073709551615,"name":"F"})",
         "Maske aus einer neueren Tavri-Version (version 18446744073709551615)"},
        {R"({})", "name fehlt"},
        {R"({"name":""})", "name fehlt"},
        {R"({"name":7})", "name fehlt"},
        {R"({"name":"F","window_title":1})", "window_title ist kein Text"},
        {R"({"name":"F","alias":"G"})", "alias ist keine Liste von Namen"},
        {R"({"name":"F","alias":["G",""]})", "alias ist keine Liste von Namen"},
        {R"({"name":"F","alias":[3]})", "alias ist keine Liste von Namen"},
        {R"({"name":"Ticket","alias":["TICKET"]})", "alias nennt \"TICKET\" doppelt oder den Namen der Maske"},
        {R"({"name":"F","alias":["Alt","alt"]})", "alias nennt \"alt\" doppelt oder den Namen der Maske"},
        {R"({"name":"F","response_form":""})", "response_form ist kein Name einer Maske"},
        {R"({"name":"F","default":"ja"})", "default ist nicht true oder false"},
        {R"({"name":"F","fields":{}})", "fields ist keine Liste"},
        {Field(R"(5)"), "Feld 1 ist kein Objekt"},
        {Field(R"({"name":"A"},{})"), "Feld 2: name fehlt"},
        {Field(R"({"name":"A"},{"name":""})"), "Feld 2: Der Name fehlt"},
        {Field(R"({"name":"$Form"})"), "Feld 1: Namen mit $ gehören Tavri"},
        {Field(R"({"name":"Status"},{"name":"status"})"), "Feld status steht zweimal da"},
        {Field(R"({"name":"A","type":1})"), "Feld A: type ist kein Text"},
        {Field(R"({"name":"A","label":false})"), "Feld A: label ist kein Text"},
        {Field(R"({"name":"A","show":null})"), "Feld A: show ist kein Text"},
        {Field(R"({"name":"A","type":"farbe"})"), "Feld A: unbekannter Typ farbe"},
        {Field(R"({"name":"A","show":"visible"})"), "Feld A: show ist hidden, read oder edit, nicht visible"},
        {Field(R"({"name":"A","multi":1})"), "Feld A: multi ist true oder false"},
        {Field(R"({"name":"Status","default":5})"), "Feld Status, default: 5 passt nicht zum Typ text"},
        {Field(R"({"name":"N","type":"number","default":"1"})"), "Feld N, default: \"1\" passt nicht zum Typ number"},
        {Field(R"({"name":"N","type":"number","default":[1,null]})"),
         "Feld N, default: null passt nicht zum Typ number"},
        {Field(R"({"name":"A","default":[["x"]]})"), "Feld A, default: [\"x\"] passt nicht zum Typ text"},
        {Field(R"({"name":"A","choices":[]})"), "Feld A: choices braucht values oder from_field"},
        {Field(R"({"name":"A","choices":{}})"), "Feld A: choices braucht values oder from_field"},
        {Field(R"({"name":"D","type":"date","choices":{"values":["24.12.2026"]}})"),
         "Feld D, choices: \"24.12.2026\" passt nicht zum Typ date"},
        {Field(R"({"name":"A","choices":{"from_field":""}})"), "Feld A: from_field ist kein Feldname"},
        {Field(R"({"name":"A","rules":{}})"), "Feld A: rules ist keine Liste"},
        {Field(R"({"name":"A","rules":[{"unique":{},"sequence":{}}]})"),
         "Feld A: eine Regel ist {\"sequence\": {...}} oder {\"unique\": {...}}"},
        {Field(R"({"name":"A","rules":[{"once":{}}]})"),
         "Feld A: eine Regel ist {\"sequence\": {...}} oder {\"unique\": {...}}"},
        {Field(R"({"name":"A","rules":["unique"]})"),
         "Feld A: eine Regel ist {\"sequence\": {...}} oder {\"unique\": {...}}"},
        {Field(R"({"name":"A","rules":[{"unique":true}]})"),
         "Feld A: unique braucht ein Objekt, per eine Liste von Feldnamen"},
        {Field(R"({"name":"A","rules":[{"unique":{"per":"Jahr"}}]})"),
         "Feld A: unique braucht ein Objekt, per eine Liste von Feldnamen"},
        {Field(R"({"name":"Jahr","rules":[{"unique":{"per":["jahr"]}}]})"),
         "Feld Jahr: per nennt Feldnamen außer dem Feld selbst"},
        {Field(R"({"name":"A","rules":[{"unique":{"per":[""]}}]})"),
         "Feld A: per nennt Feldnamen außer dem Feld selbst"},
        {Field(R"({"name":"A","rules":[{"sequence":{}}]})"), "Feld A: sequence nur für Typ number"},
    };
    for (const auto& [text, message] : cases) {
        KbForm form;
        // A marker to show that a refused definition leaves the caller's form as it was, so a form
        // in use survives a failed parse.
        form.name = "vorher";
        std::string error;
        EXPECT_FALSE(KbFormParse(text, form, error)) << text;
        EXPECT_EQ(error, message) << text;
        EXPECT_EQ(form.name, "vorher") << text;
    }
    KbForm form;
    std::string error;
    EXPECT_FALSE(KbFormParse("{", form, error));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // What follows is left open and appears on failure.
    EXPECT_EQ(error.rfind("kein gültiges JSON: ", 0), 0u) << error;
}

TEST(KbFormParse, MembersAndDefaults) {
    KbForm form;
    // Left over from earlier use. The successful parse below must empty it, so the form is
    // replaced as a whole, not merged with its old content.
    form.designId = "alt";
    std::string error = "unberührt";
    ASSERT_TRUE(KbFormParse(R"({"name":"Nur Name"})", form, error));
    // Success does not clear the message, so callers must go by the return value, not by whether
    // the error text is empty.
    EXPECT_EQ(error, "unberührt");
    EXPECT_EQ(form.version, 1);
    EXPECT_EQ(form.name, "Nur Name");
    EXPECT_TRUE(form.fields.empty());
    EXPECT_TRUE(form.window_title.empty());
    EXPECT_FALSE(form.isDefault);
    EXPECT_TRUE(form.alias.empty());
    EXPECT_TRUE(form.designId.empty());

    // Parses into the same form again. The unknown member "unbekannt" and the extra "x" in a rule
    // are accepted without a refusal.
    ASSERT_TRUE(KbFormParse(R"({
      "version": 1, "name": "Rechnung", "default": true, "alias": ["Beleg", "Quittung"],
      "response_form": "Mahnung", "window_title": "Nr. {Nummer}", "unbekannt": [1],
      "fields": [
        {"name": "Notiz"},
        {"name": "Nummer", "type": "number", "label": "", "show": "read", "multi": true,
         "default": 1, "choices": {"values": [1, 2.5], "from_field": "Alt"},
         "rules": [{"sequence": {"per": ["Jahr"]}}, {"unique": {}}, {"sequence": {"per": ["Kunde", "Jahr"], "x": 1}}]}
      ]})",
                            form, error))
        << error;
    EXPECT_TRUE(form.isDefault);
    EXPECT_EQ(form.alias, (std::vector<std::string>{"Beleg", "Quittung"}));
    EXPECT_EQ(form.response_form, "Mahnung");
    ASSERT_EQ(form.fields.size(), 2u);
    const KbFormField& notiz = form.fields[0];
    // Notiz gives only its name, so this shows the fallbacks: type text, the name as label, and
    // hidden.
    EXPECT_EQ(notiz.type, "text");
    EXPECT_EQ(notiz.label, "Notiz");
    EXPECT_EQ(notiz.show, "hidden");
    const KbFormField& n = form.fields[1];
    // An empty label counts as a missing one and falls back to the name.
    EXPECT_EQ(n.label, "Nummer");
    EXPECT_EQ(n.show, "read");
    EXPECT_TRUE(n.multi);
    // A single default is stored as a list of one, so code using it need not tell the two
    // spellings apart.
    EXPECT_EQ(n.defaults, (std::vector<json>{1}));
    EXPECT_EQ(n.choices, (std::vector<json>{1, 2.5}));
    EXPECT_EQ(n.from_field, "Alt");
    EXPECT_TRUE(n.sequence);
    EXPECT_EQ(n.sequence_per, (std::vector<std::string>{"Kunde", "Jahr"}));  // the later rule wins
    // The unique rule stands between two sequence rules and still applies: a repeated kind of rule
    // replaces only its own kind.
    EXPECT_TRUE(n.unique);
    EXPECT_TRUE(n.unique_per.empty());

    // Two defaults are accepted although the field does not set multi, so the parser does not
    // limit their number.
    ASSERT_TRUE(KbFormParse(Field(R"({"name":"N","type":"number","default":[1,2]})"), form, error)) << error;
    EXPECT_EQ(form.fields.at(0).defaults, (std::vector<json>{1, 2}));
}

TEST(KbFormTemplate, ExactTextThatParses) {
    // The outer members come in a fixed, readable order, while those inside a field are
    // alphabetical, as nlohmann's default objects dump them. Quote, backslash and newline in the
    // name must be escaped, but ä stays as its two UTF-8 bytes. Since the comparison is to the
    // byte, a change in indentation or the final newline fails too.
    const std::string expected =
        "{\n"
        "  \"version\": 1,\n"
        "  \"name\": \"Sa\\\"ch\\\\e \xC3\xA4\\n\",\n"
        "  \"fields\": [\n"
        "    {\"choices\":{\"values\":[\"offen\",\"erledigt\"]},\"default\":\"offen\",\"name\":\"Status\",\"show\":\"edit\",\"type\":\"text\"},\n"
        "    {\"name\":\"F\xC3\xA4llig\",\"show\":\"edit\",\"type\":\"date\"}\n"
        "  ],\n"
        "  \"window_title\": \"{$Title}\"\n"
        "}\n";
    const std::string text = KbFormTemplate("Sa\"ch\\e ä\n");
    EXPECT_EQ(text, expected);
    KbForm form;
    std::string error;
    // The round trip proves that the parser accepts the template and that the escaping gives back
    // the same name, newline included.
    ASSERT_TRUE(KbFormParse(text, form, error)) << error;
    EXPECT_EQ(form.name, "Sa\"ch\\e ä\n");
    ASSERT_EQ(form.fields.size(), 2u);
    EXPECT_EQ(form.fields[0].defaults, (std::vector<json>{"offen"}));
    EXPECT_EQ(form.fields[1].type, "date");
    EXPECT_EQ(form.window_title, "{$Title}");
}

TEST(KbForm, NamesTitlesAndDefaults) {
    KbForm form;
    std::string error;
    ASSERT_TRUE(KbFormParse(
        R"({"name":"Ticket","alias":["Störung"],"window_title":"Nr. {Nummer} – {$TITLE} {Fehlt}{Leer}|{offen",
      "fields":[{"name":"Status","default":"offen"},{"name":"Leer","default":["x"]},{"name":"Ohne"}]})",
        form, error))
        << error;
    // The form's own name comes first, then the aliases.
    EXPECT_EQ(KbFormNames(form), (std::vector<std::string>{"Ticket", "Störung"}));
    EXPECT_TRUE(KbFormNamed(form, "TICKET"));
    EXPECT_TRUE(KbFormNamed(form, "störung"));
    // Case is ignored for ASCII letters only, so a capital Ö in the middle no longer matches the
    // alias.
    EXPECT_FALSE(KbFormNamed(form, "StÖrung"));

    KbdDocument doc;
    // Written in lower case to show that the placeholder {Nummer} finds a field whatever its case.
    doc.fields.push_back({"nummer", "number", {3, 4}, nullptr});
    doc.fields.push_back({"Leer", "text", {}, nullptr});
    // The two numbers are joined with "; ", and $TITLE takes the title passed in. Fehlt does not
    // exist and Leer has no values, so both vanish, leaving the blank before the bar. "{offen" has
    // no closing brace and stays as typed.
    EXPECT_EQ(KbFormWindowTitle(form, doc, "Test"), "Nr. 3; 4 – Test |{offen");
    KbForm untitled;
    EXPECT_EQ(KbFormWindowTitle(untitled, doc, "Test"), "");

    // An old form name under another spelling. Applying the defaults must replace "Alt" with
    // "Ticket": $Form is overwritten even when present, whereas a field such as Leer keeps what it
    // has.
    KbdSetField(doc, "$form", "text", {json("Alt")});
    KbFormApplyDefaults(form, doc);
    const KbdField* f = KbdFindField(doc, "$Form");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->values, (std::vector<json>{"Ticket"}));
    // Status was not in the document, so it is added with its default.
    ASSERT_NE(KbdFindField(doc, "Status"), nullptr);
    EXPECT_EQ(KbdFindField(doc, "Status")->values, (std::vector<json>{"offen"}));
    EXPECT_TRUE(KbdFindField(doc, "Leer")->values.empty());  // present without values: left alone
    EXPECT_EQ(KbdFindField(doc, "Ohne"), nullptr);           // no defaults: not added

    EXPECT_FALSE(KbIsDesign(doc));
    // Set without values on purpose: the field's presence alone makes the document a design.
    KbdSetField(doc, "$DESIGN", "text", {});
    EXPECT_TRUE(KbIsDesign(doc));
}

}  // namespace
