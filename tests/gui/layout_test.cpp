// Panels, splitters and box sizers.
#include <gtest/gtest.h>

#include "gui/layout.h"
#include "tests/gui/test_app_support.h"

namespace {

// The slots use up the whole width. The minimum is 3 * 50 plus two gaps of 4, which is 158, so 142
// is left to share. Proportions 1 and 2 give b 47 more and c the other 95, rounding rest included:
// 50 + 4 + 97 + 4 + 145 = 300.
TEST(BoxSizer, SharesExtraSpaceByProportion) {
    TestWidget a(1, 0, 0, 50, 20), b(2, 0, 0, 50, 20), c(3, 0, 0, 50, 20);
    GuiBoxSizer row(GuiSizerOrientation::Horizontal, 4);
    row.add(&a, 0, 0, 0);
    row.add(&b, 1, 0, 0);
    row.add(&c, 2, 0, 0);
    row.layout(0, 0, 300, 40);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(b.x, 54);
    EXPECT_EQ(c.x, 155);
    EXPECT_EQ(a.w, 50);
    EXPECT_EQ(b.w, 97);
    EXPECT_EQ(c.w, 145);
    EXPECT_EQ(a.y, 10);  // not stretched across: centred in the height
    int w = 0, h = 0;
    // By now b and c are wider; adding up their current widths would give 300 instead of 158.
    row.getMinSize(w, h);
    EXPECT_EQ(w, 158);  // stretched items report the size they were added with
    EXPECT_EQ(h, 20);
}

// Each case puts a border of 6 on the flagged sides of one item in a column. Without ExpandAcross
// the item keeps its width and is centred in what the borders leave: 100 - 12 = 88 and (88 - 30) /
// 2 = 29, so x is 35. An odd rest rounds down: 100 - 6 - 31 = 63 adds 31.
TEST(BoxSizer, BordersFillAndCentring) {
    struct Case {
        unsigned flags;
        int slotW, objectW;
        int x, w;
    } cases[] = {
        {GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::ExpandAcross, 100, 30, 6, 88},
        {GuiSizerFlag::Left | GuiSizerFlag::Right, 100, 30, 6 + 29, 30},
        {GuiSizerFlag::Left, 100, 31, 6 + 31, 31},
        {GuiSizerFlag::Right | GuiSizerFlag::ExpandAcross, 100, 30, 0, 94},
        {GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::ExpandAcross, 10, 30, 6, 0},  // never negative
    };
    for (const Case& c : cases) {
        // Declared before the sizer that points to it, so it is destroyed after it.
        TestWidget item(1, 0, 0, c.objectW, 10);
        GuiBoxSizer column(GuiSizerOrientation::Vertical, 0);
        column.add(&item, 1, c.flags, 6);
        // No case sets Top or Bottom, so the border takes nothing from the height of 50.
        column.layout(0, 0, c.slotW, 50);
        EXPECT_EQ(item.x, c.x) << c.flags;
        EXPECT_EQ(item.w, c.w) << c.flags;
        EXPECT_EQ(item.h, 50);  // the proportion stretches along the column
    }
}

// The outer column places the nested row like any other item, and the row then arranges its own
// two. The label's 12 and the gap of 5 put the row at y 20 + 17 = 37, with 100 - 17 = 83 left for
// its height.
TEST(BoxSizer, NestedSizersAndHeights) {
    TestWidget tall(1, 0, 0, 40, 30), filled(2, 0, 0, 40, 10), label(3, 0, 0, 60, 12);
    auto* inner = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 2);
    inner->add(&tall, 0, 0, 0);
    // The border of 3 applies above and below only: y is 37 + 3 and the height 83 - 6 = 77. Along
    // the row nothing is taken off, so x is 10 + 40 + 2 = 52 and the width 200 - 42 = 158.
    inner->add(&filled, 1, GuiSizerFlag::ExpandAcross | GuiSizerFlag::Top | GuiSizerFlag::Bottom, 3);
    GuiBoxSizer outer(GuiSizerOrientation::Vertical, 5);
    outer.add(&label, 0, 0, 0);
    outer.add(inner, 1, GuiSizerFlag::ExpandAcross, 0);
    outer.layout(10, 20, 200, 100);
    EXPECT_EQ(label.x, 10 + 70);
    EXPECT_EQ(label.y, 20);
    EXPECT_EQ(tall.y, 37 + (83 - 30) / 2);  // centred in the nested row's height
    EXPECT_EQ(filled.y, 40);
    EXPECT_EQ(filled.h, 77);
    EXPECT_EQ(filled.x, 52);
    EXPECT_EQ(filled.w, 158);
}

