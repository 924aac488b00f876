// Flat field values: texts kept once under their numbers and where they
// are while the pool grows, and documents replaced by those of a later read
// in their places.
#include "kbd/view_values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Callers keep numbers and views of texts for a long time, so neither may change as more texts
// come in.
TEST(KbTextPool, EqualTextsShareANumberAndStayWhereTheyAre) {
    KbTextPool pool;
    const KbTextPool::Id empty = pool.intern("");
    const KbTextPool::Id first = pool.intern("offen");
    // A view taken before the pool grows; its address is compared again after 50000 more texts.
    const std::string_view kept = pool.text(first);
    // Many more texts, long ones among them: the pool grows around the
    // texts it has.
    std::vector<KbTextPool::Id> ids;
    for (int i = 0; i < 50000; ++i) ids.push_back(pool.intern("Text " + std::to_string(i)));
    ids.push_back(pool.intern(std::string(100000, 'x')));
    EXPECT_EQ(pool.intern("offen"), first);
    EXPECT_EQ(pool.intern(""), empty);
    EXPECT_EQ(pool.text(first).data(), kept.data());
    // Index 5 is one past the five letters of "offen". That the byte there is a NUL lets the text
    // go to C functions without a copy.
    EXPECT_EQ(pool.text(first).data()[5], '\0') << "followed by a NUL byte";
    for (int i = 0; i < 50000; i += 4999) EXPECT_EQ(pool.text(ids[i]), "Text " + std::to_string(i));
    EXPECT_EQ(pool.text(ids.back()).size(), 100000u);

    // Added without a lookup: a number of its own, unknown to find.
    const KbTextPool::Id added = pool.add("offen");
    EXPECT_NE(added, first);
    EXPECT_EQ(pool.text(added), "offen");
    // The lookup still leads to the number from intern; the one from add is known only to whoever
    // called add.
    KbTextPool::Id found = 0;
    ASSERT_TRUE(pool.find("offen", found));
    EXPECT_EQ(found, first);
    // The loop ended at "Text 49999". A failed find must not add the text either.
    EXPECT_FALSE(pool.find("Text 50000", found));
    // The length is given because the constructor would otherwise stop at the NUL. The pool
    // compares by length too, so "a\0b" and "a" are two texts.
    std::string withNul("a\0b", 3);
    EXPECT_NE(pool.intern(withNul), pool.intern("a"));
    EXPECT_EQ(pool.text(pool.intern(withNul)), withNul);
}

// A table of documents given as uuid -> key -> values (type "text").
KbFieldValueTable Table(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>&
        documents) {
    // Everything lies in flat lists: a document names its first field and the number of its
    // fields, and a field does the same for its values.
    KbFieldValueTable table;
    for (const auto& [uuid, fields] : documents) {
        // The current size of the field list is the place where this document's first field will
        // land, so the entry has to be made before the fields are added. The same holds for a
        // field and its values below.
        table.documents.push_back({table.texts.intern(uuid), static_cast<uint32_t>(table.fields.size()),
                                   static_cast<uint32_t>(fields.size())});
        for (const auto& [key, values] : fields) {
            table.fields.push_back({table.texts.intern(key), table.texts.intern("text"),
                                    static_cast<uint32_t>(table.values.size()), static_cast<uint32_t>(values.size())});
            for (const std::string& value : values) table.values.push_back(table.texts.intern(value));
        }
    }
    // Builds the lookup by uuid, so it has to come after the last document has been added.
    table.index();
    return table;
}

std::map<std::string, std::vector<std::string>> Fields(const KbFieldValueTable& table, const std::string& uuid) {
    std::map<std::string, std::vector<std::string>> out;
    size_t document = 0;
    // The "-" key tells an unknown uuid from a known document without fields, which gives an empty
    // map.
    if (!table.documentOf(uuid, document)) return {{"-", {}}};
    for (const auto& [key, texts] : table.textMap(document)) out[key] = texts.texts;
    return out;
}

