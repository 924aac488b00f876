// The row ids by document id: ids that differ by one character, in case, in
// a dash or in length are told apart whether they pack into 16 bytes or
// not; thousands of ids (random and patterned) read back through the
// table's growth and the room made ahead as a plain map holds them; assigning and emptying. The
// rows by row id read as a plain map holds them, ids far beyond the counted
// ones among them, through setting, erasing and dropping.
#include "mainwindow/row_ids_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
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
        // Room made ahead, as a list read in full makes it, with ids in the
        // table and without; less room than it has changes nothing.
        if (i == 0 || i == 9000) table.reserve(i == 0 ? 5000 : 25000);
        if (i == 20000) table.reserve(100);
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

// Random steps against a plain map: ids counted from 1 as the window hands
// them out, 0, and ids far beyond (negative, the grouping rows' range).
TEST(RowPositions, ReadsAsAMapHoldsThem) {
    RowPositions positions;
    std::unordered_map<int, size_t> plain;
    std::mt19937 random(7);
    const int far[] = {0, -3, 1 << 24, (1 << 30) + 5, INT32_MAX};
    auto anId = [&]() -> int {
        const unsigned roll = random() % 20;
        return roll == 0 ? far[random() % std::size(far)] : static_cast<int>(1 + random() % 3000);
    };
    auto expectSame = [&](int step) {
        ASSERT_EQ(positions.size(), plain.size()) << step;
        for (int id = -5; id < 3100; ++id) {
            auto at = plain.find(id);
            ASSERT_EQ(positions.find(id), at == plain.end() ? RowPositions::npos : at->second) << step << ": " << id;
        }
        for (int id : far) {
            auto at = plain.find(id);
            ASSERT_EQ(positions.find(id), at == plain.end() ? RowPositions::npos : at->second) << step << ": " << id;
        }
    };
    for (int step = 0; step < 20000; ++step) {
        const int id = anId();
        switch (random() % 8) {
        case 0:
            positions.erase(id);
            plain.erase(id);
            break;
        case 1:
            if (step % 500 == 1) {
                const size_t bound = random() % 3000;
                positions.dropIf([&](int, size_t at) { return at >= bound; });
                std::erase_if(plain, [&](const auto& entry) { return entry.second >= bound; });
            }
            break;
        default: {
            const size_t index = random() % 4000;
            positions.set(id, index);
            plain[id] = index;
        }
        }
        if (step % 2500 == 0) expectSame(step);
    }
    expectSame(-1);
    positions.clear();
    plain.clear();
    expectSame(-2);
}

}  // namespace