class Containers : public ::testing::Test {
protected:
    // The environment is set up before the application is made. root and id are taken from the
    // application's main window, so they are good only while app lives.
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(640, 480);
        root = app->main->root;
        id = app->main->windowId;
    }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int id = 0;
};

// The cases run in order on one splitter, so a rejected text must leave the sash where the case
// before put it. The sash is 6 wide and each pane keeps 20, which allows 20 to 374 (400 - 6 - 20)
// here: "1e3" is read as 1000 and ends at 374. A trailing space makes the whole text invalid.
TEST_F(Containers, SplitterSashLimitsAndValueText) {
    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 1, 0, 0, 400, 300, SDL_Color{200, 200, 200, 255}, 0)));
    EXPECT_EQ(splitter->sashPosition, 200);
    struct Case {
        const char* text;
        bool ok;
        int sash;
        const char* shown;
    } cases[] = {{"1e3", true, 374, "374"},  {"5", true, 20, "20"},       {"150.6", true, 151, "151"},
                 {"abc", false, 151, "151"}, {"100 ", false, 151, "151"}, {"374", true, 374, "374"}};
    for (const Case& c : cases) {
        EXPECT_EQ(splitter->setValueText(c.text), c.ok) << c.text;
        EXPECT_EQ(splitter->sashPosition, c.sash) << c.text;
        std::string shown;
        EXPECT_TRUE(splitter->getValueText(shown));
        EXPECT_EQ(shown, c.shown);
    }
    // Relies on the last case having left the sash at 374: 374 + 6 = 380, and 20 remain.
    EXPECT_EQ(splitter->first->w, 374);
    EXPECT_EQ(splitter->second->x, 380);
    EXPECT_EQ(splitter->second->w, 20);

    // 46 is 20 + 6 + 20. At 40 the second pane gets 40 - 26 = 14; at 24 the rest would be -2, and
    // the width stops at 1.
    splitter->resize(app->main->renderer, 40, 300);  // below 46: sash 20, second pane at least 1
    EXPECT_EQ(splitter->sashPosition, 20);
    EXPECT_EQ(splitter->second->w, 14);
    splitter->resize(app->main->renderer, 24, 300);
    EXPECT_EQ(splitter->second->w, 1);
}

// This splitter divides its height: the sash starts in the middle and covers rows 150 to 155, and
// the second pane begins at 156.
TEST_F(Containers, SplitterDragAndPaneRouting) {
    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 1, 0, 0, 400, 300, SDL_Color{200, 200, 200, 255}, 1)));
    auto* top = static_cast<TestWidget*>(splitter->first->addChild(new TestWidget(2, 10, 10, 50, 50)));
    auto* bottom = static_cast<TestWidget*>(splitter->second->addChild(new TestWidget(3, 10, 10, 50, 50)));
    EXPECT_EQ(bottom->y, 150 + 6 + 10);

    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 100, 152, SDL_BUTTON_RIGHT));  // right press on the sash
    Route(root, MouseMotion(id, 100, 100));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 100, 100, SDL_BUTTON_RIGHT));
    EXPECT_EQ(splitter->sashPosition, 150);
    EXPECT_TRUE(top->input().empty());

    // The press lands 2 pixels into the sash and the drag keeps that offset, so the pointer at 212
    // means a sash at 210.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 100, 152));
    Route(root, MouseMotion(id, 100, 212));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 100, 212));
    EXPECT_EQ(splitter->sashPosition, 210);
    EXPECT_EQ(bottom->y, 210 + 6 + 10);  // the panes carried their children along

    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 20));
    // The release is over the second pane, but the press at (20, 20) was in the first.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 300, 290));
    EXPECT_EQ(top->count(SDL_MOUSEBUTTONUP), 1);  // the pressed pane gets the release
    EXPECT_EQ(root->focus, top);
    EXPECT_EQ(root->objectAt(100, 212), splitter);  // the sash is the splitter's own
    EXPECT_EQ(root->objectAt(20, 230), bottom);
    EXPECT_EQ(root->findByName(""), nullptr);
    bottom->name = "unten";
    EXPECT_EQ(root->findByName("unten"), bottom);
}

