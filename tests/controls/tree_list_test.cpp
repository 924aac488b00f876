// The tree list: natural order (with a strict-weak-ordering property test),
// stable sorting both ways, lazy order under filling, paths, value text,
// selection rules, header sorting and column edges, keys and parts.
#include "controls/tree_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string_view>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

// Tests the tree list's comparison function by itself and then a list in an app window, through
// its calls and through events sent straight to it. Items are named by index, which addItem
// returns and parents refer to, while ids are the caller's own numbers, reported by selection and
// expansion commands. Several tests fill one list by a special route and another plainly and
// compare text dumps of both, so that reused storage, late sorting, refills in place and cell
// sources must not show. Commands collect in app->commands, which tests clear before the step they
// look at.
int Cmp(const std::string& a, const std::string& b) { return GuiTreeListCtrl::defaultCompare(a, b); }

TEST(TreeListOrder, DefaultCompareTable) {
    // Digit runs compare as numbers, so file9 comes before file10 and leading zeros do not count.
    // Runs longer than any integer type work as well: the 40-digit number is greater than the 39
    // nines. Case is ignored for ASCII letters, while other letters compare by their bytes, which
    // puts Äpfel after Zebra and ä after Ä.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"file9", "file10", -1},
        {"file007", "file7", 0},
        {"x00", "x0", 0},
        {"abc", "abcd", -1},
        {"", "", 0},
        {"", "a", -1},
        {"alpha", "Beta", -1},
        {"Beta", "gamma", -1},
        {"a b", "a-b", -1},
        {"a-b", "a1", -1},
        {"Zebra", "\xC3\x84pfel", -1},
        {"9", "a", -1},
        {"ABC", "abc", 0},
        {"\xC3\xA4", "\xC3\x84", 1},
        {"1234567890123456789012345678901234567890", "999999999999999999999999999999999999999", 1},
        {"000", "0", 0},
        {"a0", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // The swapped pair must give the negated result, so a rule that looks at one side only is
        // caught by the table too.
        EXPECT_EQ(Cmp(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// std::sort needs a strict weak ordering: irreflexive, antisymmetric,
// transitive, and equivalence transitive. Random strings rich in digits,
// leading zeros, case and high bytes probe the digit-run and byte rules.
TEST(TreeListOrder, DefaultCompareIsAStrictWeakOrdering) {
    // The seed is fixed and the standard defines this generator's sequence, so a failing string
    // comes up again in the next run.
    std::mt19937 random(20261217);
    const std::string alphabet = "00001239aAbB -_./\x7f";
    // Next to whole UTF-8 characters there are the lone bytes 0xFF and 0x80, which never form a
    // character; the order has to hold for malformed text as well.
    const std::string high[] = {"\xC3\x84", "\xC3\xA4", "\xE2\x82\xAC", "\xFF", "\x80"};
    auto make = [&] {
        std::string s;
        // Lengths run from 0 to 6, so empty strings take part. Short strings from a small alphabet
        // also make equal pairs likely, without which the checks on equality would rarely run.
        const int length = static_cast<int>(random() % 7);
        for (int i = 0; i < length; ++i) {
            if (random() % 5 == 0)
                s += high[random() % 5];
            else
                s += alphabet[random() % alphabet.size()];
        }
        return s;
    };
    std::vector<std::string> pool;
    // The loops below look at all triples, 160 cubed or about 4.1 million; a larger pool makes the
    // test slower by the third power.
    for (int i = 0; i < 160; ++i) pool.push_back(make());
    for (const auto& a : pool) {
        ASSERT_EQ(Cmp(a, a), 0) << a;
        for (const auto& b : pool) {
            const int ab = Cmp(a, b);
            // Not just the sign but the exact value is fixed, since the negation below and the
            // table above compare the numbers.
            ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
            ASSERT_EQ(ab, -Cmp(b, a)) << "'" << a << "' '" << b << "'";
            for (const auto& c : pool) {
                const int bc = Cmp(b, c);
                if (ab < 0 && bc < 0) {
                    ASSERT_LT(Cmp(a, c), 0) << "'" << a << "' '" << b << "' '" << c << "'";
                }
                if (ab == 0 && bc == 0) {
                    ASSERT_EQ(Cmp(a, c), 0) << "'" << a << "' '" << b << "' '" << c << "'";
                }
                // Strings that compare equal must be interchangeable: if a equals b and b comes
                // before c, a has to come before c too. Otherwise equal names could land on
                // different sides of a third one, and the result of a sort would depend on the
                // input order.
                if (ab == 0 && bc < 0) {
                    ASSERT_LT(Cmp(a, c), 0) << "'" << a << "' '" << b << "' '" << c << "'";
                }
            }
        }
    }
}

// Gives each test a fresh app with one list of 400 by 300 at (10, 10) and no columns. Positions in
// the mouse tests are worked out from that corner, so moving the list here means changing them
// too.
class TreeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(640, 400);
        root = app->main->root;
        wid = app->main->windowId;
        tree = static_cast<GuiTreeListCtrl*>(root->addChild(
            new GuiTreeListCtrl(nullptr, 5, 10, 10, 400, 300, SDL_Color{255, 255, 255, 255}, GuiDefaultFont)));
    }
    // The event is passed by value and GuiEvent points at the copy, which lives until handleEvent
    // returns. No window id is set in the wrapper.
    void send(SDL_Event e) {
        GuiEvent event;
        event.sdl = &e;
        tree->handleEvent(event);
    }
    // Walks the top level in its current order and gives ids instead of indices, which makes the
    // expected lists readable; children are left out.
    std::vector<int> rootIds() const {
        std::vector<int> ids;
        for (int index : tree->roots()) ids.push_back(tree->getItem(index)->id);
        return ids;
    }
    int count(int command) const { return app->countCommands(command); }

    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int wid = 0;
    GuiTreeListCtrl* tree = nullptr;
};

TEST_F(TreeListTest, SortingKeepsInsertionOrderForEqualKeysBothWays) {
    tree->addColumn("Name", 150);
    tree->addColumn("Größe", 80);
    // Sorting is set before anything is added, so the items below are placed by the order in force
    // and not by a later sort.
    tree->sortBy(0, true);
    const char* names[] = {"file10", "file7", "file9", "file007", "Äpfel", "Zebra"};
    for (int i = 0; i < 6; ++i) tree->addItem(-1, i, {names[i], std::to_string(10 - i)});
    // file7 (1) and file007 (3) compare equal and keep the order they were added in; 9 comes
    // before 10, and Äpfel is last because its first byte lies above ASCII.
    EXPECT_EQ(rootIds(), (std::vector<int>{1, 3, 2, 0, 5, 4}));
    tree->sortBy(0, false);
    // Descending is not the ascending list read backwards: the groups change places, but 1 still
    // stands before 3. Reversing the sorted list would break this.
    EXPECT_EQ(rootIds(), (std::vector<int>{4, 5, 0, 2, 1, 3})) << "equal keys stay in insertion order";
    tree->addItem(-1, 6, {"file7"});
    // The second file7 compares equal to ids 1 and 3 and was added after both, so it goes behind
    // them, in descending order as well.
    EXPECT_EQ(rootIds(), (std::vector<int>{4, 5, 0, 2, 1, 3, 6}));
    tree->sortBy(5, true);
    EXPECT_EQ(tree->sortColumn, 0) << "a column out of range changes nothing";
    EXPECT_FALSE(tree->sortAscending);
    tree->setColumns({{"Name", 150}});
    tree->sortBy(0, true);
    // With its column gone the list cannot stay sorted: the sort column falls back to -1 and the
    // roots return to the order of their addition.
    tree->setColumns({});
    EXPECT_EQ(tree->sortColumn, -1);
    EXPECT_EQ(rootIds(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(TreeListTest, OrderIsCurrentAtEveryRead) {
    tree->addColumn("Name", 150);
    tree->sortBy(0, true);
    tree->addItem(-1, 1, {"b"});
    tree->addItem(-1, 2, {"a"});
    const int parent = tree->addItem(-1, 3, {"c"});
    tree->addItem(parent, 4, {"z"});
    tree->addItem(parent, 5, {"y"});
    // Sorted, the rows are a (1), b (0), c (2), y (4), z (3), though nothing has asked for a sort
    // since the additions. The read itself has to bring the order up to date, which is why item 4
    // is found in row 3.
    EXPECT_EQ(tree->getItemIndexAtRow(0), 1);
    EXPECT_EQ(tree->rowOfItem(4), 3);
    EXPECT_EQ(tree->getItem(parent)->children, (std::vector<int>{4, 3}));
    tree->addItem(-1, 6, {"b"});
    EXPECT_EQ(tree->rowOfItem(5), 2) << "the new 'b' after the first";
    EXPECT_EQ(tree->visibleRowCount(), 6);
    tree->setExpanded(parent, false, false);
    EXPECT_EQ(tree->rowOfItem(4), -1);
    EXPECT_EQ(tree->visibleRowCount(), 4);
    // The new child goes under a collapsed parent, so it is stored but must not raise the number
    // of visible rows.
    tree->addItem(parent, 7, {"x"});
    EXPECT_EQ(tree->visibleRowCount(), 4);
}

// Items added while sorted land where inserting each at its upper bound would
// put them, however the reads between the additions fall.
TEST_F(TreeListTest, LazyFillingMatchesAFullSort) {
    std::mt19937 random(99);
    for (bool ascending : {true, false}) {
        tree->clear();
        tree->setColumns({{"Name", 150}});
        tree->sortBy(0, ascending);
        for (int i = 0; i < 600; ++i) {
            // The first eleven items are top level; later ones may go under one of the first ten,
            // so the parent always exists already and eleven child lists and the roots need not be
            // compared: ten lists and the roots cover everything.
            const int parent = i > 10 && random() % 3 == 0 ? static_cast<int>(random() % 10) : -1;
            // Only 40 names for 600 items give many equal keys, and these are where a late sort
            // could lose the order of addition.
            tree->addItem(parent, i, {"n" + std::to_string(random() % 40)});
            // Reads at random moments, about one addition in 17, force the order to be settled
            // with different numbers of items waiting.
            if (random() % 17 == 0) tree->rowOfItem(0);
        }
        std::vector<std::vector<int>> lazy{tree->roots()};
        for (int i = 0; i < 10; ++i) lazy.push_back(tree->getItem(i)->children);
        // Sorting again by the same column gives the reference: the lists gathered above were
        // ordered bit by bit, these in one go, and both must agree down to the order of equal
        // names.
        tree->sortBy(0, ascending);
        std::vector<std::vector<int>> full{tree->roots()};
        for (int i = 0; i < 10; ++i) full.push_back(tree->getItem(i)->children);
        EXPECT_EQ(lazy, full) << ascending;
    }
}

// A list refilled after clear reuses the old rows' storage; nothing of
// them (children, runs, bold, collapsed state, extra cells, selection) may
// show through, whichever way the new rows come in and however many.
TEST_F(TreeListTest, RefillAfterClearReadsAsAFreshList) {
    struct Row {
        int parent;
        std::vector<std::string> cells;
    };
    // The last row has five cells although the list has two columns, and others have three or
    // four. If a reused row kept its surplus cells, the dump below would show them.
    const std::vector<Row> old{{-1, {"Oberer Eintrag mit langem Titel", "a", "b", "c"}},
                               {0, {"Antwort", "x"}},
                               {1, {"Antwort auf die Antwort", "y", "z"}},
                               {-1, {"Zweiter", "", "", "", ""}}};
    const std::vector<Row> small{{-1, {"neu"}}, {0, {"unter neu", "t"}}};
    std::vector<Row> large;
    // Forty rows go beyond the four old ones, so both reused and newly made rows occur, while the
    // small set leaves old rows unused. Every fourth row hangs under the one two before it: row 3
    // under row 1, row 7 under row 5.
    for (int i = 0; i < 40; ++i) large.push_back({i % 4 == 3 ? i - 2 : -1, {"Zeile " + std::to_string(i % 7), "k"}});
    // Parents are given as positions in rows, which works because indices start again at 0 after
    // clear and grow by one with each addition.
    auto fill = [](GuiTreeListCtrl& list, const std::vector<Row>& rows, bool copying) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const int id = 100 + static_cast<int>(i);
            if (copying)
                list.addItemCopying(rows[i].parent, id, rows[i].cells);
            else
                list.addItem(rows[i].parent, id, rows[i].cells);
        }
    };
    auto read = [](const GuiTreeListCtrl& list) {
        std::vector<std::string> out;
        for (int row = 0; row < list.visibleRowCount(); ++row) {
            const int index = list.getItemIndexAtRow(row);
            const GuiTreeListCtrl::Item* item = list.getItem(index);
            std::string line = std::to_string(item->id) + " d" + std::to_string(item->depth) + " p" +
                               std::to_string(item->parent) + " c" + std::to_string(item->children.size()) +
                               (list.isSelected(index) ? " sel" : "") + (list.isExpanded(index) ? "" : " zu");
            // Six columns are read, more than exist, so that leftovers behind the last column show
            // as text or as the star that marks runs.
            for (size_t c = 0; c < 6; ++c) {
                const auto& runs = list.getCellRuns(index, static_cast<int>(c));
                line += " |" + list.getDisplayText(index, static_cast<int>(c)) + (runs.empty() ? "" : "*");
            }
            out.push_back(line);
        }
        return out;
    };
    for (int sortColumn : {-1, 0}) {
        for (const std::vector<Row>* next : std::vector<const std::vector<Row>*>{&small, &large}) {
            for (bool copying : {false, true}) {
                tree->clear();
                tree->setColumns({{"Name", 150}, {"B", 50}});
                tree->sortBy(sortColumn, true);
                // Leaves as many traces as possible in the old rows: bold text, coloured runs, a
                // collapsed item and several selected ones, which needs multiple selection
                // switched on first.
                fill(*tree, old, false);
                tree->setCellsBold(0);
                tree->setCellRuns(3, 1, {{"rot", SDL_Color{200, 0, 0, 255}, false}});
                tree->setExpanded(1, false, false);
                tree->setMultiSelect(true);
                tree->setSelection({0, 2, 3}, false);
                read(*tree);  // makes the bold runs
                tree->clear();
                fill(*tree, *next, copying);

                // The reference list never belongs to a window; filling, sorting and reading work
                // without one.
                GuiTreeListCtrl fresh(nullptr, 6, 0, 0, 400, 300, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
                fresh.setColumns({{"Name", 150}, {"B", 50}});
                fresh.sortBy(sortColumn, true);
                fill(fresh, *next, false);
                EXPECT_EQ(read(*tree), read(fresh)) << sortColumn << " " << next->size() << " " << copying;
                EXPECT_EQ(tree->itemCount(), static_cast<int>(next->size()));
                // The index just past the new rows gives null, even where the old list had a row
                // there, as with two rows after four.
                EXPECT_EQ(tree->getItem(static_cast<int>(next->size())), nullptr);
            }
        }
    }
}

// A refill in place keeps the unchanged rows' items where they were and
// reads exactly as a list filled afresh with the same rows: rows dropped,
// added, moved ahead, given new cells or a new parent, the list grown or
// shrunk, unsorted and sorted.
TEST_F(TreeListTest, RefillInPlaceReadsAsAFreshList) {
    struct Row {
        int id;
        int parentId;  // 0: none
        std::vector<std::string> cells;
    };
    // The first cell repeats every five ids, so 1, 6 and 11 read alike and sorting by it depends
    // on the order of placing. The second cell differs for every id and gives a sort without ties.
    auto cellsOf = [](int id, int version) {
        return std::vector<std::string>{"Zeile " + std::to_string(id % 5) + (version ? " neu" : ""),
                                        std::to_string(100 - id)};
    };
    std::vector<Row> old;
    // Ids 4, 8 and 12 are children of 3, 7 and 11. An id is one more than its index here, since
    // the rows are added in this order.
    for (int id = 1; id <= 12; ++id) old.push_back({id, id % 4 == 0 ? id - 1 : 0, cellsOf(id, 0)});
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<int> changed;  // ids given new cells
    };
    std::vector<Case> cases;
    // Builds the new rows from their ids in the order wanted. A parent is taken from the old rows
    // unless the pairs name another, and ids in changed get new cells; ids that did not exist
    // before have to be listed there too. A parent must come ahead of its children, because the
    // filling below looks it up among the rows already placed.
    auto rowsWith = [&](std::vector<int> ids, std::vector<std::pair<int, int>> parents, std::vector<int> changed) {
        std::vector<Row> rows;
        for (int id : ids) {
            int parent = 0;
            for (const Row& o : old)
                if (o.id == id) parent = o.parentId;
            for (const auto& [child, p] : parents)
                if (child == id) parent = p;
            const bool isNew = std::find(changed.begin(), changed.end(), id) != changed.end();
            rows.push_back({id, parent, cellsOf(id, isNew ? 1 : 0)});
        }
        return Case{"", rows, changed};
    };
    auto add = [&](const char* name, Case c) {
        c.name = name;
        cases.push_back(std::move(c));
    };
    add("unverändert", rowsWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}));
    add("eine Zeile neu beschriftet", rowsWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {6}));
    add("eine vorne neu", rowsWith({20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {20}));
    add("eine aus der Mitte weg", rowsWith({1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}, {}, {}));
    add("die letzte weg und eine nach vorn", rowsWith({11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, {11}));
    // 6 and 1 read alike: sorted, the one placed first stays first.
    add("zwei gleiche tauschen", rowsWith({6, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}, {}, {}));
    add("Antwort unter ein anderes Dokument", rowsWith({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {{8, 1}}, {}));
    add("Hauptdokument weg, Antwort oben", rowsWith({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {{4, 0}}, {4}));
    // Rows 12, 9 and 10 stood at indices 11, 8 and 9. A list of three has none of these, so all of
    // them must move, the opposite of the cases where rows stay put. Id 12 also loses its parent,
    // since 11 is gone.
    add("viel kürzer", rowsWith({12, 9, 10}, {{12, 0}}, {}));
    add("viel länger",
        rowsWith({30, 31, 1, 2, 3, 32, 4, 5, 6, 7, 8, 9, 10, 11, 12, 33, 34}, {{33, 32}}, {30, 31, 32, 33, 34}));

    auto read = [](const GuiTreeListCtrl& list) {
        std::vector<std::string> out;
        for (int row = 0; row < list.visibleRowCount(); ++row) {
            const int index = list.getItemIndexAtRow(row);
            const GuiTreeListCtrl::Item* item = list.getItem(index);
            const GuiTreeListCtrl::Item* parent = list.getItem(item->parent);
            // The parent is written by id, not index: after a refill in place the same row may
            // have another index than in a fresh list, and the two dumps should still agree.
            std::string line = std::to_string(item->id) + " d" + std::to_string(item->depth) + " p" +
                               std::to_string(parent ? parent->id : 0) + " c" + std::to_string(item->children.size()) +
                               (list.isSelected(index) ? " sel" : "") + (list.isExpanded(index) ? "" : " zu");
            for (int c = 0; c < 3; ++c) {
                const auto& runs = list.getCellRuns(index, c);
                line += " |" + list.getDisplayText(index, c) + (runs.empty() || !runs[0].bold ? "" : "*");
            }
            out.push_back(line);
        }
        return out;
    };
    auto boldId = [](int id) { return id % 3 == 0; };
    for (int sortColumn : {-1, 0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " sortiert nach " + std::to_string(sortColumn));
            tree->clear();
            tree->setColumns({{"Name", 150}, {"B", 50}});
            tree->sortBy(sortColumn, true);
            std::map<int, int> indexOfId;
            for (const Row& r : old) {
                const int parent = r.parentId ? indexOfId[r.parentId] : -1;
                indexOfId[r.id] = tree->addItemCopying(parent, r.id, r.cells);
                if (boldId(r.id)) tree->setCellsBold(indexOfId[r.id]);
            }
            tree->setExpanded(indexOfId[3], false, false);
            // This selection is never made again after the refill, and the fresh list has none, so
            // the dumps agree only if the refill drops it.
            tree->setSelection({indexOfId[5]}, false);
            read(*tree);  // makes the bold runs

            std::vector<int> oldIndex, newIndex;
            // For each new row its index in the old list, or -1 if it was not there. This is all
            // planRefill needs to know about the rows; it does not look at their cells.
            for (const Row& r : c.rows) oldIndex.push_back(indexOfId.count(r.id) ? indexOfId[r.id] : -1);
            std::vector<std::pair<int, int>> moves;
            // The plan must be made from the count before the refill, and its moves go to
            // beginRefill, which must come before any row is placed. newIndex then says, for each
            // new row, the index it has to be placed at.
            ASSERT_TRUE(GuiTreeListCtrl::planRefill(tree->itemCount(), oldIndex, newIndex, moves));
            tree->beginRefill(static_cast<int>(c.rows.size()), moves);
            std::map<int, int> placed;
            for (size_t k = 0; k < c.rows.size(); ++k) {
                const Row& r = c.rows[k];
                const int parent = r.parentId ? placed.at(r.parentId) : -1;
                const bool changed = std::find(c.changed.begin(), c.changed.end(), r.id) != c.changed.end();
                // A row that was there and has not changed is placed by index and parent alone and
                // keeps its cells and bold text. Anything else hands over its id and cells again.
                if (oldIndex[k] >= 0 && !changed) {
                    tree->placeItem(newIndex[k], parent);
                } else {
                    tree->placeItemCopying(newIndex[k], parent, r.id, r.cells);
                    // Bold belongs to the old content, so a row given new cells has to be made
                    // bold again; the kept rows above show that they need no such call.
                    if (boldId(r.id)) tree->setCellsBold(newIndex[k]);
                }
                placed[r.id] = newIndex[k];
            }
            tree->endRefill();
            // Collapses id 3 again, as is done for the fresh list, so the comparison does not
            // depend on whether a refill keeps the collapsed state.
            for (const auto& [id, index] : placed)
                if (id == 3) tree->setExpanded(index, false, false);

            GuiTreeListCtrl fresh(nullptr, 6, 0, 0, 400, 300, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
            fresh.setColumns({{"Name", 150}, {"B", 50}});
            fresh.sortBy(sortColumn, true);
            std::map<int, int> freshIndex;
            for (const Row& r : c.rows) {
                const int parent = r.parentId ? freshIndex.at(r.parentId) : -1;
                freshIndex[r.id] = fresh.addItem(parent, r.id, r.cells);
                if (boldId(r.id)) fresh.setCellsBold(freshIndex[r.id]);
                if (r.id == 3) fresh.setExpanded(freshIndex[r.id], false, false);
            }
            EXPECT_EQ(read(*tree), read(fresh));
            EXPECT_EQ(tree->itemCount(), static_cast<int>(c.rows.size()));
            EXPECT_EQ(tree->visibleRowCount(), fresh.visibleRowCount());
            // Kept rows stay where they were unless the list became too
            // short for their index.
            for (size_t k = 0; k < c.rows.size(); ++k)
                if (oldIndex[k] >= 0 && oldIndex[k] < static_cast<int>(c.rows.size())) {
                    // A kept row whose old index still fits must not move, even when rows are
                    // added ahead of it: with id 20 in front, id 1 keeps index 0 and only its
                    // place in the order changes.
                    EXPECT_EQ(newIndex[k], oldIndex[k]);
                }
        }
    }
    std::vector<int> newIndex;
    std::vector<std::pair<int, int>> moves;
    // Two new rows cannot claim the same old one, so a repeated index is refused; below, 3 is
    // refused because three rows end at index 2. A caller has to look at the result before it
    // begins the refill.
    EXPECT_FALSE(GuiTreeListCtrl::planRefill(3, {0, 1, 1}, newIndex, moves));
    EXPECT_FALSE(GuiTreeListCtrl::planRefill(3, {0, 3}, newIndex, moves));
}

// A row made bold at once reads exactly as one made bold cell by cell, also
// after a later change of one of its cells' runs.
TEST_F(TreeListTest, BoldRowsReadAsPerCellRuns) {
    const SDL_Color red{200, 0, 0, 255};
    const std::vector<std::string> cells{"Titel", "", "Autor"};
    const int byCell = tree->addItem(-1, 1, cells);
    for (int c = 0; c < 3; ++c) tree->setCellRuns(byCell, c, {{cells[c], SDL_Color{0, 0, 0, 0}, true}});
    const int atOnce = tree->addItem(-1, 2, cells);
    tree->setCellsBold(atOnce);
    // Changing one cell of a row made bold at once must leave the others bold, so the row-wide
    // mark has to turn into runs for the single cells without losing them.
    for (int index : {byCell, atOnce}) tree->setCellRuns(index, 2, {{"Autor", red, false}});
    // Goes one beyond the three cells, where both rows must give the same answer too. The empty
    // second cell is included because its single run has no text.
    for (int c = 0; c < 4; ++c) {
        const auto& want = tree->getCellRuns(byCell, c);
        const auto& got = tree->getCellRuns(atOnce, c);
        ASSERT_EQ(got.size(), want.size()) << c;
        for (size_t r = 0; r < want.size(); ++r) {
            EXPECT_EQ(got[r].text, want[r].text) << c;
            EXPECT_EQ(got[r].bold, want[r].bold) << c;
            EXPECT_EQ(got[r].colour.r, want[r].colour.r) << c;
        }
        EXPECT_EQ(tree->getDisplayText(atOnce, c), tree->getDisplayText(byCell, c)) << c;
    }
    const int plain = tree->addItem(-1, 3, cells);
    // Reading the runs of a plain row gives an empty list, not one plain run, so empty means that
    // the cell is drawn without special formatting.
    EXPECT_TRUE(tree->getCellRuns(plain, 0).empty());
}

// Items whose cells a cell source makes read, sort (by the list's own
// order and by a comparator), name paths, fit columns and draw exactly as
// items holding the same cells, bold rows included; a refill in place
// gives a placed row the source's new texts.
TEST_F(TreeListTest, SourcedCellsReadAsHeldCells) {
    struct Row {
        int parent;
        std::vector<std::string> cells;
    };
    // "Zeile 9" and "zeile 9" compare equal, so their places show whether the order of addition
    // survives. The empty cells, the slash in a name and the ä cover drawing and paths.
    std::vector<Row> rows{{-1, {"Zeile 10", "b", "2026-12-03"}},
                          {0, {"Antwort/2", "", "2026-12-01"}},
                          {-1, {"Zeile 9", "a", "2026-12-02"}},
                          {1, {"tief", "c", ""}},
                          {-1, {"zeile 9", "ä", "2026-11-30"}}};
    // The source looks into rows by item index, which works because the items are added in the
    // same order. It holds a reference, so the texts changed at the end of the test are what it
    // gives from then on.
    tree->setCellSource([&rows](int index, int column, std::string& text) {
        text = rows[static_cast<size_t>(index)].cells[static_cast<size_t>(column)];
    });
    auto fill = [&](bool sourced) {
        tree->clear();
        for (size_t i = 0; i < rows.size(); ++i) {
            const int id = 10 + static_cast<int>(i);
            if (sourced)
                tree->addSourcedItem(rows[i].parent, id, static_cast<int>(rows[i].cells.size()));
            else
                tree->addItem(rows[i].parent, id, rows[i].cells);
        }
        tree->setCellsBold(0);
        tree->setCellsBold(3);
        // These runs are set directly on an item whose other cells may come from the source; they
        // replace the "a" of that cell in both kinds of filling.
        tree->setCellRuns(2, 1, {{"rot", SDL_Color{200, 0, 0, 255}, false}});
    };
    auto pixels = [&] {
        app->passes(2);
        std::vector<Uint32> out(static_cast<size_t>(tree->w * tree->h));
        SDL_Rect r{tree->x, tree->y, tree->w, tree->h};
        // ARGB8888 takes four bytes a pixel, hence the row length of four times the width. The two
        // passes before it draw the list in its present state.
        SDL_RenderReadPixels(app->main->renderer, &r, SDL_PIXELFORMAT_ARGB8888, out.data(), tree->w * 4);
        return out;
    };
    // Read in this order: drawing first, for reading the runs makes them.
    auto seen = [&] {
        std::vector<std::string> out;
        const std::vector<Uint32> drawn = pixels();
        // The picture is reduced to a hash, so the whole outcome is one list of strings; a
        // difference in this first entry means that the drawing differs, not the data.
        out.push_back(std::to_string(std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(drawn.data()), drawn.size() * 4))));
        for (int c = 0; c < 3; ++c) out.push_back("breit " + std::to_string(tree->fitColumnWidth(c)));
        for (int row = 0; row < tree->visibleRowCount(); ++row) {
            const int index = tree->getItemIndexAtRow(row);
            std::string line = tree->itemPath(index);
            for (int c = 0; c < 4; ++c) {
                line += " |" + tree->getDisplayText(index, c);
                for (const GuiTreeListCtrl::TextRun& run : tree->getCellRuns(index, c)) line += run.bold ? "*" : "+";
            }
            const GuiTreeListCtrl::Item* item = tree->getItem(index);
            for (const std::string& cell : item->cells) line += " /" + cell;
            out.push_back(line);
        }
        // Finding an item by its path needs the names of the items, so this also checks that
        // sourced names are read for the search. The slash inside the name is escaped.
        EXPECT_TRUE(tree->setValueText("Zeile 10/Antwort\\/2"));
        out.push_back("gewählt " + std::to_string(tree->getSelectedId()));
        return out;
    };
    tree->setColumns({{"Titel", 120}, {"Art", 60}, {"Datum", 90}});
    const GuiTreeListCtrl::Compare byCell = [this](const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b,
                                                   int column) {
        // The comparator asks the list for the text instead of looking into item.cells, so the
        // same function serves items that hold their cells and items whose cells come from the
        // source.
        return GuiTreeListCtrl::defaultCompare(tree->cellText(a, column), tree->cellText(b, column));
    };
    for (bool comparator : {false, true}) {
        for (int column : {-1, 0, 1, 2}) {
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(std::to_string(comparator) + " " + std::to_string(column) + " " +
                             std::to_string(ascending));
                // An empty comparator gives the list back its own order.
                tree->setSortCompare(comparator ? byCell : GuiTreeListCtrl::Compare());
                tree->sortBy(column, ascending);
                fill(false);
                const std::vector<std::string> held = seen();
                fill(true);
                EXPECT_EQ(seen(), held);
                // Sorted again once filled, as a header click does.
                fill(true);
                // Turning the direction and back makes two sorts of a filled list and ends in the
                // order held was taken in, so the same expectation applies.
                tree->sortBy(column, !ascending);
                tree->sortBy(column, ascending);
                EXPECT_EQ(seen(), held);
            }
        }
    }

    // In place: a kept row keeps what it showed, a placed one reads anew.
    tree->setSortCompare({});
    tree->sortBy(0, true);
    fill(true);
    const std::string before = tree->getDisplayText(2, 0);
    rows[2].cells[0] = "Zeile 1";
    rows[4].cells[0] = "A vorne";
    // The count stays at five and nothing moves, so the items are placed at the indices they had.
    tree->beginRefill(5, {});
    for (int i = 0; i < 5; ++i) {
        if (i == 2 || i == 4)
            tree->placeSourcedItem(i, rows[static_cast<size_t>(i)].parent, 10 + i, 3);
        else
            tree->placeItem(i, rows[static_cast<size_t>(i)].parent);
    }
    tree->endRefill();
    // Row 2 was placed from the source and shows the new text. The rows placed with placeItem are
    // not read again, so a caller has to use placeSourcedItem for whatever changed.
    EXPECT_NE(tree->getDisplayText(2, 0), before);
    EXPECT_EQ(tree->getItem(4)->cells[0], "A vorne");
    EXPECT_EQ(tree->getItemIndexAtRow(0), 4) << "sorted by its new text";
    EXPECT_EQ(tree->getItemIndexAtRow(1), 2);
}

TEST_F(TreeListTest, PathsAndValueTextExpandAncestors) {
    const int top = tree->addItem(-1, 1, {"x\\y"});
    const int mid = tree->addItem(top, 2, {"a/b"});
    const int leaf = tree->addItem(mid, 3, {"blatt"});
    // Index 99 does not exist; the item is not refused but goes to the top level, which the depth
    // of 0 below shows.
    tree->addItem(99, 4, {"oben"});
    EXPECT_EQ(tree->getItem(3)->depth, 0);
    // In a path a backslash is doubled and a slash inside a name gets a backslash, so that a bare
    // slash always separates two levels. The C++ literal doubles the backslashes once more.
    EXPECT_EQ(tree->itemPath(mid), "x\\\\y/a\\/b");
    EXPECT_EQ(tree->itemPath(leaf), "x\\\\y/a\\/b/blatt");
    tree->setExpanded(top, false, false);
    tree->setExpanded(mid, false, false);
    app->commands.clear();
    EXPECT_TRUE(tree->setValueText("x\\\\y/a\\/b/blatt"));
    // Both collapsed ancestors are opened and reported from the outside in, and the selection
    // comes last, when the item is already visible. The data are ids, not indices.
    ASSERT_EQ(app->commands.size(), 3u);
    EXPECT_EQ(app->commands[0].command, TreeListExpandedCommand);
    EXPECT_EQ(app->commands[0].data, 1);
    EXPECT_EQ(app->commands[1].data, 2);
    EXPECT_EQ(app->commands[2].command, TreeListSelectedCommand);
    EXPECT_EQ(app->commands[2].data, 3);
    std::string value;
    EXPECT_TRUE(tree->getValueText(value));
    EXPECT_EQ(value, "x\\\\y/a\\/b/blatt");
    // Without the escapes the text names other levels and is refused, and the selection stays as
    // it was.
    EXPECT_FALSE(tree->setValueText("x\\y/a/b"));
    EXPECT_EQ(tree->current, leaf);
    app->commands.clear();
    // An empty text is accepted and clears the selection, without a command, unlike a text that
    // names an item.
    EXPECT_TRUE(tree->setValueText(""));
    EXPECT_EQ(tree->current, -1);
    EXPECT_TRUE(app->commands.empty());
}

// The row count kept while items are added (each asks only its parent)
// is the count a layout from scratch gives, with items collapsed at any
// depth before, between and after the additions.
TEST_F(TreeListTest, RowCountWhileFillingIsTheLaidOutCount) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        tree->clear();
        for (int i = 0; i < 300; ++i) {
            // Three in four items go under a random earlier one, which gives deep and uneven
            // trees; the first has nothing to go under.
            const int parent = i > 0 && random() % 4 != 0 ? static_cast<int>(random() % i) : -1;
            tree->addItem(parent, i, {"n" + std::to_string(i)});
            if (random() % 9 == 0) tree->setExpanded(static_cast<int>(random() % (i + 1)), random() % 2 == 0, false);
            if (random() % 13 == 0) {
                std::vector<int> some;
                // The indices may repeat, so setExpandedAll has to cope with the same item given
                // twice.
                for (int k = 0; k < 5; ++k) some.push_back(static_cast<int>(random() % (i + 1)));
                tree->setExpandedAll(some, random() % 2 == 0, false);
            }
            // visibleOrder lists the rows one by one and is the reference for the count. It is
            // checked after every addition, so a wrong count is reported at the step that caused
            // it.
            ASSERT_EQ(tree->visibleRowCount(), static_cast<int>(tree->visibleOrder().size())) << round << " " << i;
        }
    }
}

