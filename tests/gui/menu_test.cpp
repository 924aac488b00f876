// Menus, the menu bar and the tool bar: labels, geometry, keys, pointer and
// the commands they send.
#include <gtest/gtest.h>

#include "gui/menu.h"
#include "gui/text.h"
#include "gui/tool_bar.h"
#include "tests/gui/test_app_support.h"

namespace {

TEST(MenuLabels, Mnemonics) {
    struct Case {
        const char* label;
        const char* text;
        // Both count bytes of the UTF-8 text after the ampersands are gone: "Ö" takes two, so the
        // f in "Öffnen" is at 2, and "€" has length 3. A position of -1 means no mnemonic. A
        // doubled ampersand becomes a plain one, a single one at the end is dropped, and of
        // several mnemonics the last wins.
        int position, length;
    } cases[] = {
        {"Save &&As", "Save &As", -1, 0},
        {"&Datei", "Datei", 0, 1},
        {"Ö&ffnen ...", "Öffnen ...", 2, 1},
        {"&Öl", "Öl", 0, 2},
        {"A&", "A", -1, 0},
        {"&a&b", "ab", 1, 1},
        {"x&€", "x€", 1, 3},
        {"", "", -1, 0},
        {"&&&x", "&x", 1, 1},
    };
    for (const Case& c : cases) {
        GuiMnemonic m = GuiParseMnemonic(c.label);
        EXPECT_EQ(m.text, c.text) << c.label;
        EXPECT_EQ(m.position, c.position) << c.label;
        EXPECT_EQ(m.length, c.length) << c.label;
    }
    std::string text, shortcut;
    // The split is at the tab; the ampersand stays in the text, for GuiParseMnemonic to deal with
    // later.
    GuiSplitLabel("S&peichern\tStrg+S", text, shortcut);
    EXPECT_EQ(text, "S&peichern");
    EXPECT_EQ(shortcut, "Strg+S");
}

// A label of the wanted width in the default font, built from narrow and wide letters.
std::string LabelOfWidth(int wanted) {
    // Tries up to 11 wide and 29 narrow letters, narrow ones first, and takes the first exact
    // match. Whether one exists depends on the font, so callers check for the empty string.
    for (int wide = 0; wide < 12; ++wide)
        for (int narrow = 0; narrow < 30; ++narrow) {
            std::string s = std::string(static_cast<size_t>(wide), 'm') + std::string(static_cast<size_t>(narrow), 'l');
            if (GuiTextWidth(GuiDefaultFont, s) == wanted) return s;
        }
    return "";
}

class Menus : public ::testing::Test {
protected:
    // A derived fixture must call this first. Without the default font the widths below could not
    // be measured, so its absence fails the set-up.
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(640, 480);
        root = app->main->root;
        id = app->main->windowId;
        ASSERT_NE(GuiDefaultFont, nullptr);
    }
    // Items get consecutive ids from firstId on, in the order of the labels. The height is given
    // as 0 because the menu works it out from its rows later.
    GuiMenu* menu(std::initializer_list<const char*> labels, int firstId = 100) {
        auto* m = new GuiMenu(root, -1, 0, 0, 50, 0, SDL_Color{240, 240, 240, 255}, "m", GuiDefaultFont);
        int next = firstId;
        for (const char* label : labels) m->addItem(new GuiMenuItem(next++, label));
        return m;
    }
    // The ids start at 10, 20 and 30, so a command's value tells both the title and the row: 11 is
    // "Beenden", the second row under the first title.
    GuiMenuBar* bar() {
        auto* b = static_cast<GuiMenuBar*>(
            root->addChild(new GuiMenuBar(root, 1, SDL_Color{255, 255, 255, 255}, "bar", GuiDefaultFont)));
        b->addTopMenu("&Datei", menu({"&Neu", "&Beenden"}, 10));
        b->addTopMenu("&Bearbeiten", menu({"&Kopieren"}, 20));
        b->addTopMenu("&Hilfe", menu({"&Info"}, 30));
        return b;
    }
    void key(SDL_Keycode k, Uint16 mod = KMOD_NONE) { Route(root, KeyDown(id, k, mod)); }
    // Searches from the newest command back and skips other kinds; -1 means no menu command was
    // sent.
    int lastMenuCommand() {
        for (auto it = app->commands.rbegin(); it != app->commands.rend(); ++it)
            if (it->command == MenuCommand) return it->value;
        return -1;
    }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    unsigned int id = 0;
};

