// The values a form rule reads through the index give the rules the same
// answers as the values of every document of the form: the next sequence
// number and the document that holds a unique value, for numbers and texts,
// per groups with missing, empty, numeric and textual values, documents of
// other forms, and the document being saved.
#include "tests/store/store_docs_support.h"

#include "kbd/fields.h"
#include "kbd/form_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

struct Values : DocsKb {
    std::vector<std::string> uuids;

    Values() {
        std::mt19937 random(7);
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        const std::vector<nlohmann::json> numbers = {1, 2, 5, 12, 3.5, -4, 0, 1e15 + 0.5, 1e20, 2024};
        // Values stored as text are few, as in a form whose field is a number.
        const std::vector<nlohmann::json> texts = {"12", "x", "3.50", "1e3", "", " 7"};
        const std::vector<nlohmann::json> years = {2023, 2024, 2024.0, "2024", "", 2024.5};
        const std::vector<std::string> forms = {"F", "f", "Eff", "G"};
        // More numbers than the index walk looks at from the top: the
        // documents of 2023 have small numbers only and are found through
        // their group.
        for (int i = 0; i < 500; ++i) {
            KbdDocument document;
            document.title = "D" + std::to_string(i);
            KbdSetField(document, "$Form", "text", {forms[pick(forms.size())]});
            auto typeOf = [](const nlohmann::json& v) { return v.is_number() ? "number" : "text"; };
            // Sometimes missing, sometimes written with another case.
            const nlohmann::json year = pick(5) ? years[pick(years.size())] : nlohmann::json();
            if (!year.is_null()) KbdSetField(document, "Jahr", typeOf(year), {year});
            if (pick(8) != 0) {
                nlohmann::json number = pick(10) ? numbers[pick(numbers.size())] : texts[pick(texts.size())];
                if (year == 2023) number = number.is_number() ? nlohmann::json(static_cast<int>(pick(4)) - 1) : "x";
                KbdSetField(document, pick(5) ? "Nr" : "nr", typeOf(number), {number});
            }
            if (pick(3) != 0) KbdSetField(document, "Ort", "text", {pick(2) ? "Bonn" : ""});
            uuids.push_back(create(document));
        }
    }
};

TEST(KbFormValuesTest, TheRulesSeeWhatAFullReadGivesThem) {
    Values f;
    KbFormField field;
    field.name = "Nr";
    field.type = "number";
    const std::vector<std::string> names = {"F", "Eff"};
    KbDocumentValues all;
    KbOrderKeys created;
    ASSERT_TRUE(f.kb->formFieldValues(names, all, created));

    const std::vector<std::map<std::string, std::string>> groups = {
        {},
        {{"jahr", "2024"}},
        {{"jahr", "2023"}},
        {{"jahr", ""}},
        {{"jahr", "2024.5"}},
        {{"jahr", "2024"}, {"ort", "Bonn"}},
        {{"ort", ""}},
        {{"jahr", "2024"}, {"ort", ""}},
    };
    const std::vector<std::string> values = {"1",    "2", "12", "x", "3.5", "3.50", "1e+20", "1000000000000000",
                                             "2024", "0", " 7", "-4"};
    std::vector<std::string> owners = {"", f.uuids[0], f.uuids[1], f.uuids[2]};
    // The owner of the largest number must not hide the next one.
    for (const auto& [uuid, texts] : all)
        if (texts.count("nr") && texts.at("nr") == "1e+20") owners.push_back(uuid);
    int checked = 0;
    for (const auto& group : groups)
        for (const std::string& own : owners) {
            SCOPED_TRACE(testing::PrintToString(group) + " " + own);
            KbDocumentValues some;
            ASSERT_TRUE(f.kb->formGroupValues(names, field.name, group, nullptr, own, some));
            EXPECT_LT(some.size(), all.size() / 8) << "only the documents that decide";
            EXPECT_EQ(KbNextSequence(field, some, group, own), KbNextSequence(field, all, group, own));
            for (const std::string& value : values) {
                ASSERT_TRUE(f.kb->formGroupValues(names, field.name, group, &value, own, some));
                const std::string taken = KbValueTakenBy(field, all, value, group, own);
                EXPECT_EQ(KbValueTakenBy(field, some, value, group, own), taken) << value;
                checked += !taken.empty();
            }
        }
    EXPECT_GT(checked, 20) << "the table finds taken values";
}

// Reading some documents gives what the full read gives for them: documents
// of other forms, trashed, deleted and unknown ones are left out alike.
TEST(KbFormValuesTest, SomeDocumentsReadAsInTheFullRead) {
    Values f;
    std::string err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(f.uuids[3]), err)) << err;
    ASSERT_TRUE(f.kb->deleteDocument(f.head(f.uuids[4]), err)) << err;
    int purged = 0;
    ASSERT_TRUE(f.kb->purgeDocuments({f.uuids[4]}, purged, err)) << err;
    const std::vector<std::string> names = {"F", "Eff"};
    KbDocumentValues all;
    KbOrderKeys allCreated;
    ASSERT_TRUE(f.kb->formFieldValues(names, all, allCreated));

    std::set<std::string> every(f.uuids.begin(), f.uuids.end());
    const std::vector<std::set<std::string>> choices = {
        {},
        {f.uuids[0]},
        {f.uuids[0], f.uuids[1], f.uuids[2], f.uuids[3], f.uuids[4], "kein-dokument"},
        std::set<std::string>(f.uuids.begin(), f.uuids.begin() + 100),
        every,
    };
    for (const std::set<std::string>& chosen : choices) {
        SCOPED_TRACE(chosen.size());
        KbDocumentValues expected;
        KbOrderKeys expectedCreated;
        for (const std::string& uuid : chosen) {
            if (all.count(uuid)) expected[uuid] = all.at(uuid);
            if (allCreated.count(uuid)) expectedCreated[uuid] = allCreated.at(uuid);
        }
        KbDocumentValues some = {{"alt", {}}};
        KbOrderKeys created = {{"alt", ""}};
        ASSERT_TRUE(f.kb->formFieldValuesOf(names, chosen, some, created));
        EXPECT_EQ(some, expected);
        EXPECT_EQ(created, expectedCreated);
        if (chosen == every) {
            EXPECT_EQ(some, all);
        }
    }
    EXPECT_GT(all.size(), 100u);
}

}  // namespace
