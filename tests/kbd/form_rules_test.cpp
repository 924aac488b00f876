// Sequence numbers, values taken by other documents, and duplicates of
// unique fields, with and without per fields.
#include "kbd/fields.h"
#include "kbd/form_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Runs the rules for sequence numbers and unique fields on small hand-built tables of documents,
// each mapping lower-cased field keys to the text of a value. The per values that narrow a rule to
// one group, such as a year, have the same key-to-text form that KbPerValues draws from a
// document. Given those, KbNextSequence finds the next number and KbValueTakenBy the holder of a
// value, while KbFindDuplicates takes the per names from the form and goes through the whole table
// itself.
KbFormField NumberField(const std::string& name) {
    KbFormField f;
    f.name = name;
    f.type = "number";
    return f;
}

TEST(KbFormRules, PerValuesOfADocument) {
    KbdDocument doc;
    doc.fields.push_back({"Jahr", "number", {2026, 2027}, nullptr});
    doc.fields.push_back({"Leer", "text", {}, nullptr});
    // Keys come back lower-cased, and of Jahr's two values only the first, 2026, counts. A field
    // without values and a field that does not exist both give empty text, so they belong to the
    // same group.
    KbFieldValueTexts per = KbPerValues(doc, {"JAHR", "Leer", "Fehlt"});
    EXPECT_EQ(per, (KbFieldValueTexts{{"jahr", "2026"}, {"leer", ""}, {"fehlt", ""}}));
}