TEST_F(Menus, RowsWidthsAndTitles) {
    TTF_Font* font = nullptr;
    // The exact pixel heights below hold only for a line skip of 17, so a size that has it is
    // searched for. Sizes that do not fit are closed at once; the one found is closed further
    // down.
    for (int size = 8; size < 30 && !font; ++size) {
        TTF_Font* f = GuiOpenFontAtSize(size);
        if (f && TTF_FontLineSkip(f) == 17)
            font = f;
        else if (f)
            GuiCloseFont(f);
    }
    ASSERT_NE(font, nullptr) << "no size of the default font has a line skip of 17";
    auto* m = new GuiMenu(root, -1, 0, 0, 50, 0, SDL_Color{240, 240, 240, 255}, "m", font);
    for (int i = 0; i < 3; ++i) m->addItem(new GuiMenuItem(i + 1, "Eintrag"));
    // A row is the line skip plus 5, so three rows of 22 make 66.
    EXPECT_EQ(m->lineHeight(), 22);
    m->openAt(root, 10, 10);
    EXPECT_EQ(m->h, 66);
    int text = GuiTextWidth(font, "Eintrag");
    EXPECT_EQ(m->requiredWidth(), text + 16);
    // The widest row decides. It is measured without its ampersand and has its shortcut added; the
    // null entry after it must neither fail nor change the width.
    m->addItem(new GuiMenuItem(9, "Speichern &unter\tStrg+Umschalt+S"));
    m->items.back()->checkable = true;
    m->addItem(nullptr);
    EXPECT_EQ(m->requiredWidth(),
              GuiTextWidth(font, "Speichern unter") + GuiTextWidth(font, "Strg+Umschalt+S") + 48 + 18);
    // The menu was built with this font, so it is closed and the destroy queue run before the font
    // goes. m must not be used after this.
    root->closeAllPopups(true);
    root->processDestroyQueue();
    GuiCloseFont(font);

    GuiMenuBar* b = bar();
    EXPECT_EQ(b->w, 640);
    EXPECT_EQ(b->menus[0].x, 0);
    // Titles are measured by the text shown, without the ampersand, plus 24, and follow each other
    // without a gap.
    for (const auto& top : b->menus)
        EXPECT_EQ(top.w, GuiTextWidth(GuiDefaultFont, GuiParseMnemonic(top.label).text) + 24) << top.label;
    EXPECT_EQ(b->menus[1].x, b->menus[0].w);
    // A label of exactly 40 pixels checks the padding as a plain number: 40 + 24 = 64.
    std::string forty = LabelOfWidth(40);
    ASSERT_FALSE(forty.empty());
    b->addTopMenu(forty, nullptr);
    EXPECT_EQ(b->menus.back().w, 64);
    EXPECT_EQ(b->menus.back().x, b->menus[2].x + b->menus[2].w);
    // Without a font the text counts as 0 wide and only the padding of 24 is left. A title may
    // also come without a menu.
    GuiMenuBar fontless(nullptr, 2, SDL_Color{255, 255, 255, 255}, "x", nullptr);
    fontless.addTopMenu("&Datei", nullptr);
    EXPECT_EQ(fontless.menus[0].w, 24);
}