// A chain of 100,000 items: filled, found by its path (name by name, not
// item by item) with every collapsed ancestor opened at once and each
// reported from the top down, and drawn with its expander and text inside
// the first column, however deep it lies.
TEST_F(TreeListTest, DeepChainIsFoundByPathAndIndentedNoFurtherThanAPaneShows) {
    tree->addColumn("Name", 300);
    const int depth = 100000;
    std::string path;
    int parent = -1;
    for (int level = 0; level < depth; ++level) {
        // Even levels are called "a/b" and odd ones "o"; the path is built alongside with the
        // slash escaped. Ids equal levels and, in an empty list, indices, which is why one number
        // can stand for all three below.
        parent = tree->addItem(parent, level, {level % 2 ? "o" : "a/b"});
        path += (level ? "/" : "") + std::string(level % 2 ? "o" : "a\\/b");
    }
    EXPECT_EQ(tree->visibleRowCount(), depth);
    tree->setExpandedAll({10, 5000, 99990}, false, false);
    // Everything below item 10 is hidden, whatever the other two do, which leaves levels 0 to 10.
    EXPECT_EQ(tree->visibleRowCount(), 11);
    app->commands.clear();
    ASSERT_TRUE(tree->setValueText(path));
    EXPECT_EQ(tree->current, depth - 1);
    EXPECT_EQ(tree->visibleRowCount(), depth);
    // One command for each of the three collapsed ancestors and one for the selection; the other
    // ancestors were open and are not reported.
    ASSERT_EQ(app->commands.size(), 4u);
    const int opened[] = {10, 5000, 99990};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app->commands[i].command, TreeListExpandedCommand);
        EXPECT_EQ(app->commands[i].data, opened[i]);
    }
    EXPECT_EQ(app->commands[3].command, TreeListSelectedCommand);
    std::string value;
    ASSERT_TRUE(tree->getValueText(value));
    EXPECT_EQ(value, path);

    // Shallow rows stand in 16 px a level; from the depth the column can
    // show on, every row stands where that depth does, expander and text
    // inside the column.
    EXPECT_EQ(tree->indentOf(*tree->getItem(5)), 80);
    const int deepest = tree->indentOf(*tree->getItem(depth - 2));
    // The indent stops where another level would no longer leave 16 px for the expander and 64 for
    // text. In steps of 16 that is 208: 208 + 80 is 288 and fits into 300, while 224 + 80 is 304
    // and does not.
    EXPECT_LE(deepest + 16 + 64, 300);
    EXPECT_GT(deepest + 16 + 16 + 64, 300);
    EXPECT_EQ(tree->indentOf(*tree->getItem(deepest / 16 + 1)), deepest);
    const int deepX = tree->x + deepest + 4;
    // Uses the last item but one, because the deepest has no children and so no expander.
    EXPECT_TRUE(tree->hitTestTwisty(deepX, depth - 2));
    EXPECT_TRUE(tree->hitTestTwisty(deepX, deepest / 16));
    // One level less, at 192, the expander ends at 208, so the point at 212 misses it. This shows
    // that the limit starts at exactly that depth and not earlier.
    EXPECT_FALSE(tree->hitTestTwisty(deepX, deepest / 16 - 1));
}