TEST(KbFormRules, NextSequence) {
    // Named "Nr" while the tables use "nr": the name has to be lowered before the lookup.
    const KbFormField nr = NumberField("Nr");
    // self is the document whose own number is left out; empty leaves out none.
    struct Case {
        const char* what;
        KbDocumentValues docs;
        KbFieldValueTexts per;
        std::string self;
        int64_t next;
    };
    // The result is one more than the largest number found after dropping fractions: 7.9 counts as
    // 7 and gives 8. Negative numbers do not pull it below 1. Text that is not wholly a number is
    // skipped, yet a leading blank is fine and "0x10" counts as 16, although typed field input
    // refuses it. 1e300 does not fit into 64 bits, so the result stops at the largest int64_t
    // instead of wrapping.
    const std::vector<Case> cases = {
        {"no documents", {}, {}, "", 1},
        {"fractions truncate", {{"a", {{"nr", "3"}}}, {"b", {{"nr", "7.9"}}}}, {}, "", 8},
        {"12.0 and 12.5", {{"a", {{"nr", "12.0"}}}, {"b", {{"nr", "12.5"}}}}, {}, "", 13},
        {"non-numbers ignored", {{"a", {{"nr", "12a"}}}, {"b", {{"nr", "nan"}}}, {"c", {{"nr", " 4"}}}}, {}, "", 5},
        {"all negative", {{"a", {{"nr", "-5"}}}}, {}, "", 1},
        {"documents without the field", {{"a", {{"x", "9"}}}}, {}, "", 1},
        {"own value left out", {{"a", {{"nr", "3"}}}, {"self", {{"nr", "10"}}}}, {}, "self", 4},
        {"equal numbers", {{"a", {{"nr", "4"}}}, {"b", {{"nr", "4"}}}}, {}, "", 5},
        {"per year 2025",
         {{"a", {{"jahr", "2025"}, {"nr", "4"}}}, {"b", {{"jahr", "2026"}, {"nr", "9"}}}},
         {{"jahr", "2025"}},
         "",
         5},
        {"per year nobody has", {{"a", {{"jahr", "2025"}, {"nr", "4"}}}}, {{"jahr", "2030"}}, "", 1},
        {"missing per field counts as empty",
         {{"a", {{"nr", "4"}}}, {"b", {{"jahr", "2025"}, {"nr", "9"}}}},
         {{"jahr", ""}},
         "",
         5},
        {"hexadecimal as the C library reads it", {{"a", {{"nr", "0x10"}}}}, {}, "", 17},
        {"beyond a counter",
         {{"a", {{"nr", "1e300"}}}, {"b", {{"nr", "inf"}}}},
         {},
         "",
         std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(KbNextSequence(nr, c.docs, c.per, c.self), c.next) << c.what;
}

TEST(KbFormRules, ValueTakenBy) {
    KbFormField code;
    code.name = "Code";
    // Holders are met in the order a, b, c, d, and "abc" differs from "ABC" because values are
    // compared with case.
    const KbDocumentValues docs = {
        {"a", {{"code", "ABC"}, {"jahr", "2025"}}},
        {"b", {{"code", "abc"}, {"jahr", "2026"}}},
        {"c", {{"code", "ABC"}, {"jahr", "2026"}}},
        {"d", {{"code", ""}}},
    };
    EXPECT_EQ(KbValueTakenBy(code, {}, "ABC", {}, ""), "");
    EXPECT_EQ(KbValueTakenBy(code, docs, "ABC", {}, ""), "a");
    // With a left out as the asking document, b does not match by case, so c is the next holder.
    EXPECT_EQ(KbValueTakenBy(code, docs, "ABC", {}, "a"), "c");
    EXPECT_EQ(KbValueTakenBy(code, docs, "abc", {}, ""), "b");
    EXPECT_EQ(KbValueTakenBy(code, docs, "ABC", {{"jahr", "2026"}}, ""), "c");
    EXPECT_EQ(KbValueTakenBy(code, docs, "ABC", {{"jahr", "2027"}}, ""), "");
    // An empty value is looked up like any other here and finds d. KbFindDuplicates below differs:
    // it does not report empty values.
    EXPECT_EQ(KbValueTakenBy(code, docs, "", {}, ""), "d");
}

TEST(KbFormRules, Duplicates) {
    KbForm form;
    form.name = "Ticket";
    KbFormField plain;
    plain.name = "Code";
    plain.unique = true;
    KbFormField perYear;
    perYear.name = "Nr";
    perYear.unique = true;
    perYear.unique_per = {"Jahr"};
    KbFormField notUnique;
    notUnique.name = "Titel";
    // The results follow the order of the fields, Code before Nr. Titel is not unique, so the "t"
    // shared by d1 and d2 must not appear.
    form.fields = {notUnique, plain, perYear};

    EXPECT_TRUE(KbFindDuplicates(form, {}, {}).empty());

    // d4 to d6 must yield nothing: "x" is not "X", and their empty numbers do not count as equal
    // although they share the same missing year.
    const KbDocumentValues docs = {
        {"d1", {{"code", "X"}, {"nr", "1"}, {"jahr", "2025"}, {"titel", "t"}}},
        {"d2", {{"code", "X"}, {"nr", "1"}, {"jahr", "2026"}, {"titel", "t"}}},
        {"d3", {{"code", "X"}, {"nr", "1"}, {"jahr", "2026"}}},
        {"d4", {{"code", "x"}, {"nr", ""}}},
        {"d5", {{"code", ""}, {"nr", ""}}},
        {"d6", {{"nr", ""}}},
    };
    // d3 is the oldest; d1 has no order key and so sorts last.
    const KbOrderKeys order = {{"d2", "2026-01-02T00:00:00.000Z"}, {"d3", "2026-01-01T00:00:00.000Z"}};
    // The documents are taken as d3, d2, d1. For Code, d3 is the first holder of X, so both others
    // are reported against it, not against each other. For Nr, only d2 and d3 share the year 2026.
    std::vector<KbDuplicate> found = KbFindDuplicates(form, docs, order);
    ASSERT_EQ(found.size(), 3u);
    auto same = [](const KbDuplicate& d, const char* doc, const char* field, const char* value, const char* other) {
        return d.document == doc && d.field == field && d.value == value && d.other == other;
    };
    EXPECT_TRUE(same(found[0], "d2", "Code", "X", "d3"));
    EXPECT_TRUE(same(found[1], "d1", "Code", "X", "d3"));
    EXPECT_TRUE(same(found[2], "d2", "Nr", "1", "d3"));  // d1's number is in another year

    // Without any order keys the UUIDs decide.
    std::vector<KbDuplicate> byId = KbFindDuplicates(form, docs, {});
    ASSERT_EQ(byId.size(), 3u);
    EXPECT_TRUE(same(byId[0], "d2", "Code", "X", "d1"));
    EXPECT_TRUE(same(byId[2], "d3", "Nr", "1", "d2"));
}

}  // namespace