TEST_F(Containers, PanelMovesItsChildrenAndLaysOutBelowItsTitle) {
    auto* panel = static_cast<GuiPanel*>(root->addChild(
        new GuiPanel(nullptr, 1, 20, 30, 200, 100, SDL_Color{230, 230, 230, 255}, "Eigenschaften", GuiDefaultFont)));
    auto* child = static_cast<TestWidget*>(panel->addChild(new TestWidget(2, 5, 5, 50, 20)));
    EXPECT_EQ(child->x, 25);
    // The move is 20 across and 30 down, and the child, placed at (25, 35) when it was added,
    // shifts by the same amounts.
    panel->reposition(40, 60, 200, 100);
    EXPECT_EQ(child->x, 45);
    EXPECT_EQ(child->y, 65);
    // Stops the test here if there is no font, because the next line measures it.
    ASSERT_NE(GuiDefaultFont, nullptr);
    int top = 60 + TTF_FontHeight(GuiDefaultFont) + 4;
    EXPECT_EQ(panel->contentTop(), top);
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    sizer->add(child, 0, GuiSizerFlag::ExpandAcross, 0);
    // Setting the sizer lays the panel out at once; the child loses its own position and its width
    // of 50.
    panel->setSizer(sizer);
    EXPECT_EQ(child->y, top);
    EXPECT_EQ(child->w, 200);
}

// A panel that a sizer places (a page in a splitter's pane) carries its
// children along when the sash or the splitter's size moves it, and lays
// them out again in its new size: nothing is cut off at the top, no band is
// left empty above them.
TEST_F(Containers, APanelPlacedByASizerCarriesItsChildren) {
    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 1, 0, 40, 400, 300, SDL_Color{200, 200, 200, 255}, 1)));
    GuiPanel* pane = splitter->second;
    auto* page = static_cast<GuiPanel*>(
        pane->addChild(new GuiPanel(nullptr, 2, 0, 0, 300, 100, SDL_Color{212, 208, 200, 255}, "", nullptr)));
    auto* title = static_cast<TestWidget*>(page->addChild(new TestWidget(3, 0, 0, 300, 30)));
    auto* body = static_cast<TestWidget*>(page->addChild(new TestWidget(4, 0, 0, 300, 60)));
    auto* rows = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    rows->add(title, 0, GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::ExpandAcross, 6);
    rows->add(body, 1,
              GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::Bottom |
                  GuiSizerFlag::ExpandAcross,
              6);
    // Two sizers work in a chain: the pane's stretches the page, and the page's then arranges
    // title and body inside it.
    page->setSizer(rows);
    auto* fill = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    fill->add(page, 1, GuiSizerFlag::ExpandAcross, 0);
    pane->setSizer(fill);
    // The sash moves down and up at one size, then the size changes under the same sash, then both
    // change. For the first case the pane starts at 40 + 50 + 6 = 96 and is 244 high, so the body
    // gets 244 - 6 - 30 - 6 - 6 = 196.
    struct Case {
        int sash, width, height;
    } cases[] = {{50, 400, 300}, {180, 400, 300}, {120, 400, 300}, {120, 560, 420}, {200, 300, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sash) + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // Resized first, since the range allowed for the sash depends on the splitter's size.
        splitter->resize(app->main->renderer, c.width, c.height);
        splitter->setSashPosition(c.sash);
        EXPECT_EQ(page->y, pane->y);
        EXPECT_EQ(page->h, pane->h);
        EXPECT_EQ(title->y, pane->y + 6);
        EXPECT_EQ(title->x, pane->x + 6);
        EXPECT_EQ(title->w, pane->w - 12);
        EXPECT_EQ(body->y, title->y + 30 + 6);
        EXPECT_EQ(body->y + body->h, pane->y + pane->h - 6);
    }
}

}  // namespace
