// View definitions (every refusal, defaults, the condition grammar, the
// template to the byte) and view evaluation (selection and comparison).
#include "kbd/view.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A valid columns member without the braces around it, so that a case built with it breaks only
// the rule it is about.
const std::string kColumns = R"("columns":[{"field":"$Title"}])";

// Wraps a condition in a definition that is otherwise valid, so any refusal comes from the select
// part.
std::string WithSelect(const std::string& select) { return R"({"name":"V","select":)" + select + "," + kColumns + "}"; }

TEST(KbViewParse, RefusesWithTheMessageOfTheFirstBrokenRule) {
    // Versions must be JSON integers, so 1.0 is refused although its value is 1. Columns are
    // counted from 1 in the messages: the third entry without a field gives "Spalte 3". Widths run
    // from 24 to 2000 inclusive, hence 23 and 2001. In the last case the check passes the valid
    // "exists" and goes down through any, all and not before it finds field B without an operator.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "die Definition ist kein JSON-Objekt"},
        {R"({"version":1.0,"name":"V",)" + kColumns + "}", "version ist keine ganze Zahl ab 1"},
        {R"({"version":0,"name":"V",)" + kColumns + "}", "version ist keine ganze Zahl ab 1"},
        {R"({"version":2,"name":"V",)" + kColumns + "}", "Ansicht aus einer neueren Tavri-Version (version 2)"},
        {R"({"name":"",)" + kColumns + "}", "name fehlt"},
        {R"({"name":["V"],)" + kColumns + "}", "name fehlt"},
        {R"({"name":"V"})", "columns fehlt (eine Liste mit mindestens einer Spalte)"},
        {R"({"name":"V","columns":[]})", "columns fehlt (eine Liste mit mindestens einer Spalte)"},
        {R"({"name":"V","columns":{}})", "columns fehlt (eine Liste mit mindestens einer Spalte)"},
        {R"({"name":"V","form":"",)" + kColumns + "}", "form ist kein Name einer Maske"},
        {R"({"name":"V","responses":1,)" + kColumns + "}", "responses ist nicht true oder false"},
        {R"({"name":"V","categorize":["Status",""],)" + kColumns + "}", "categorize nennt Feldnamen"},
        {R"({"name":"V","categorize":5,)" + kColumns + "}", "categorize nennt Feldnamen"},
        {R"({"name":"V","columns":[{"field":"$Title"},{"field":"A"},{"title":"x"}]})", "Spalte 3: field fehlt"},
        {R"({"name":"V","columns":["A"]})", "Spalte 1: field fehlt"},
        {R"({"name":"V","columns":[{"field":""}]})", "Spalte 1: field fehlt"},
        {R"({"name":"V","columns":[{"field":"A","title":1}]})", "Spalte 1: title ist kein Text"},
        {R"({"name":"V","columns":[{"field":"A","width":23}]})", "Spalte 1: width ist eine ganze Zahl von 24 bis 2000"},
        {R"({"name":"V","columns":[{"field":"A","width":2001}]})",
         "Spalte 1: width ist eine ganze Zahl von 24 bis 2000"},
        {R"({"name":"V","columns":[{"field":"A","width":100.5}]})",
         "Spalte 1: width ist eine ganze Zahl von 24 bis 2000"},
        {R"({"name":"V","columns":[{"field":"A","width":-100}]})",
         "Spalte 1: width ist eine ganze Zahl von 24 bis 2000"},
        {R"({"name":"V","columns":[{"field":"A","sort":"Ascending"}]})",
         "Spalte 1: sort ist ascending oder descending"},
        {R"({"name":"V","columns":[{"field":"A","sort":"ascending"},{"field":"B","sort":"ascending"}]})",
         "nur eine Spalte kann sort haben"},
        {WithSelect(R"({"all":[],"x":1})"), "select: all ist eine Liste von Bedingungen und steht allein"},
        {WithSelect(R"({"any":{}})"), "select: any ist eine Liste von Bedingungen und steht allein"},
        {WithSelect(R"({"not":"A"})"), "select: eine Bedingung ist ein Objekt"},
        {WithSelect(R"({"not":{"field":"A","exists":true},"field":"B"})"), "select: not steht allein"},
        {WithSelect(R"({"field":"A"})"), "select: Feld A ohne eq, ne, lt, gt, contains, exists oder missing"},
        {WithSelect(R"({"field":"A","eq":null})"), "select: eq braucht Text, Zahl oder true/false"},
        {WithSelect(R"({"field":"A","contains":[1]})"), "select: contains braucht Text, Zahl oder true/false"},
        {WithSelect(R"({"field":"","eq":"x"})"), "select: Bedingung ohne field (oder all/any/not)"},
        {WithSelect(R"({"eq":"x"})"), "select: Bedingung ohne field (oder all/any/not)"},
        {WithSelect(R"([])"), "select: eine Bedingung ist ein Objekt"},
        {WithSelect(R"({"any":[{"field":"A","exists":1},{"all":[{"not":{"field":"B"}}]}]})"),
         "select: Feld B ohne eq, ne, lt, gt, contains, exists oder missing"},
    };
    for (const auto& [text, message] : cases) {
        KbView view;
        // Marks in the view that must still be there after the refusal: parsing may not hand over
        // a half-filled result.
        view.name = "vorher";
        view.designId = "d";
        std::string error;
        EXPECT_FALSE(KbViewParse(text, view, error)) << text;
        EXPECT_EQ(error, message) << text;
        EXPECT_EQ(view.name, "vorher") << text;
        EXPECT_EQ(view.designId, "d") << text;
    }
    KbView view;
    std::string error;
    EXPECT_FALSE(KbViewParse("", view, error));
    // Only the start is compared, since the rest of the message depends on where and how the JSON
    // text broke.
    EXPECT_EQ(error.rfind("kein gültiges JSON: ", 0), 0u) << error;
}

