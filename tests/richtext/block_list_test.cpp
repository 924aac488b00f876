// The shared block list against a plain vector: random inserts, erasures of
// single blocks and ranges, writes and shared inserts over thousands of
// blocks (many chunks, splits and repacking), while copies taken on the way
// must keep what they held.
#include "tests/richtext/richtext_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Runs the same random edits on the block list and on a plain vector and compares the two at the
// end of each seed. Numbered makes blocks told apart by their text, so a misplaced block shows up
// as a mismatch. Copies of the list are kept with copies of the vector along the way and compared
// last, which catches an edit that leaks into storage shared with an earlier copy. A second test
// fixes the difference between equal content and shared storage.
RtBlock Numbered(size_t n) { return Para({Text(std::to_string(n))}); }

void ExpectSame(const RtBlockList& list, const std::vector<RtBlock>& model) {
    ASSERT_EQ(list.size(), model.size());
    size_t i = 0;
    // Iterator and index are checked against the same element, since they may reach a block by
    // different ways.
    for (const RtBlock& b : list) {
        ASSERT_EQ(b, model[i]) << i;
        ASSERT_EQ(list[i], model[i]) << i;
        ++i;
    }
    ASSERT_EQ(i, model.size());
}

TEST(BlockList, BehavesLikeAVector) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // std::mt19937 yields the same numbers for a seed everywhere, so a failure repeats
        // exactly.
        std::mt19937 rng(seed);
        std::vector<RtBlock> model;
        for (size_t i = 0; i < 300; ++i) model.push_back(Numbered(i));
        RtBlockList list{std::vector<RtBlock>(model)};
        std::vector<std::pair<RtBlockList, std::vector<RtBlock>>> copies;
        // Starts above the initial 0 to 299, so a new block never equals an old one by number.
        size_t next = 1000;
        for (int step = 0; step < 3000; ++step) {
            const size_t n = model.size();
            switch (rng() % 6) {
            case 0:
            case 1: {
                // n + 1 allows inserting at the end. The other cases need n > 0, because erasures
                // can empty the list and a remainder by zero is undefined.
                const size_t at = rng() % (n + 1);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), Numbered(next));
                list.insert(at, Numbered(next++));
                break;
            }
            case 2:
                if (n > 0) {
                    const size_t at = rng() % n;
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                    list.erase(at);
                }
                break;
            case 3:
                if (n > 0) {
                    const size_t from = rng() % n;
                    // The range may be empty and is clamped at the end: with n = 300, from = 250
                    // and a draw of 120, to becomes 300.
                    const size_t to = std::min(n, from + rng() % 200);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                                model.begin() + static_cast<std::ptrdiff_t>(to));
                    list.erase(from, to);
                }
                break;
            case 4:
                if (n > 0) {
                    const size_t at = rng() % n;
                    model[at].level = static_cast<int32_t>(next);
                    // A write through the index must give this list its own block first if a copy
                    // still shares it.
                    list[at].level = static_cast<int32_t>(next++);
                }
                break;
            default:
                if (n > 0) {
                    const size_t from = rng() % n;
                    const size_t at = rng() % (n + 1);
                    // The copy holds the list as it was before the insert, so from still names the
                    // intended block after the positions shift.
                    const RtBlockList source = list;
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), model[from]);
                    list.insertShared(at, source, from);
                    ASSERT_TRUE(list.shares(at, source, from));
                }
            }
            // Takes 30 snapshots per seed, at steps 0, 100 and so on to 2900.
            if (step % 100 == 0) copies.emplace_back(list, model);
        }
        ExpectSame(list, model);
        for (const auto& [copy, held] : copies) ExpectSame(copy, held);
        list.clear();
        EXPECT_TRUE(list.empty());
        list.push_back(Numbered(1));
        EXPECT_EQ(list.back(), Numbered(1));
    }
}

TEST(BlockList, EqualityAndSharing) {
    RtBlockList a{Numbered(1), Numbered(2)};
    RtBlockList b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.shares(1, b, 1));
    // Writing to b parts only this block from a; block 0 stays shared and a keeps its old level.
    b[1].level = 2;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.shares(0, b, 0));
    EXPECT_EQ(a[1].level, 1);
    // Built separately, c equals a by value yet shares no block with it.
    RtBlockList c{Numbered(1), Numbered(2)};
    EXPECT_TRUE(a == c);
    EXPECT_FALSE(a.shares(0, c, 0));
    EXPECT_FALSE(a == RtBlockList{Numbered(1)});
}

}  // namespace