// A replaced document stays in its place, because other data may refer to documents by place. One
// that the later read no longer has keeps its place too, only without fields.
TEST(KbFieldValueTable, ReplaceKeepsPlacesAndNumbers) {
    KbFieldValueTable table = Table({{"a", {{"status", {"offen"}}, {"nummer", {"1"}}}},
                                     {"b", {{"status", {"zu"}}}},
                                     {"c", {{"status", {"offen", "zu"}}}}});
    size_t placeOfC = 0;
    ASSERT_TRUE(table.documentOf("c", placeOfC));
    const KbTextPool::Id offen = table.texts.intern("offen");
    // a changed, b gone (the part has none), d new, e unknown to both.
    const KbFieldValueTable part = Table({{"a", {{"status", {"neu"}}}}, {"d", {{"kunde", {"K", "offen"}}}}});
    // The part has a text pool of its own, so its numbers mean nothing in the table and the texts
    // have to be carried over. The places come back in the order asked: a at 0, b at 1, and d
    // added at the end as 3. e is in neither table and gets no place.
    const std::vector<size_t> places = table.replace({"a", "b", "d", "e"}, part);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], 0u);
    EXPECT_EQ(places[1], 1u);
    EXPECT_EQ(places[2], 3u);

    struct Case {
        std::string uuid;
        std::map<std::string, std::vector<std::string>> fields;
    } cases[] = {
        {"a", {{"status", {"neu"}}}},       {"b", {}},          {"c", {{"status", {"offen", "zu"}}}},
        {"d", {{"kunde", {"K", "offen"}}}}, {"e", {{"-", {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(table, c.uuid), c.fields) << c.uuid;
    size_t place = 0;
    ASSERT_TRUE(table.documentOf("c", place));
    EXPECT_EQ(place, placeOfC);
    EXPECT_EQ(table.texts.intern("offen"), offen) << "texts keep their numbers";
    // The four are a, b, c and d: b still counts although it is empty, and e was not added.
    EXPECT_EQ(table.documents.size(), 4u);
}

TEST(KbFieldValueTable, ReorderedDocumentsAreFoundInTheirNewPlacesWithTheirOwnFields) {
    KbFieldValueTable table = Table({{"a", {{"status", {"offen"}}}},
                                     {"b", {{"status", {"zu"}}, {"nummer", {"2"}}}},
                                     {"c", {}},
                                     {"d", {{"kunde", {"K", "L"}}}}});
    // Entry i is the old place of the document that moves to place i. With 2, 0, 3, 1 the old
    // third document c comes first, then a, then d, then b.
    table.reorder({2, 0, 3, 1});
    struct Case {
        std::string uuid;
        size_t place;
        std::map<std::string, std::vector<std::string>> fields;
    } cases[] = {
        {"c", 0, {}},
        {"a", 1, {{"status", {"offen"}}}},
        {"d", 2, {{"kunde", {"K", "L"}}}},
        {"b", 3, {{"nummer", {"2"}}, {"status", {"zu"}}}},
    };
    for (const Case& c : cases) {
        size_t place = 0;
        ASSERT_TRUE(table.documentOf(c.uuid, place)) << c.uuid;
        EXPECT_EQ(place, c.place) << c.uuid;
        EXPECT_EQ(Fields(table, c.uuid), c.fields) << c.uuid;
    }
    // A later read of a few documents lands in the new places.
    const std::vector<size_t> places = table.replace({"b", "e"}, Table({{"b", {{"status", {"neu"}}}}, {"e", {}}}));
    // b is found in its new place 3, and e is added at 4. Here e is part of the later read, though
    // without fields, and that is enough to get a place.
    EXPECT_EQ(places, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(Fields(table, "b"), (std::map<std::string, std::vector<std::string>>{{"status", {"neu"}}}));
    // b went from two fields to one; the fields of its neighbour d must not shift with that.
    EXPECT_EQ(Fields(table, "d"), (std::map<std::string, std::vector<std::string>>{{"kunde", {"K", "L"}}}));
}

}  // namespace