// A successful parse replaces the whole view. The old designId and hasSelect are set beforehand to
// show that members the text does not mention go back to their defaults.
TEST(KbViewParse, ColumnsCategoriesAndDefaults) {
    KbView view;
    view.designId = "alt";
    view.hasSelect = true;
    std::string error = "unberührt";
    // One text for categorize becomes a list of one, the unknown member "extra" is ignored, and a
    // single space is enough for a name. The widths 24 and 2000 are the two ends of the allowed
    // range.
    ASSERT_TRUE(KbViewParse(R"({"name":" ","categorize":"Status","form":"Ticket","responses":true,"extra":1,
      "columns":[{"field":"$Title"},{"field":"$Form","width":24},{"field":"Fällig","title":"","width":2000},
                 {"field":"$CHANGED","sort":"descending"},{"field":"$size"},{"field":"$created"},{"field":"$tags"},{"field":"$Author"}]})",
                            view, error));
    // The error text is written on failure only, so callers have to go by the return value.
    EXPECT_EQ(error, "unberührt");
    EXPECT_EQ(view.version, 1);
    EXPECT_EQ(view.name, " ");
    EXPECT_FALSE(view.hasSelect);
    EXPECT_TRUE(view.designId.empty());
    EXPECT_EQ(view.categorize, (std::vector<std::string>{"Status"}));
    EXPECT_EQ(view.form, "Ticket");
    EXPECT_TRUE(view.responses);
    // Fields that start with $ get a German title when none is given, found without regard to case
    // ($CHANGED gives "Geändert"). A title given as empty text is a choice and stays empty.
    std::vector<std::string> titles;
    for (const KbViewColumn& c : view.columns) titles.push_back(c.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Titel", "Form", "", "Geändert", "Größe", "Erstellt", "Tags", "Autor"}));
    // 150 is the width of a column that names none.
    EXPECT_EQ(view.columns[0].width, 150);
    EXPECT_EQ(view.columns[1].width, 24);
    EXPECT_EQ(view.columns[2].width, 2000);
    EXPECT_EQ(view.columns[3].sort, "descending");
    EXPECT_EQ(view.columns[0].sort, "");
}