TEST_F(Menus, KeysChooseMoveAndSwitchTitles) {
    GuiMenuBar* b = bar();
    ASSERT_TRUE(b->openTopMenuIndex(0));
    GuiMenu* file = b->menus[0].menu;
    EXPECT_EQ(root->activePopup, file);
    EXPECT_TRUE(file->attached);
    // The menu hangs directly below the bar, which is 25 high.
    EXPECT_EQ(file->y, 25);

    // Nothing is highlighted when a menu opens, so the first Down goes to row 0. With two rows, Up
    // from 0 wraps to 1 and Down from 1 wraps back to 0.
    key(SDLK_DOWN);
    EXPECT_EQ(file->highlighted, 0);
    key(SDLK_UP);
    EXPECT_EQ(file->highlighted, 1);
    key(SDLK_DOWN);
    EXPECT_EQ(file->highlighted, 0);
    key(SDLK_b, KMOD_LCTRL);  // mnemonics need no Ctrl
    EXPECT_EQ(app->countCommands(MenuCommand), 0);
    // Chooses "&Beenden" by its letter, whichever row is highlighted. The choice closes the menu
    // and resets the bar's open index.
    key(SDLK_b);
    EXPECT_EQ(lastMenuCommand(), 11);
    EXPECT_EQ(app->commands.back().source, file);
    EXPECT_TRUE(root->popups.empty());
    EXPECT_EQ(b->openIndex, -1);
    EXPECT_EQ(file->parent, nullptr);  // kept: detached, not destroyed

    // The same menu opens a second time, which works because choosing only detached it.
    b->openTopMenuIndex(0);
    key(SDLK_RIGHT);  // no submenu on the row: the next title
    EXPECT_EQ(b->openIndex, 1);
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);
    EXPECT_EQ(b->openIndex, 0);  // wrapped
    key(SDLK_LEFT);
    EXPECT_EQ(b->openIndex, 2);
    GuiMenu* help = b->menus[2].menu;
    key(SDLK_DOWN);
    key(SDLK_UP);  // one entry: stays
    key(SDLK_DOWN);
    EXPECT_EQ(help->highlighted, 0);
    key(SDLK_RETURN);
    EXPECT_EQ(lastMenuCommand(), 30);
    b->openTopMenuIndex(1);
    key(SDLK_ESCAPE);
    EXPECT_TRUE(root->popups.empty());
    EXPECT_EQ(b->openIndex, -1);
    // Still the two commands from the mnemonic and from Return: Escape closes without sending one.
    EXPECT_EQ(app->countCommands(MenuCommand), 2);
}

TEST_F(Menus, SubmenusOpenOnHoverAndCloseAlone) {
    GuiMenu* m = menu({"&Eins"});
    int filled = 0;
    // The entry has a function that fills its submenu instead of a fixed list. It counts its
    // calls, to show when the submenu is built.
    m->addItem(new GuiMenuItem(0, "&Zuletzt", true, [&filled](GuiMenu& sub) {
        ++filled;
        sub.addItem(new GuiMenuItem(77, "a.kb"));
        sub.items.back()->name = "recent_a";
    }));
    m->openAt(root, 100, 100);
    int p = m->lineHeight();
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 110, 100 + p + 3));  // a click on it does nothing
    EXPECT_EQ(root->popups.size(), 1u);
    EXPECT_EQ(app->countCommands(MenuCommand), 0);
    // The pointer is 3 pixels into the second row. Moving over it opens the submenu, which the
    // press at the same place did not do.
    Route(root, MouseMotion(id, 110, 100 + p + 3));
    ASSERT_EQ(root->popups.size(), 2u);
    auto* sub = static_cast<GuiMenu*>(root->popups.back());
    EXPECT_EQ(filled, 1);
    // The submenu overlaps its parent's right edge by 2 pixels and starts level with the row that
    // opened it.
    EXPECT_EQ(sub->x, m->x + m->w - 2);
    EXPECT_EQ(sub->y, 100 + p);
    EXPECT_GE(sub->w, 240);
    EXPECT_EQ(sub->parentMenu, m);
    GuiObject* part = nullptr;
    SDL_Rect r{};
    // A part can be found by an item's name, but the object returned is the menu that holds the
    // item.
    ASSERT_TRUE(root->findPart("recent_a", part, r));
    EXPECT_EQ(part, sub);
    key(SDLK_LEFT);  // closes only the submenu
    EXPECT_EQ(root->popups.size(), 1u);
    // Carries out the pending destruction, so sub must not be used until it is fetched again
    // below.
    root->processDestroyQueue();
    Route(root, MouseMotion(id, 110, 100 + p + 3));  // the same row: nothing changes
    EXPECT_EQ(root->popups.size(), 1u);
    // The pointer has to leave for the first row and come back before the submenu opens again.
    Route(root, MouseMotion(id, 110, 103));
    Route(root, MouseMotion(id, 110, 100 + p + 3));
    ASSERT_EQ(root->popups.size(), 2u);
    sub = static_cast<GuiMenu*>(root->popups.back());
    // sub->x + 5 is 3 pixels past the parent's right edge, so the pointer is over the submenu
    // alone.
    Route(root, MouseMotion(id, sub->x + 5, 100 + p + 3));
    EXPECT_EQ(sub->highlighted, 0);
    app->onFrame(app->main);  // a submenu takes its size when first drawn
    EXPECT_EQ(sub->h, p);
    // The press alone chooses; no release is sent. Choosing in the submenu closes its parent as
    // well.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, sub->x + 5, 100 + p + 3));
    EXPECT_EQ(lastMenuCommand(), 77);
    EXPECT_TRUE(root->popups.empty());
    EXPECT_EQ(filled, 2);  // rebuilt on each opening
}