// Paths name items as itemPath writes them: of items with the same path the
// first added; a text itemPath never writes (a lone or stray backslash)
// names nothing.
TEST_F(TreeListTest, ValueTextNamesTheFirstItemOfAPath) {
    const int a = tree->addItem(-1, 1, {"A"});
    tree->addItem(a, 2, {"x"});
    const int again = tree->addItem(-1, 3, {"A"});
    tree->addItem(again, 4, {"x"});
    tree->addItem(a, 5, {"x"});
    // An item without cells has an empty name, so the path of its child starts with a slash: "/y".
    const int empty = tree->addItem(-1, 6, {});
    const int belowEmpty = tree->addItem(empty, 7, {"y"});
    const int slash = tree->addItem(belowEmpty, 8, {"c\\d/"});
    struct Case {
        const char* text;
        int item;  // -1: refused
    } cases[] = {
        {"A", a},     {"A/x", 1},   {"/y", belowEmpty}, {"/y/c\\\\d\\/", slash},
        {"A/y", -1},  {"B", -1},    {"A\\", -1},        {"/y/c\\d\\/", -1},
        {"A/x/", -1}, {"A//x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Nothing is current before each case, so a refused text has to leave -1, and an accepted
        // one cannot pass because of the case before.
        tree->setSelectedIndex(-1, false);
        EXPECT_EQ(tree->setValueText(c.text), c.item >= 0);
        EXPECT_EQ(tree->current, c.item);
        if (c.item >= 0) {
            // An accepted text must be exactly what itemPath writes for the item found. "A/x" fits
            // three items, and the one at index 1 was added first.
            EXPECT_EQ(tree->itemPath(c.item), c.text);
        }
    }
}

TEST_F(TreeListTest, SelectionOperations) {
    for (int i = 0; i < 6; ++i) tree->addItem(i == 5 ? 4 : -1, 10 + i, {"r" + std::to_string(i)});
    tree->setSelection({3, 5}, true);
    // With single selection only one of several given items remains, here the last one, although
    // it is a child of another row.
    EXPECT_EQ(tree->getSelectedIndices(), (std::vector<int>{5}));
    tree->selectAll(true);
    EXPECT_EQ(tree->getSelectionCount(), 1) << "single selection";
    app->commands.clear();
    tree->setSelection({}, true);
    ASSERT_EQ(app->commands.size(), 1u);
    // A selection that has become empty is reported as well, with -1 in place of an id.
    EXPECT_EQ(app->commands[0].data, -1);
    tree->setMultiSelect(true);
    tree->setSelection({5, 1}, false);
    tree->setExpanded(4, false, false);
    EXPECT_EQ(tree->getSelectedIds(), (std::vector<int>{11, 15})) << "tree order, collapsed included";
    tree->selectAll(false);
    EXPECT_EQ(tree->getSelectionCount(), 6);
    tree->setMultiSelect(false);
    // Going back to single selection cuts a larger selection down to one item, so that the rule of
    // at most one holds at once.
    EXPECT_EQ(tree->getSelectionCount(), 1);
}

TEST_F(TreeListTest, HeaderClicksSortAndEdgesResize) {
    tree->addColumn("Titel", 150);
    tree->addColumn("Autor", 100);
    tree->sortOnHeaderClick = true;
    for (const char* t : {"b", "a", "c"}) tree->addItem(-1, 0, {t, "x"});
    SDL_Rect header{}, edge{};
    ASSERT_TRUE(tree->partRect("header.0", header));
    // Columns count from 0, so column 2 does not exist; a missing number and one followed by other
    // characters are refused as well instead of being read as far as they go.
    EXPECT_FALSE(tree->partRect("header.2.edge", edge));
    EXPECT_FALSE(tree->partRect("header.", edge));
    EXPECT_FALSE(tree->partRect("header.1x", edge));
    ASSERT_TRUE(tree->partRect("header.1.edge", edge));
    // The columns end 250 px from the list's left side, and the part that can be gripped starts 2
    // px before that line.
    EXPECT_EQ(edge.x, 10 + 250 - 2);
    // Three clicks on the same header send 0, -1 and 0, so whoever handles the command must not
    // take its data for a column index as it stands.
    const long expected[] = {0, -1, 0};
    for (long data : expected) {
        send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, header.x + 20, header.y + 3));
        send(MouseButton(wid, SDL_MOUSEBUTTONUP, header.x + 20, header.y + 3));
        ASSERT_EQ(app->commands.back().command, TreeListSortedCommand);
        EXPECT_EQ(app->commands.back().data, data);
    }
    // A press on an edge and a release without motion still report the column.
    send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, edge.x + 2, edge.y + 3));
    send(MouseButton(wid, SDL_MOUSEBUTTONUP, edge.x + 2, edge.y + 3));
    EXPECT_EQ(app->commands.back().command, TreeListColumnResizedCommand);
    EXPECT_EQ(app->commands.back().data, 1);
    send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, edge.x + 2, edge.y + 3));
    send(MouseMotion(wid, edge.x - 300, edge.y + 3));
    // The mouse goes 300 px to the left on a column of 100; the width stops at 24 and the column
    // can still be gripped afterwards.
    EXPECT_EQ(tree->getColumn(1)->width, 24);
    send(MouseButton(wid, SDL_MOUSEBUTTONUP, edge.x - 300, edge.y + 3));
    // x 160 is the line between the two columns. The count of 2 makes this press a double click,
    // which reports the new width at once, without waiting for the release.
    SDL_Event twice = MouseButton(wid, SDL_MOUSEBUTTONDOWN, 10 + 150, 12);
    twice.button.clicks = 2;
    const int before = count(TreeListColumnResizedCommand);
    send(twice);
    EXPECT_EQ(count(TreeListColumnResizedCommand), before + 1);
    tree->scrollX = 0;
    // A column that does not exist gives the least width instead of failing.
    EXPECT_EQ(tree->fitColumnWidth(7), 24);
}

