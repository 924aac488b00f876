// The list and the combo box: value texts by exact bytes, selection by
// presses, lazy scroll-bar layout, command 1003 and the keys of the combo box.
#include "controls/combo_box.h"
#include "controls/list_ctrl.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

// The tests reach a control in two ways: send() hands an event straight to one control, while
// Route() gives it to the root window, which finds the target and looks after popups. Where send()
// is used for keys, the test sets the focus itself.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(640, 400);
        root = app->main->root;
        wid = app->main->windowId;
    }
    // The event points at this function's own copy of the SDL event, so it is valid only while
    // handleEvent runs.
    void send(GuiObject* target, SDL_Event e) {
        GuiEvent event;
        event.sdl = &e;
        target->handleEvent(event);
    }
    // A running total for the whole test, not the number since the last call; the expected values
    // below therefore add up.
    int changes() const { return app->countCommands(ComboBoxChangedCommand); }

    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int wid = 0;
};

TEST_F(ListTest, ValueTextSelectsByExactBytes) {
    auto* list = static_cast<GuiListCtrl*>(
        root->addChild(new GuiListCtrl(nullptr, 3, 10, 10, 200, 150, SDL_Color{255, 255, 255, 255}, GuiDefaultFont)));
    std::string value = "x";
    // With no items there is nothing to match, so the call fails.
    EXPECT_FALSE(list->setValueText("a"));
    // The ids are ten times the index (0, 10, 20, 30), so an id cannot be mistaken for an index.
    // The size is read before the item is added.
    for (const char* t : {"Äpfel", "Birnen", "äpfel", "Birnen"})
        list->addItem(static_cast<int>(list->items.size()) * 10, t);
    // No row is selected by adding items, unlike in the combo box. The call still succeeds and
    // overwrites the "x" with an empty text.
    EXPECT_TRUE(list->getValueText(value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(list->setValueText("Birnen"));
    EXPECT_EQ(list->selectedIndex, 1) << "the first of two equal texts";
    // A different case or a trailing blank is no match, and a failed call leaves the earlier
    // selection alone.
    EXPECT_FALSE(list->setValueText("birnen"));
    EXPECT_FALSE(list->setValueText("Birnen "));
    EXPECT_EQ(list->selectedIndex, 1);
    EXPECT_TRUE(list->setValueText("äpfel"));
    EXPECT_EQ(list->getSelectedId(), 20);
    // An empty text is a valid value that means no selection, so it succeeds and clears the index.
    EXPECT_TRUE(list->setValueText(""));
    EXPECT_EQ(list->selectedIndex, -1);
    EXPECT_EQ(list->getSelectedItem(), nullptr);
    EXPECT_EQ(app->commands.size(), 0u) << "a list sends no commands";
}

TEST_F(ListTest, PressesSelectRowsAndBarsFollowAtTheNextDrawing) {
    auto* list = static_cast<GuiListCtrl*>(
        root->addChild(new GuiListCtrl(nullptr, 3, 10, 10, 200, 150, SDL_Color{255, 255, 255, 255}, GuiDefaultFont)));
    const int rh = list->rowHeight;
    EXPECT_EQ(rh, TTF_FontLineSkip(GuiDefaultFont) + 4);
    for (int i = 0; i < 3; ++i) list->addItem(i, "Zeile " + std::to_string(i));
    // The list's top is at 10, so this y lies 2 px inside row 1. The next press uses the same
    // offset in row 3, where three items leave no row.
    send(list, MouseButton(wid, SDL_MOUSEBUTTONDOWN, 50, 10 + rh + 2));
    EXPECT_EQ(list->selectedIndex, 1);
    send(list, MouseButton(wid, SDL_MOUSEBUTTONDOWN, 50, 10 + 3 * rh + 2));
    EXPECT_EQ(list->selectedIndex, 1) << "below the last row keeps the selection";

    // Forty rows, each more than 4 px high, take over 160 px and cannot fit into the 150 px of the
    // list.
    for (int i = 3; i < 40; ++i) list->addItem(i, "Zeile " + std::to_string(i));
    EXPECT_FALSE(list->vScroll.visible) << "not before the next drawing";
    app->passes(2);
    EXPECT_TRUE(list->vScroll.visible);
    EXPECT_FALSE(list->hScroll.visible);
    // A single row wider than the 200 px list is enough to bring up the horizontal bar; it also
    // becomes row 40, the last one.
    list->addItem(99, std::string(80, 'W'));
    app->passes(2);
    EXPECT_TRUE(list->hScroll.visible);

    // A negative wheel step scrolls down, one row height for each step.
    send(list, MouseWheel(wid, 50, 50, -2));
    EXPECT_EQ(list->scrollY, 2 * rh);
    list->setSelectedIndex(39);
    // Row 39 ends at 40 * rh, and the selection scrolls until that end meets the bottom of the
    // visible part. The horizontal bar takes 14 of the 150 px, so 136 remain; with rows of 20 px
    // the offset would be 800 - 136 = 664.
    EXPECT_EQ(list->scrollY, 40 * rh - (150 - 14));
    // Clearing also resets the scroll offset and the measured text width, so nothing of the old
    // rows shapes the next layout.
    list->clear();
    EXPECT_EQ(list->scrollY, 0);
    EXPECT_EQ(list->widestTextWidth(), 0);
}

TEST_F(ListTest, ComboBoxSelectionAndCommands) {
    auto* combo = static_cast<GuiComboBox*>(root->addChild(new GuiComboBox(
        nullptr, 8, 10, 10, 150, 24, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 120)));
    combo->addItem(100, "text");
    EXPECT_EQ(combo->selectedIndex, 0);
    combo->addItem(101, "number");
    combo->addItem(102, "date");
    EXPECT_EQ(changes(), 0) << "the first addItem selects without a command";
    // The second argument asks for a command. It is sent even when the index does not change.
    combo->setSelectedIndex(0, true);
    ASSERT_EQ(changes(), 1) << "also for the same index";
    // The command carries the control's id, 8, as its value and the id of the chosen item, 100, as
    // its data.
    EXPECT_EQ(app->commands.back().value, 8);
    EXPECT_EQ(app->commands.back().data, 100);
    // Index 7 is out of range for three items: the selection is cleared, and no command goes out
    // although one was asked for.
    combo->setSelectedIndex(7, true);
    EXPECT_EQ(combo->selectedIndex, -1);
    EXPECT_EQ(changes(), 1);

    // A matching text selects and sends a command. A text without a match keeps the selection, and
    // an empty one clears it; neither sends anything, so the total stays at 2.
    EXPECT_TRUE(combo->setValueText("date"));
    EXPECT_EQ(changes(), 2);
    EXPECT_FALSE(combo->setValueText("Date"));
    EXPECT_EQ(combo->getSelectedId(), 102);
    EXPECT_TRUE(combo->setValueText(""));
    EXPECT_EQ(combo->getSelectedId(), -1);
    EXPECT_EQ(changes(), 2);
    combo->clear();
    // After clear() the box is empty again, so the first added item is selected as at the start.
    combo->addItem(1, "eins");
    EXPECT_EQ(combo->getSelectedLabel(), "eins");
    combo->addItem(2, "zwei");
    combo->addItem(3, "drei");

    // Keys: Up selects the previous, Down opens, nothing moves to the next.
    combo->focused = true;
    combo->setSelectedIndex(2, false);
    send(combo, KeyDown(wid, SDLK_UP));
    EXPECT_EQ(combo->selectedIndex, 1);
    send(combo, KeyDown(wid, SDLK_UP));
    // The second of these two presses finds index 0 already selected and stays there instead of
    // wrapping round.
    send(combo, KeyDown(wid, SDLK_UP));
    EXPECT_EQ(combo->selectedIndex, 0);
    send(combo, KeyDown(wid, SDLK_DOWN));
    EXPECT_EQ(combo->selectedIndex, 0);
    ASSERT_TRUE(combo->dropDownOpen);
    GuiComboBoxDropDown* list = combo->getDropDown();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectedIndex, 0);
    // The list opens directly below the box: 10 + 24 = 34.
    EXPECT_EQ(list->y, 34);

    // The highlighted row keeps it open; another row chooses it.
    const int before = changes();
    send(list, MouseButton(wid, SDL_MOUSEBUTTONDOWN, 30, list->y + 2));
    EXPECT_TRUE(combo->dropDownOpen);
    // Aims 2 px into row 2. The choice closes the list, so the pointer is not used after this.
    send(list, MouseButton(wid, SDL_MOUSEBUTTONDOWN, 30, list->y + list->rowHeight * 2 + 2));
    EXPECT_FALSE(combo->dropDownOpen);
    EXPECT_EQ(combo->selectedIndex, 2);
    EXPECT_EQ(changes(), before + 1);
    app->drain();

    // Space opens the list like Down does. Escape then closes it without a command, so the count
    // stays at before + 1.
    send(combo, KeyDown(wid, SDLK_SPACE));
    ASSERT_NE(combo->getDropDown(), nullptr);
    send(combo->getDropDown(), KeyDown(wid, SDLK_ESCAPE));
    EXPECT_FALSE(combo->dropDownOpen);
    EXPECT_EQ(changes(), before + 1);
    app->drain();
}

TEST_F(ListTest, ComboBoxDropDownThroughTheWindow) {
    auto* combo = static_cast<GuiComboBox*>(root->addChild(new GuiComboBox(
        nullptr, 8, 10, 10, 150, 24, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 120)));
    // All three items share the id 1; only the index tells them apart here.
    for (const char* t : {"eins", "zwei", "drei"}) combo->addItem(1, t);
    // Sends a whole click through the root window, so an open popup gets its chance before the box
    // below it.
    auto press = [&](int px, int py) {
        Route(root, MouseButton(wid, SDL_MOUSEBUTTONDOWN, px, py));
        Route(root, MouseButton(wid, SDL_MOUSEBUTTONUP, px, py));
        app->drain();
    };
    press(50, 20);
    ASSERT_NE(combo->getDropDown(), nullptr);
    press(50, 20);
    EXPECT_FALSE(combo->dropDownOpen) << "a second click on the box closes it";
    EXPECT_EQ(root->popups.size(), 0u);
    press(50, 20);
    ASSERT_NE(combo->getDropDown(), nullptr);
    press(400, 300);  // outside every popup: the window drops the list
    EXPECT_EQ(combo->getDropDown(), nullptr);
    press(50, 20);
    EXPECT_FALSE(combo->dropDownOpen) << "the next click clears the stale open state";
    press(50, 20);
    ASSERT_TRUE(combo->dropDownOpen);
    // Down leaves the highlight on row 0 and Return takes that row. Choosing it sends a command
    // although it was selected already, whereas a press on the highlighted row would keep the list
    // open.
    Route(root, KeyDown(wid, SDLK_DOWN));
    Route(root, KeyDown(wid, SDLK_RETURN));
    app->drain();
    EXPECT_FALSE(combo->dropDownOpen);
    EXPECT_EQ(combo->selectedIndex, 0) << "keys in the list do not move the highlight";
    EXPECT_EQ(changes(), 1);

    combo->clear();
    combo->addItem(1, "eins");
    // Adding the item has selected it, so the selection is removed again without a command. The
    // first Return then opens the list with no row highlighted, and the second one goes to that
    // list.
    combo->setSelectedIndex(-1, false);
    combo->focused = true;
    Route(root, KeyDown(wid, SDLK_RETURN));
    ASSERT_TRUE(combo->dropDownOpen);
    Route(root, KeyDown(wid, SDLK_RETURN));
    app->drain();
    EXPECT_FALSE(combo->dropDownOpen);
    EXPECT_EQ(changes(), 1) << "Return with nothing highlighted closes without a command";
}

TEST_F(ListTest, Screenshot) {
    auto* list = static_cast<GuiListCtrl*>(
        root->addChild(new GuiListCtrl(nullptr, 3, 10, 10, 200, 150, SDL_Color{255, 255, 255, 255}, GuiDefaultFont)));
    for (int i = 0; i < 20; ++i)
        list->addItem(i, "Eintrag " + std::to_string(i) + (i == 4 ? " mit einem sehr langen Text" : ""));
    list->setSelectedIndex(2);
    auto* combo = static_cast<GuiComboBox*>(root->addChild(new GuiComboBox(
        nullptr, 8, 240, 10, 150, 24, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 100)));
    // Longer than the 126 px (150 - 24) that the label may take. The loop at the end checks
    // columns 369 to 371, between the cut at 240 + 3 + 126 and the arrow box at 372.
    combo->addItem(1, "Ein sehr langer Eintrag, der abgeschnitten wird");
    auto* open = static_cast<GuiComboBox*>(root->addChild(new GuiComboBox(
        nullptr, 9, 420, 10, 150, 24, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 100)));
    for (const char* t : {"Text", "Zahl", "Datum", "Wahrheitswert"}) open->addItem(1, t);
    // A box only 12 px high, to show how text and arrow look when there is little room.
    auto* small = static_cast<GuiComboBox*>(root->addChild(new GuiComboBox(
        nullptr, 10, 240, 60, 80, 12, SDL_Color{230, 230, 230, 255}, SDL_Color{0, 0, 0, 255}, GuiDefaultFont, 100)));
    small->addItem(1, "klein");
    open->focused = true;
    open->openDropDown();
    app->passes(3);
    SDL_Renderer* r = app->main->renderer;
    ASSERT_TRUE(SaveScreenshot(r, 640, 400, "controls_lists"));
    // Reads the first pixels of row 2, 2 px in from the list's left edge, where the selection's
    // background shows.
    const SDL_Color sel = PixelAt(r, 12, 10 + 2 * list->rowHeight + 1);
    EXPECT_EQ(sel.r, 0);
    EXPECT_EQ(sel.g, 120);
    EXPECT_EQ(sel.b, 215);
    // The label, drawn from x + 3, is cut after w - 24 px: nothing of it in the 3 px before the arrow box.
    for (int px = 240 + 3 + 150 - 24; px < 240 + 150 - 18; ++px)
        for (int py = 12; py < 32; ++py) EXPECT_EQ(PixelAt(r, px, py).r, 255) << px << "," << py;
}

}  // namespace