// The window is 640 x 480. Opened at x 630 the menu would run out on the right, so its right edge
// goes to 630 instead; at y 470 its bottom edge goes to 470. Neither coordinate may fall below 0.
TEST_F(Menus, OpeningNearTheEdgesFlips) {
    struct Case {
        int x, y;
        bool flipX, flipY;
    } cases[] = {{100, 100, false, false}, {630, 100, true, false}, {100, 470, false, true}, {5, 470, false, true}};
    for (const Case& c : cases) {
        GuiMenu* m = menu({"Erster Eintrag", "Zweiter Eintrag"});
        m->openAt(root, c.x, c.y);
        EXPECT_EQ(m->x, c.flipX ? std::max(c.x - m->w, 0) : c.x) << c.x;
        EXPECT_EQ(m->y, c.flipY ? std::max(c.y - m->h, 0) : c.y) << c.y;
        root->closeAllPopups(true);
        root->processDestroyQueue();
    }
    // 23 rows fit neither below nor above y 300. With rows of 22 pixels they would need 506, more
    // than the whole window.
    GuiMenu* huge = menu({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                          "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w"});
    huge->openAt(root, 10, 300);
    EXPECT_EQ(huge->y, 0);  // never above the window
}

TEST_F(Menus, PointerOverAnotherTitleSwitchesTheOpenMenu) {
    GuiMenuBar* b = bar();
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 5, 10));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 5, 10));
    EXPECT_EQ(b->openIndex, 0);
    // A plain move with no button held: once one title is open, passing over another replaces the
    // popup, so there is still just one.
    Route(root, MouseMotion(id, b->menus[1].x + 5, 10));
    EXPECT_EQ(b->openIndex, 1);
    EXPECT_EQ(root->activePopup, b->menus[1].menu);
    EXPECT_EQ(root->popups.size(), 1u);
    SDL_Rect r{};
    b->menus[1].menu->name = "edit_menu";
    // The bar answers to the name of a menu with the rectangle of that menu's title, not of the
    // menu itself.
    EXPECT_TRUE(b->partRect("edit_menu", r));
    EXPECT_EQ(r.x, b->menus[1].x);
    EXPECT_EQ(r.h, 25);
}

// Clicks that come in one pass of the loop, before the opened menu was ever
// drawn: the second one chooses in the menu the first one opened.
TEST_F(Menus, AClickInAMenuNotDrawnYetChooses) {
    GuiMenuBar* b = bar();
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 5, 10));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 5, 10));
    GuiMenu* file = b->menus[0].menu;
    // The middle of the second row: with a menu at y 25 and rows of 22, that is 25 + 22 + 11 = 58,
    // inside 47 to 68. This needs the menu's position to be right before any frame is drawn.
    const int x = file->x + 10, y = file->y + file->lineHeight() + file->lineHeight() / 2;  // "Beenden"
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, x, y));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, x, y));
    EXPECT_EQ(lastMenuCommand(), 11);
    EXPECT_TRUE(root->popups.empty());
}