TEST(KbViewParse, ConditionTrees) {
    struct Case {
        std::string select;
        std::string shape;  // op(field=value)[children...]
    };
    // Writes a condition tree as one line, so that a case can compare operators, fields, values
    // and nesting at once. It is a std::function because the lambda calls itself for the children.
    // For exists and missing it leaves the value out, as they only ask about the field.
    std::function<std::string(const KbViewCondition&)> shape = [&](const KbViewCondition& c) {
        std::string s = c.op;
        if (!c.field.empty()) s += "(" + c.field + (c.op == "exists" || c.op == "missing" ? "" : "=" + c.value) + ")";
        if (!c.children.empty()) {
            s += "[";
            for (size_t i = 0; i < c.children.size(); ++i) s += (i ? "," : "") + shape(c.children[i]);
            s += "]";
        }
        return s;
    };
    // If a condition has several operators, one wins by a fixed order and not by the order in the
    // text: eq before ne, contains before missing, exists before missing. What stands after exists
    // or missing is not looked at, so "exists": false still means exists. Values become texts:
    // true is "ja", false is "nein", and 1e20 becomes "1e+20".
    const std::vector<Case> cases = {
        {R"({"all":[]})", "all"},
        {R"({"not":{"field":"A","exists":false}})", "not[exists(A)]"},
        {R"({"field":"A","ne":4,"eq":3})", "eq(A=3)"},
        {R"({"field":"A","gt":2.5})", "gt(A=2.5)"},
        {R"({"field":"A","eq":false})", "eq(A=nein)"},
        {R"({"field":"A","lt":true})", "lt(A=ja)"},
        {R"({"field":"A","contains":"Ä","missing":1})", "contains(A=Ä)"},
        {R"({"field":"A","missing":null,"exists":1})", "exists(A)"},
        {R"({"field":"A","eq":1e20})", "eq(A=1e+20)"},
        {R"({"any":[{"field":"A","eq":"x"},{"all":[{"field":"B","missing":0}]}]})", "any[eq(A=x),all[missing(B)]]"},
    };
    for (const Case& c : cases) {
        KbView view;
        std::string error;
        ASSERT_TRUE(KbViewParse(WithSelect(c.select), view, error)) << c.select << ": " << error;
        EXPECT_TRUE(view.hasSelect);
        EXPECT_EQ(shape(view.select), c.shape) << c.select;
    }
}

// The members stand in an order meant for people to read and edit, not sorted by name. Quotes in
// the view name are escaped so that the result stays valid JSON, while ü is kept as its UTF-8
// bytes.
TEST(KbViewTemplate, ExactTextThatParses) {
    const std::string expected =
        "{\n"
        "  \"version\": 1,\n"
        "  \"name\": \"Offene \\\"Tickets\\\" \xC3\xBC\",\n"
        "  \"select\": {\"all\": [{\"field\": \"$Form\", \"eq\": \"Ticket\"}, {\"field\": \"Status\", \"ne\": \"erledigt\"}]},\n"
        "  \"categorize\": [\"Status\"],\n"
        "  \"columns\": [\n"
        "    {\"field\": \"$Title\", \"title\": \"Titel\", \"width\": 300, \"sort\": \"ascending\"},\n"
        "    {\"field\": \"F\xC3\xA4llig\", \"width\": 100},\n"
        "    {\"field\": \"$Changed\", \"title\": \"Ge\xC3\xA4ndert\", \"width\": 160}\n"
        "  ]\n"
        "}\n";
    const std::string text = KbViewTemplate("Offene \"Tickets\" ü");
    EXPECT_EQ(text, expected);
    // Reading the template back shows that the escaped name survives and that the template obeys
    // the parser's own rules.
    KbView view;
    std::string error;
    ASSERT_TRUE(KbViewParse(text, view, error)) << error;
    EXPECT_EQ(view.name, "Offene \"Tickets\" ü");
    ASSERT_EQ(view.columns.size(), 3u);
    // A column without a title is headed by its field name unless the field is one of the $
    // fields.
    EXPECT_EQ(view.columns[1].title, "Fällig");
}

