// The row ids by document id: ids that differ by one character, in case, in
// a dash or in length are told apart whether they pack into 16 bytes or
// not; thousands of ids (random and patterned) read back through the
// table's growth as a plain map holds them; assigning and emptying.
#include "mainwindow/row_ids_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace {

TEST(RowIdTable, NearlyEqualIdsAreDifferentDocuments) {
    const char* ids[] = {
        "b0000000-0000-4000-8000-000000000005",  // packed
        "b0000000-0000-4000-8000-000000000050",
        "B0000000-0000-4000-8000-000000000005",   // upper case: a text of its own
        "b0000000-0000-4000-8000-00000000000",    // one short
        "b0000000-0000-4000-8000-0000000000055",  // one long
        "b00000000-000-4000-8000-000000000005",   // a dash elsewhere
        "b0000000-0000-4000-8000-00000000000g",   // no hex digit
        "00000000-0000-0000-0000-000000000000",  "ffffffff-ffff-ffff-ffff-ffffffffffff", "neu:5", "",
    };
    RowIdTable table;
    int next = 1;
    for (const char* id : ids) {
        auto [given, added] = table.insert(id, next);
        EXPECT_TRUE(added) << id;
        EXPECT_EQ(given, next++) << id;
    }
    next = 1;
    for (const char* id : ids) {
        EXPECT_EQ(table.find(id), next) << id;
        auto [given, added] = table.insert(id, 99);
        EXPECT_FALSE(added) << id;
        EXPECT_EQ(given, next++) << id;
    }
    EXPECT_EQ(table.size(), std::size(ids));
    EXPECT_EQ(table.find("c0000000-0000-4000-8000-000000000005"), 0);

    table.assign(ids[0], 40);
    table.assign("neu:5", 41);
    table.assign("d0000000-0000-4000-8000-000000000001", 42);
    EXPECT_EQ(table.find(ids[0]), 40);
    EXPECT_EQ(table.find(ids[1]), 2);
    EXPECT_EQ(table.find("neu:5"), 41);
    EXPECT_EQ(table.find("d0000000-0000-4000-8000-000000000001"), 42);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(ids[0]), 0);
    EXPECT_TRUE(table.insert(ids[0], 7).second);
}

TEST(RowIdTable, ManyIdsReadBackAsAMapHoldsThem) {
    std::mt19937_64 random(5);
    const char* hex = "0123456789abcdef";
    auto uuid = [&](bool patterned, int n) {
        std::string text = "00000000-0000-4000-8000-000000000000";
        if (patterned) {
            // Only the last digits differ, as in generated fixtures.
            for (size_t at = text.size(); n > 0; n /= 16) text[--at] = hex[n % 16];
            return text;
        }
        for (char& c : text)
            if (c != '-') c = hex[random() % 16];
        return text;
    };
    RowIdTable table;
    std::unordered_map<std::string, int> want;
    int next = 1;
    for (int i = 0; i < 30000; ++i) {
        const std::string id = i % 1000 == 0 ? "neu:" + std::to_string(i) : uuid(i % 2 == 0, i);
        auto [given, added] = table.insert(id, next);
        auto [known, fresh] = want.try_emplace(id, next);
        ASSERT_EQ(added, fresh) << id;
        ASSERT_EQ(given, known->second) << id;
        if (added) ++next;
    }
    EXPECT_EQ(table.size(), want.size());
    for (const auto& [id, row] : want) ASSERT_EQ(table.find(id), row) << id;
}

}  // namespace