TEST_F(TreeListTest, MultiSelectionPressesAndKeys) {
    tree->addColumn("Name", 200);
    for (int i = 0; i < 8; ++i) tree->addItem(-1, 100 + i, {"Zeile " + std::to_string(i)});
    const int rh = tree->rowHeight;
    // The header takes one row height below the list's top at 10, and 3 px more lie inside the
    // row: row 0 is clicked at 10 + rh + 3.
    auto rowY = [&](int row) { return 10 + rh + row * rh + 3; };
    // Single selection: no keys.
    send(KeyDown(wid, SDLK_DOWN));
    EXPECT_EQ(tree->current, -1);
    tree->setMultiSelect(true);
    // With dragging on, a press may be the start of a drag, so a press on a selected row cannot
    // reduce the selection yet.
    tree->dragEnabled = true;
    send(KeyDown(wid, SDLK_UP));
    EXPECT_EQ(tree->current, 7) << "Up with nothing current selects the last row";
    tree->setSelectedIndex(-1, false);
    send(KeyDown(wid, SDLK_DOWN));
    EXPECT_EQ(tree->current, 0);
    send(KeyDown(wid, SDLK_DOWN, KMOD_LSHIFT));
    send(KeyDown(wid, SDLK_DOWN, KMOD_LSHIFT));
    // Shift keeps the row where the selection began, here 0, and extends it to the current one, so
    // two presses give three rows.
    EXPECT_EQ(tree->getSelectedIndices(), (std::vector<int>{0, 1, 2}));
    // A plain press on one of several keeps them until the release.
    send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, 50, rowY(1)));
    EXPECT_EQ(tree->getSelectionCount(), 3);
    send(MouseButton(wid, SDL_MOUSEBUTTONUP, 50, rowY(1)));
    // The release without a drag makes up for what the press put off: the row that was clicked is
    // now selected alone.
    EXPECT_EQ(tree->getSelectedIndices(), (std::vector<int>{1}));
    // A right press on an unselected row selects it alone.
    send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, 50, rowY(5), SDL_BUTTON_RIGHT));
    EXPECT_EQ(tree->getSelectedIndices(), (std::vector<int>{5}));
    send(MouseButton(wid, SDL_MOUSEBUTTONUP, 50, rowY(5), SDL_BUTTON_RIGHT));
    send(KeyDown(wid, SDLK_a, KMOD_LCTRL));
    EXPECT_EQ(tree->getSelectionCount(), 8);
    // Moving 6 px starts a drag of the whole selection.
    send(MouseButton(wid, SDL_MOUSEBUTTONDOWN, 50, rowY(2)));
    send(MouseMotion(wid, 50, rowY(2) + 6));
    EXPECT_TRUE(root->dragging);
    send(MouseButton(wid, SDL_MOUSEBUTTONUP, 50, rowY(2) + 6));
    // This release ends a drag and not a click, so it must not reduce the selection as the release
    // above did.
    EXPECT_EQ(tree->getSelectionCount(), 8);
    // The drag belongs to the window and not to the list; it is called off here so that it does
    // not outlast the test.
    root->cancelDrag();
}