// Two texts compare as numbers only if both are numbers to their end; otherwise they compare as
// texts with ASCII case ignored. So "9" comes before "10", but "10 kg" comes before "9 kg" because
// '1' is below '9'. Leading blanks are allowed in a number and trailing ones are not: " 5" equals
// "5", while "5 " is a longer text.
TEST(KbViewCompare, NumbersThenKeys) {
    struct Case {
        std::string a, b;
        int result;
    };
    // Some results worth tracing: 1e3 is 1000 and above 999, and 0x10 is 16 and above 15. Empty
    // text is no number and sorts before "0". Ä and ä differ because only ASCII letters are
    // folded, and their bytes C3 84 and C3 A4 decide. The byte FF sorts after "a", so bytes count
    // as unsigned.
    const std::vector<Case> cases = {
        {"9", "10", -1},
        {"10 kg", "9 kg", -1},
        {"abc", "ABC", 0},
        {"", "", 0},
        {"", "0", -1},
        {"0", "", 1},
        {"10", "a", -1},
        {"5.0", "5", 0},
        {" 5", "5", 0},
        {"5 ", "5", 1},
        {"1e3", "999", 1},
        {"0x10", "15", 1},
        {"nan", "nan", 0},
        {"nan", "1", 0},
        {"inf", "1e308", 1},
        {"-2", "-10", 1},
        {"Ä", "ä", -1},
        {"ab", "abc", -1},
        {"b", "abc", 1},
        {"\xff", "a", 1},
        {"1a", "10", 1},
        // Every start the C library reads a number from.
        {"\t7", "10", -1},
        {"+7", "10", -1},
        {".5", "1", -1},
        {"INF", "1e308", 1},
        {"NaN", "nan", 0},
        {"Infinity", "1", 1},
        {"e5", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KbViewCompare(c.a, c.b), c.result) << "'" << c.a << "' vs '" << c.b << "'";
        // Swapping the sides must flip the sign, which sorting in either direction relies on.
        EXPECT_EQ(KbViewCompare(c.b, c.a), -c.result) << "'" << c.b << "' vs '" << c.a << "'";
        // Keys read once compare as the texts do.
        EXPECT_EQ(KbViewCompare(KbViewKeyOf(c.a), KbViewKeyOf(c.b)), c.result)
            << "keys '" << c.a << "' vs '" << c.b << "'";
    }
}

