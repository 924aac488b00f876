// Field values of every type parsed from typed input, checked and shown as
// text; field names checked, found and set. Times are read in the zone
// Europe/Berlin, numbers in the "C" locale whatever the process locale is.
#include "kbd/fields.h"
#include "kbd/media.h"
#include "kbd/view.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

using nlohmann::json;

namespace {

// Feeds typed strings and JSON values to the field functions and compares what comes back with
// written-out results, mostly from tables. Parsing is judged by the JSON text of the value or by
// the German refusal, and a second table sets validity and display text side by side. The
// remaining tests cover the rules for names, finding and placing fields in a document, and number
// handling under a comma locale. The fixture fixes the time zone before each test, because the
// expected UTC instants depend on it.
class KbdFields : public ::testing::Test {
protected:
    void SetUp() override {
        // The final argument 1 overwrites a TZ already set in the environment. tzset makes the C
        // library take up the change; with another zone, 18:30 in December would not come out as
        // 17:30Z.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

// An empty value marks a case that must be refused. That cannot collide with a success, since even
// an empty JSON string dumps as two quote characters.
struct InputCase {
    std::string type;
    std::string input;
    std::string value;    // the value's JSON text on success
    std::string message;  // the message on failure (value empty)
};

TEST_F(KbdFields, ParseFieldValue) {
    // Lower-case form of the UUID. The names case types it in capitals and expects this spelling
    // back, so parsing normalises case.
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Some results are less obvious. A comma is a decimal sign, so "1,000" is 1.0, not a thousand.
    // An integer past the signed 64-bit range is refused instead of turning into a float. German
    // dates are rearranged before the check, which is why 31.13.2026 is reported as 2026-13-31. A
    // day beyond the month's end is kept in a date but rolls over in a datetime: 31 February 2026
    // becomes 3 March, and 10:00 winter time becomes 09:00Z. In July the offset is two hours, so
    // 12:00 gives 10:00Z.
    const std::vector<InputCase> cases = {
        // text: as typed, blanks kept, 64 KiB at most
        {"text", "  a b  ", R"("  a b  ")", ""},
        {"text", std::string(65536, 'x'), "\"" + std::string(65536, 'x') + "\"", ""},
        {"text", std::string(65537, 'x'), "", "Text zu lang (höchstens 64 KiB)"},
        // number
        {"number", "7", "7", ""},
        {"number", " 12 \t", "12", ""},
        {"number", "-9223372036854775808", "-9223372036854775808", ""},
        {"number", "9223372036854775807", "9223372036854775807", ""},
        {"number", "9223372036854775808", "", "keine Zahl: 9223372036854775808"},
        {"number", "+5", "5", ""},
        {"number", "7.0", "7.0", ""},
        {"number", "1,5", "1.5", ""},
        {"number", "1,000", "1.0", ""},
        {"number", "1e3", "1000.0", ""},
        {"number", "-2.5E-1", "-0.25", ""},
        {"number", "1e999", "", "keine Zahl: 1e999"},
        {"number", "1e-999", "", "keine Zahl: 1e-999"},
        {"number", "0x10", "", "keine Zahl: 0x10"},
        {"number", "0x1e", "", "keine Zahl: 0x1e"},
        {"number", "nan", "", "keine Zahl: nan"},
        {"number", "inf", "", "keine Zahl: inf"},
        {"number", "1 000", "", "keine Zahl: 1 000"},
        {"number", "", "", "keine Zahl: "},
        {"number", "-", "", "keine Zahl: -"},
        {"number", "1.5x", "", "keine Zahl: 1.5x"},
        {"number", "+-1.5", "", "keine Zahl: +-1.5"},
        // date
        {"date", "24.12.2026", R"("2026-12-24")", ""},
        {"date", "1.2.2026", R"("2026-02-01")", ""},
        {"date", " 2026-02-30 ", R"("2026-02-30")", ""},
        {"date", "24.12.99", "", "Datum wie 2026-12-24 oder 24.12.2026 erwartet: 24.12.99"},
        {"date", "31.13.2026", "", "Datum wie 2026-12-24 oder 24.12.2026 erwartet: 2026-13-31"},
        {"date", "24.12.2026x", "", "Datum wie 2026-12-24 oder 24.12.2026 erwartet: 24.12.2026x"},
        {"date", "2026-00-10", "", "Datum wie 2026-12-24 oder 24.12.2026 erwartet: 2026-00-10"},
        {"date", "2026-1-10", "", "Datum wie 2026-12-24 oder 24.12.2026 erwartet: 2026-1-10"},
        // datetime, local time Europe/Berlin
        {"datetime", "2026-12-24 18:30", R"("2026-12-24T17:30:00.000Z")", ""},
        {"datetime", "2026-12-24 18:30:15", R"("2026-12-24T17:30:15.000Z")", ""},
        {"datetime", "2026-07-01   12:00", R"("2026-07-01T10:00:00.000Z")", ""},
        {"datetime", "2026-02-31 10:00", R"("2026-03-03T09:00:00.000Z")", ""},
        {"datetime", "2026-01-01 00:30", R"("2025-12-31T23:30:00.000Z")", ""},
        {"datetime", "2026-12-24 18:30Uhr", R"("2026-12-24T17:30:00.000Z")", ""},
        {"datetime", "2026-12-24T17:30:00.000Z", R"("2026-12-24T17:30:00.000Z")", ""},
        {"datetime", "2026-12-24T18:30", "", "Zeitpunkt wie 2026-12-24 18:30 (Ortszeit) erwartet: 2026-12-24T18:30"},
        {"datetime", "2026-12-24", "", "Zeitpunkt wie 2026-12-24 18:30 (Ortszeit) erwartet: 2026-12-24"},
        {"datetime", "2026-12-24 18:30:15x", "",
         "Zeitpunkt wie 2026-12-24 18:30 (Ortszeit) erwartet: 2026-12-24 18:30:15x"},
        {"datetime", "2026-12-24 24:00", "", "ungültiger Zeitpunkt: 2026-12-24 24:00"},
        {"datetime", "2026-13-01 10:00", "", "ungültiger Zeitpunkt: 2026-13-01 10:00"},
        {"datetime", "2026-12-24 10:60", "", "ungültiger Zeitpunkt: 2026-12-24 10:60"},
        {"datetime", "99999-01-01 10:00", "", "ungültiger Wert: 99999-01-01 10:00"},
        // bool
        {"bool", "JA", "true", ""},
        {"bool", "True", "true", ""},
        {"bool", "1", "true", ""},
        {"bool", " nein ", "false", ""},
        {"bool", "FALSE", "false", ""},
        {"bool", "0", "false", ""},
        {"bool", "yes", "", "ja oder nein erwartet: yes"},
        // names
        {"names", "0F8FAD5B-D9CB-469F-A165-70867728950E", "\"" + uuid + "\"", ""},
        {"names", "Anna", "", "UUID oder Name einer bekannten ID erwartet: Anna"},
        // unknown type
        {"farbe", "rot", "", "unbekannter Typ: farbe"},
    };
    for (const InputCase& c : cases) {
        json value = "vorher";
        std::string error;
        bool ok = KbdParseFieldValue(c.type, c.input, value, error);
        // Cut to 40 characters so that a failure in the 64 KiB cases does not flood the output.
        std::string what = c.type + " '" + c.input.substr(0, 40) + "'";
        if (c.value.empty()) {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(error, c.message) << what;
        } else {
            EXPECT_TRUE(ok) << what << ": " << error;
            // Comparing dumped text keeps integers and floats apart: "7" and "7.0" differ here,
            // while nlohmann's own == treats 7 and 7.0 as equal.
            EXPECT_EQ(value.dump(), c.value) << what;
        }
    }
    // Starting from 1 proves that the null comes from the call: a refused type clears the caller's
    // old value.
    json value = 1;
    std::string error;
    EXPECT_FALSE(KbdParseFieldValue("farbe", "x", value, error));
    EXPECT_TRUE(value.is_null());
}

// Validity and text are checked independently, so a value that does not fit its type still has a
// text: the number 5 in a text field is invalid but shows as "5", and infinity shows as "inf".
TEST_F(KbdFields, ValueValidAndValueText) {
    struct Case {
        std::string type;
        json value;
        bool valid;
        std::string text;
    };
    // Dates and times are checked by shape, hardly by calendar. 2026-02-31 passes while day 32
    // does not, and a datetime of 99:99:99.999 passes while one without milliseconds fails. Stored
    // names must already be lower-case, although parsing accepts capitals. Whole floats lose their
    // fraction, so 7.0 shows as "7" where its JSON text is "7.0". An unknown type accepts even
    // null and shows the JSON text, though parsing input for that type is refused.
    const std::vector<Case> cases = {
        {"text", "a", true, "a"},
        {"text", 5, false, "5"},
        {"text", std::string(65537, 'y'), false, std::string(65537, 'y')},
        {"number", 42, true, "42"},
        {"number", -3, true, "-3"},
        {"number", json(18446744073709551615ull), true, "18446744073709551615"},
        {"number", 1.5, true, "1.5"},
        {"number", 7.0, true, "7"},
        {"number", 100000.0, true, "100000"},
        {"number", 1e20, true, "1e+20"},
        {"number", 0.1, true, "0.1"},
        {"number", std::numeric_limits<double>::infinity(), false, "inf"},
        {"number", "5", false, "5"},
        {"datetime", "2026-12-24T17:30:00.000Z", true, "2026-12-24T17:30:00.000Z"},
        {"datetime", "2026-13-99T99:99:99.999Z", true, "2026-13-99T99:99:99.999Z"},
        {"datetime", "2026-12-24T17:30:00Z", false, "2026-12-24T17:30:00Z"},
        {"date", "2026-02-31", true, "2026-02-31"},
        {"date", "2026-12-32", false, "2026-12-32"},
        {"date", "0000-01-01", true, "0000-01-01"},
        {"bool", true, true, "ja"},
        {"bool", false, true, "nein"},
        {"bool", "ja", false, "ja"},
        {"names", "0f8fad5b-d9cb-469f-a165-70867728950e", true, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"names", "0F8FAD5B-D9CB-469F-A165-70867728950E", false, "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"names", "0f8fad5b_d9cb-469f-a165-70867728950e", false, "0f8fad5b_d9cb-469f-a165-70867728950e"},
        {"farbe", json::object({{"r", "ä"}}), true, R"({"r":"ä"})"},
        {"farbe", nullptr, true, "null"},
        {"farbe", json::array({1, 2}), true, "[1,2]"},
    };
    for (const Case& c : cases) {
        // In the label infinity appears as null, because nlohmann dumps non-finite numbers that
        // way.
        EXPECT_EQ(KbdFieldValueValid(c.type, c.value), c.valid) << c.type << " " << c.value.dump();
        EXPECT_EQ(KbdFieldValueText(c.type, c.value), c.text) << c.type << " " << c.value.dump();
    }
}

TEST_F(KbdFields, NameRules) {
    // The limit of 256 counts characters, not bytes. Tab, line feed and carriage return share one
    // message. A $ is refused in first place only, so "a$" inside a name passes, as do blanks at
    // either end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Der Name fehlt"},
        {"$Form", "Namen mit $ gehören Tavri"},
        {"a\tb", "Der Name darf keinen Zeilenumbruch enthalten"},
        {"a\nb", "Der Name darf keinen Zeilenumbruch enthalten"},
        {"a\rb", "Der Name darf keinen Zeilenumbruch enthalten"},
        {std::string(257, 'x'), "Der Name ist länger als 256 Zeichen"},
        {[] {
             std::string s;
             for (int i = 0; i < 257; ++i) s += "é";
             return s;
         }(),
         "Der Name ist länger als 256 Zeichen"},
        {[] {
             // 256 times a two-byte character makes 512 bytes and must still pass; the case before
             // it has one more and fails.
             std::string s;
             for (int i = 0; i < 256; ++i) s += "é";
             return s;
         }(),
         ""},
        {" Fällig a$ ", ""},
    };
    for (const auto& [name, message] : cases) {
        // Prefilled so the check below can tell that an accepted name leaves the message
        // untouched.
        std::string error = "unberührt";
        bool ok = KbdValidFieldName(name, error);
        EXPECT_EQ(ok, message.empty()) << name;
        EXPECT_EQ(error, message.empty() ? "unberührt" : message) << name;
    }
    // Only ASCII letters are lowered: STATUS becomes status, but Ä keeps its case. Names differing
    // only in the case of an umlaut therefore have different keys.
    EXPECT_EQ(KbdFieldKey("STATUS-Ä_Z"), "status-Ä_z");
}

TEST_F(KbdFields, FindAndSetKeepPlaceAndOrder) {
    KbdDocument doc;
    doc.fields.push_back({"Beta", "text", {"b"}, json::object({{"keep", 1}})});
    doc.fields.push_back({"Status", "text", {"offen"}, nullptr});

    // Lookup ignores case but compares whole names, so "Stat" does not find Status. ASSERT rather
    // than EXPECT, because the next line dereferences the result.
    ASSERT_NE(KbdFindField(doc, "STATUS"), nullptr);
    EXPECT_EQ(KbdFindField(doc, "STATUS")->name, "Status");
    EXPECT_EQ(KbdFindField(doc, "Stat"), nullptr);

    // Replacing renames in place and keeps the extra members.
    KbdSetField(doc, "BETA", "number", {json(2)});
    // Still two fields, so BETA replaced Beta instead of being added. Stopping here on failure
    // also protects the indexing below.
    ASSERT_EQ(doc.fields.size(), 2u);
    EXPECT_EQ(doc.fields[0].name, "BETA");
    EXPECT_EQ(doc.fields[0].type, "number");
    EXPECT_EQ(doc.fields[0].extra, json::object({{"keep", 1}}));

    // New fields go before the first name that is not less, bytewise.
    KbdSetField(doc, "$Form", "text", {json("T")});
    KbdSetField(doc, "Zeit", "text", {});
    KbdSetField(doc, "Mitte", "text", {});
    std::vector<std::string> names;
    for (const KbdField& f : doc.fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"$Form", "BETA", "Mitte", "Status", "Zeit"}));
}

TEST_F(KbdFields, TypeListIsFixed) {
    // Vector equality makes the order part of the check, so reordering the types fails just as
    // adding one does.
    EXPECT_EQ(KbdFieldTypes(), (std::vector<std::string>{"text", "number", "datetime", "date", "bool", "names"}));
}

// A process that has switched to a locale with a decimal comma must still read
// and write numbers with a point.
TEST_F(KbdFields, NumbersIgnoreTheProcessLocale) {
    // A null locale only queries. The answer is copied into a string because later setlocale calls
    // may overwrite the buffer it points to.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    // Locale names vary between systems. The first call that succeeds has already switched the
    // process, so the loop stops there.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_AT.UTF-8", "de_CH.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    }
    // Failed setlocale calls change nothing, so skipping here leaves no locale to restore.
    if (!german) GTEST_SKIP() << "no German locale on this machine";
    // Makes sure the comma is really in force; with a point, locale-dependent code would pass the
    // checks below too.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    json value;
    std::string error;
    EXPECT_TRUE(KbdParseFieldValue("number", "2.5", value, error)) << error;
    EXPECT_EQ(value.dump(), "2.5");
    // A typed comma is still accepted as a decimal sign, independently of the locale, and the
    // value is written with a point.
    EXPECT_TRUE(KbdParseFieldValue("number", "1,25", value, error)) << error;
    EXPECT_EQ(value.dump(), "1.25");
    EXPECT_EQ(KbdFieldValueText("number", json(1234.5)), "1234.5");
    // 1536 / 1024 is 1.5, printed with a point despite the locale.
    EXPECT_EQ(KbSizeText(1536), "1.5 KB");
    EXPECT_EQ(KbViewCompare("2.5", "10"), -1);  // both numbers only with a point
    EXPECT_EQ(KbViewCompare("2,5", "10"), 1);   // text: '2' after '1'

    // The locale belongs to the whole process, so tests that run later would otherwise inherit the
    // German one.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