TEST_F(Menus, OpeningAMenuByMouseLeavesTheEditorFocused) {
    GuiMenuBar* b = bar();
    auto* editor = static_cast<TestEditor*>(root->addChild(new TestEditor(9, 10, 100, 200, 100)));
    // Focus is set directly, so that the click on the title is the only thing that could take it
    // away.
    root->setFocus(editor);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, b->menus[1].x + 5, 10));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, b->menus[1].x + 5, 10));
    EXPECT_EQ(b->openIndex, 1);
    EXPECT_EQ(root->focus, editor);
    EXPECT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
}

// A context menu the application keeps may outlive the window it was
// shown in (checked under AddressSanitizer).
TEST_F(Menus, KeptContextMenuOutlivesItsWindow) {
    AppWindow* other = app->openWindow("Dokument", 300, 200);
    auto* kept = new GuiMenu(nullptr, -1, 0, 0, 80, 0, SDL_Color{240, 240, 240, 255}, "context", GuiDefaultFont);
    // With keep set, closing only detaches the menu. The test holds it throughout and deletes it
    // at the end.
    kept->keep = true;
    kept->addItem(new GuiMenuItem(5, "&Kopieren"));
    kept->openAt(other->root, 20, 20);
    app->onFrame(other);
    Route(other->root, KeyDown(other->windowId, SDLK_ESCAPE));
    EXPECT_EQ(kept->parent, nullptr);
    EXPECT_EQ(kept->window, nullptr);
    kept->openAt(other->root, 30, 30);  // open again, and the window goes while it is open
    app->onFrame(other);
    EXPECT_EQ(kept->window, other->root);
    // From here on other is gone. The menu was open in it and must have let go of its root, or
    // window would point to freed memory.
    app->destroyWindow(other->windowId);
    EXPECT_EQ(kept->window, nullptr);
    delete kept;
}

// The bar owns its menus: a closed one is deleted with the bar, an open one
// is first taken out of the window (checked under AddressSanitizer).
TEST_F(Menus, BarDeletesItsMenusOpenOrClosed) {
    GuiMenuBar* b = bar();
    // One menu is open and the other two are closed, so both ways of deleting happen in one run.
    b->openTopMenuIndex(1);
    key(SDLK_DOWN);
    b->requestDestroy();
    root->processDestroyQueue();
    EXPECT_TRUE(root->popups.empty());
    EXPECT_EQ(root->activePopup, nullptr);
    EXPECT_TRUE(root->children.empty());
    // Events after the destruction must not reach the bar or its menus through a leftover popup or
    // focus.
    key(SDLK_DOWN);
    Route(root, MouseMotion(id, 20, 40));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 40));
}

class Tools : public Menus {
protected:
    void SetUp() override {
        Menus::SetUp();
        tools = static_cast<GuiToolBar*>(
            root->addChild(new GuiToolBar(nullptr, 3, 0, 25, 640, 32, SDL_Color{240, 240, 240, 255}, GuiDefaultFont)));
    }
    // releaseX moves only the release; the default of -1 releases where the button was pressed.
    void click(int x, int y, int releaseX = -1) {
        Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, x, y));
        Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, releaseX < 0 ? x : releaseX, y));
    }
    GuiToolBar* tools = nullptr;
};