// A field can hold several texts, and for eq, lt, gt and contains one fitting text is enough. ne
// is the opposite of eq: it holds when no text is equal, so also for a field that is absent or has
// no texts.
TEST(KbViewSelects, ConditionsOverFieldTexts) {
    // Keys are field names with ASCII letters in lower case, and each maps to a type and its
    // texts. "Ä" stays a capital, since only ASCII is folded.
    const KbFieldTextMap doc = {
        {"status", {"text", {"offen"}}}, {"zahl", {"number", {"3", "30"}}}, {"fünf", {"number", {"5.0"}}},
        {"leer", {"text", {}}},          {"mehr", {"text", {"a", "x"}}},    {"aktiv", {"bool", {"ja"}}},
        {"Ä", {"text", {"groß"}}},
    };
    auto node = [](std::string op, std::string field, std::string value) {
        KbViewCondition c;
        c.op = std::move(op);
        c.field = std::move(field);
        c.value = std::move(value);
        return c;
    };
    // Groups carry children and no field, while the conditions made by node carry a field and no
    // children.
    auto group = [](std::string op, std::vector<KbViewCondition> children) {
        KbViewCondition c;
        c.op = std::move(op);
        c.children = std::move(children);
        return c;
    };
    struct Case {
        const char* what;
        KbViewCondition c;
        bool holds;
    };
    // The field zahl holds 3 and 30, so "lt 10" and "gt 10" both hold, each through another value,
    // but "gt 30" finds none. 5.0 equals "5" as a number. An empty all holds and an empty any does
    // not. Contains with empty text needs at least one text to look in, so it fails on an absent
    // field. An unknown or empty operator selects nothing.
    const std::vector<Case> cases = {
        {"empty all", group("all", {}), true},
        {"empty any", group("any", {}), false},
        {"not over empty any", group("not", {group("any", {})}), true},
        {"eq case-insensitive", node("eq", "STATUS", "Offen"), true},
        {"eq numeric", node("eq", "Fünf", "5"), true},
        {"contains", node("contains", "status", "FEN"), true},
        {"contains empty value", node("contains", "status", ""), true},
        {"contains on missing field", node("contains", "nichts", ""), false},
        {"lt and gt on several values", group("all", {node("lt", "zahl", "10"), node("gt", "zahl", "10")}), true},
        {"lt numeric", node("lt", "zahl", "4"), true},
        {"gt needs a greater value", node("gt", "zahl", "30"), false},
        {"ne on missing field", node("ne", "nichts", "x"), true},
        {"ne on field without texts", node("ne", "leer", "x"), true},
        {"ne when one value equals", node("ne", "mehr", "X"), false},
        {"exists without texts", node("exists", "leer", ""), false},
        {"exists", node("exists", "mehr", ""), true},
        {"missing without texts", node("missing", "leer", ""), true},
        {"missing absent", node("missing", "nichts", ""), true},
        {"missing present", node("missing", "status", ""), false},
        {"eq on missing field", node("eq", "nichts", ""), false},
        {"bool as ja", node("eq", "aktiv", "ja"), true},
        {"non-ASCII name is exact", node("exists", "ä", ""), false},
        {"non-ASCII name", node("exists", "Ä", ""), true},
        {"unknown op", node("like", "status", "offen"), false},
        {"empty op", KbViewCondition{}, false},
        {"any stops at a match", group("any", {node("eq", "status", "zu"), node("eq", "status", "offen")}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(KbViewSelects(c.c, doc), c.holds) << c.what;

    // The 9 is below 10 as a number. "1a" is not a number, so it is compared with "10" as text,
    // where 'a' is above '0'.
    const KbFieldTextMap lt = {{"x", {"text", {"9"}}}, {"y", {"text", {"1a"}}}};
    EXPECT_TRUE(KbViewSelects(node("lt", "x", "10"), lt));
    EXPECT_FALSE(KbViewSelects(node("lt", "y", "10"), lt));
    EXPECT_TRUE(KbViewSelects(node("eq", "x", " 9"), lt));

    // A view without a select takes every document, even one with no fields.
    KbView all;
    EXPECT_TRUE(KbViewSelects(all, KbFieldTextMap{}));
    KbView some;
    std::string error;
    // The same rules through the parser: the capital S of "Status" still finds the key "status",
    // and a document without that field passes ne.
    ASSERT_TRUE(KbViewParse(WithSelect(R"({"field":"Status","ne":"offen"})"), some, error)) << error;
    EXPECT_FALSE(KbViewSelects(some, doc));
    EXPECT_TRUE(KbViewSelects(some, KbFieldTextMap{}));
    // The result points into the map itself and is not a copy, so it is valid only as long as the
    // map's entry. An unknown name gives null; "zahlen" shows that a name which merely starts like
    // a key does not count.
    EXPECT_EQ(KbViewField(doc, "ZAHL"), &doc.at("zahl"));
    EXPECT_EQ(KbViewField(doc, "zahlen"), nullptr);
}

}  // namespace