TEST_F(TreeListTest, Screenshot) {
    tree->addColumn("Titel", 170);
    tree->addColumn("Autor", 100);
    tree->addColumn("Geändert", 160);
    // The documents below are added as 12, 11, 10 and 9 and appear the other way round, with 9
    // ahead of 10, so the picture shows the natural order.
    tree->sortBy(0, true);
    const int folder = tree->addItem(-1, 1, {"Ordner", "anna", "2026-12-17"});
    for (int i = 0; i < 4; ++i)
        tree->addItem(folder, 10 + i, {"Dokument " + std::to_string(12 - i), "björn", "2026-12-1" + std::to_string(i)});
    const int closed = tree->addItem(-1, 2, {"Geschlossen", "", ""});
    tree->addItem(closed, 20, {"versteckt"});
    tree->setExpanded(closed, false, false);
    for (int i = 0; i < 20; ++i) tree->addItem(-1, 30 + i, {"Eintrag " + std::to_string(i), "carla", ""});
    tree->setCellRuns(folder, 1, {{"fett ", SDL_Color{0, 0, 0, 0}, true}, {"rot", SDL_Color{200, 0, 0, 255}, false}});
    // Index 2 is the second document added, not the second row; sorting moves rows but leaves
    // indices alone.
    tree->setSelectedIndex(2, false);
    tree->setDropTarget(4);
    app->passes(3);
    ASSERT_TRUE(SaveScreenshot(app->main->renderer, 640, 400, "controls_tree_list"));
    const SDL_Color headerPixel = PixelAt(app->main->renderer, 100, 12);
    EXPECT_EQ(headerPixel.r, 225);
}

}  // namespace