TEST_F(Tools, LayoutWidths) {
    std::string label = LabelOfWidth(50);
    ASSERT_FALSE(label.empty());
    tools->setShowLabels(true);
    tools->addTool(1, label, "", "", "text_tool");
    tools->addSeparator();
    tools->addTool(2, "", "data/icons/none.png", "", "icon_tool");
    tools->addTool(3, "", "", "", "empty_tool");
    tools->addTool(4, "Neu", "data/icons/none.png", "", "both_tool");
    int labelNeu = GuiTextWidth(GuiDefaultFont, "Neu");
    // The bar starts at 4 and leaves 2 between entries, and the separator counts as one: 4 + 58 +
    // 2 = 64, 64 + 9 + 2 = 75, 75 + 30 + 2 = 107, 107 + 24 + 2 = 133. The 58 is the label's 50
    // plus 8.
    struct Case {
        int index, x, w;
    } cases[] = {{0, 4, 58}, {1, 64, 9}, {2, 75, 30}, {3, 107, 24}, {4, 133, 32 + 2 + labelNeu}};
    for (const Case& c : cases) {
        EXPECT_EQ(tools->getTool(c.index)->x, c.x) << c.index;
        EXPECT_EQ(tools->getTool(c.index)->w, c.w) << c.index;
    }
    // With labels off, the tool that has both shrinks to the width of one with an icon alone.
    tools->setShowLabels(false);
    EXPECT_EQ(tools->getTool(4)->w, 30);
    // Five entries have the indices 0 to 4; an index past the end gives null, and so does an id no
    // tool has.
    EXPECT_EQ(tools->getTool(5), nullptr);
    EXPECT_EQ(tools->findTool(0), nullptr);
    SDL_Rect r{};
    ASSERT_TRUE(tools->partRect("icon_tool", r));
    EXPECT_EQ(r.x, 75);
    EXPECT_EQ(r.y, 29);
    EXPECT_EQ(r.h, 24);
}

TEST_F(Tools, ClicksSendTheirIdAndCheckedState) {
    tools->addTool(1, "Eins", "", "Erstes Werkzeug", "one");
    tools->addSeparator();
    tools->addTool(2, "Zwei", "", "", "two");
    tools->addTool(3, "Drei", "", "", "three");
    const auto* one = tools->getTool(0);
    const auto* sep = tools->getTool(1);
    const auto* two = tools->getTool(2);
    int y = 25 + 16;
    int oneX = one->x + 2, twoX = two->x + 2;

    click(oneX, y, twoX);  // released over another tool
    EXPECT_EQ(app->countCommands(MenuCommand), 0);
    // The bar is 32 high from y 25 on, so it covers rows 25 to 56.
    for (int rowY : {25, 26, 25 + 30, 25 + 31}) {  // the two top and bottom rows hit nothing
        click(oneX, rowY);
        EXPECT_EQ(app->countCommands(MenuCommand), 0) << rowY;
    }
    // The state at the press decides: enabling the tool before the release does not turn it into a
    // click.
    tools->setEnabled(2, false);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, twoX, y));
    tools->setEnabled(2, true);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, twoX, y));
    EXPECT_EQ(app->countCommands(MenuCommand), 0);

    // A toggle tool flips with each click and sends its new state, first 1, then 0. Tool 1 is no
    // toggle, so a click leaves the state given by setChecked and sends 1.
    tools->setToggle(2, true);
    click(twoX, y);
    click(twoX, y);
    tools->setChecked(1, true);
    click(oneX, y);
    // Must hold before the lines below index back from the end; with fewer than three commands n -
    // 3 would wrap around.
    ASSERT_EQ(app->countCommands(MenuCommand), 3);
    size_t n = app->commands.size();
    EXPECT_EQ(app->commands[n - 3].value, 2);
    EXPECT_EQ(app->commands[n - 3].data, 1);
    EXPECT_EQ(app->commands[n - 2].data, 0);
    EXPECT_EQ(app->commands[n - 1].value, 1);
    EXPECT_EQ(app->commands[n - 1].data, 1);
    EXPECT_EQ(app->commands[n - 1].source, tools);
    EXPECT_EQ(root->focus, nullptr);  // the tool bar never takes the focus

    Route(root, MouseMotion(id, oneX, y));
    EXPECT_EQ(tools->tooltip, "Erstes Werkzeug");
    // The middle of the 9 pixel wide separator. Moving there has to clear the tip left by the
    // first tool.
    Route(root, MouseMotion(id, sep->x + tools->x + 4, y));
    EXPECT_EQ(tools->tooltip, "");
    EXPECT_FALSE(tools->isChecked(99));
    tools->setChecked(99, true);  // unknown: ignored
}

}  // namespace
