// The toolkit's look: menu bar with an open menu (highlighted and checked
// rows, shortcut, submenu arrow), tool bars in every state with a
// separator, a splitter with a titled panel, and a tooltip. Written to
// build/screenshots/toolkit.png; the colours are checked at pixels computed
// from the geometry.
#include <gtest/gtest.h>

#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/text.h"
#include "gui/tool_bar.h"
#include "tests/gui/test_app_support.h"

namespace {

::testing::AssertionResult ColourAt(SDL_Renderer* renderer, int x, int y, SDL_Color want) {
    SDL_Color got = PixelAt(renderer, x, y);
    if (got.r == want.r && got.g == want.g && got.b == want.b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): (" << int(got.r) << ", " << int(got.g)
                                         << ", " << int(got.b) << ") instead of (" << int(want.r) << ", " << int(want.g)
                                         << ", " << int(want.b) << ")";
}

constexpr SDL_Color White{255, 255, 255, 255}, Black{0, 0, 0, 255}, Highlight{0, 0, 150, 255},
    HighlightEdge{160, 160, 200, 255}, ToolBg{236, 236, 236, 255}, MenuBg{245, 245, 245, 255};

TEST(ToolkitLook, Screenshot) {
    GuiTestEnvironment();
    GuiTestApp app(640, 420, SDL_Color{200, 200, 200, 255});
    GuiWindow* root = app.main->root;
    unsigned int id = app.main->windowId;
    SDL_Renderer* renderer = app.main->renderer;
    TTF_Font* font = GuiDefaultFont;
    ASSERT_NE(font, nullptr);

    auto* bar = static_cast<GuiMenuBar*>(root->addChild(new GuiMenuBar(root, 1, White, "bar", font)));
    auto* file = new GuiMenu(nullptr, -1, 0, 0, 200, 0, MenuBg, "Datei", font);
    file->addItem(new GuiMenuItem(10, "&Neu\tStrg+N"));
    file->addItem(new GuiMenuItem(11, "Ö&ffnen ...\tStrg+O"));
    file->addItem(new GuiMenuItem(12, "&Zuletzt geöffnet", true,
                                  [font](GuiMenu& sub) { sub.addItem(new GuiMenuItem(20, "a.kb")); }));
    GuiMenuItem* preview = file->addItem(new GuiMenuItem(13, "&Vorschau\tF3"));
    preview->checkable = preview->checked = true;
    file->addItem(new GuiMenuItem(14, "Save &&As"));
    file->addItem(new GuiMenuItem(15, "&Beenden\tStrg+Q"));
    bar->addTopMenu("&Datei", file);
    bar->addTopMenu("&Bearbeiten", new GuiMenu(nullptr, -1, 0, 0, 100, 0, MenuBg, "Bearbeiten", font));
    bar->addTopMenu("&Ansicht", new GuiMenu(nullptr, -1, 0, 0, 100, 0, MenuBg, "Ansicht", font));

    auto* tools = static_cast<GuiToolBar*>(root->addChild(new GuiToolBar(nullptr, 2, 0, 25, 640, 32, ToolBg, font)));
    tools->setShowLabels(true);
    // Spacers keep the tools of interest clear of the open menu.
    tools->addTool(36, "Öffnen", "", "", "tool_open");
    tools->addTool(37, "Speichern", "", "", "tool_save");
    tools->addTool(38, "Kopieren", "", "", "tool_copy");
    tools->addTool(39, "Einfügen", "", "", "tool_paste");
    tools->addTool(31, "Neu", "", "Neues Dokument", "tool_new");
    tools->addTool(32, "Vorschau", "", "Vorschau zeigen", "tool_preview");
    tools->setToggle(32, true);
    tools->setChecked(32, true);
    tools->addTool(33, "Löschen", "", "In den Papierkorb", "tool_delete");
    tools->setEnabled(33, false);
    tools->addSeparator();
    tools->addTool(34, "Suchen", "", "Im Wissensspeicher suchen", "tool_search");
    tools->addTool(35, "Drucken", "", "", "tool_print");

    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 3, 0, 57, 640, 363, SDL_Color{225, 225, 225, 255}, 0)));
    splitter->setSashPosition(380);
    auto* panel = static_cast<GuiPanel*>(splitter->second->addChild(
        new GuiPanel(nullptr, 4, 10, 170, 230, 180, SDL_Color{235, 235, 235, 255}, "Eigenschaften – „Titel“", font)));
    auto* pressedBar =
        static_cast<GuiToolBar*>(panel->addChild(new GuiToolBar(nullptr, 5, 10, 40, 200, 32, ToolBg, font)));
    pressedBar->setShowLabels(true);
    pressedBar->addTool(41, "Gedrückt", "", "", "tool_pressed");

    app.drain();
    // The pointer presses the second tool bar's tool and is held there.
    SDL_Rect pressedRect{};
    ASSERT_TRUE(pressedBar->partRect("tool_pressed", pressedRect));
    Route(root, MouseMotion(id, pressedRect.x + 10, pressedRect.y + 10));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, pressedRect.x + 10, pressedRect.y + 10));
    ASSERT_EQ(pressedBar->pressed, 0);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 2000, 2000));  // released far away: no click
    pressedBar->pressed = 0;                                      // and staged as still held for the picture
    pressedBar->hovered = 0;

    // Hovering a tool shows its tooltip after half a second.
    SDL_Rect searchRect{};
    ASSERT_TRUE(tools->partRect("tool_search", searchRect));
    int mx = searchRect.x + 8, my = searchRect.y + 8;
    Route(root, MouseMotion(id, mx, my));
    root->update(1000);
    root->update(1600);
    ASSERT_TRUE(root->tooltipVisible);
    GuiObject* tipped = root->tooltipObject;

    // Open the file menu from the bar and highlight its second row.
    testing::internal::CaptureStdout();
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 600, 10));  // beside the titles
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 600, 10));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MENU UP\n");
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 10, 10));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 10, 10));
    ASSERT_EQ(root->activePopup, file);
    Route(root, KeyDown(id, SDLK_DOWN));
    Route(root, KeyDown(id, SDLK_DOWN));
    ASSERT_EQ(file->highlighted, 1);
    // The window hides tooltips while a menu is open; the picture shows both.
    root->tooltipObject = tipped;
    root->tooltipVisible = true;
    root->mouseX = mx;
    root->mouseY = my;
    tools->hovered = 8;  // the search tool, behind the separator

    SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
    SDL_RenderClear(renderer);
    root->render(renderer);
    ASSERT_TRUE(SaveScreenshot(renderer, 640, 420, "toolkit"));

    // Menu bar: white, a black line along its bottom, the open title filled and outlined.
    EXPECT_TRUE(ColourAt(renderer, 630, 5, White));
    EXPECT_TRUE(ColourAt(renderer, 630, 24, Black));
    const auto& title = bar->menus[0];
    EXPECT_TRUE(ColourAt(renderer, title.x + 3, 12, Highlight));
    EXPECT_TRUE(ColourAt(renderer, title.x + 1, 0, HighlightEdge));
    EXPECT_TRUE(ColourAt(renderer, bar->menus[1].x + 3, 12, White));

    // The attached menu: no top line, no left line at the window's edge, a right line.
    int p = file->lineHeight();
    EXPECT_EQ(file->y, 25);
    EXPECT_TRUE(ColourAt(renderer, file->x + 4, 25, MenuBg));
    EXPECT_TRUE(ColourAt(renderer, 0, 25 + p / 2, MenuBg));
    EXPECT_TRUE(ColourAt(renderer, file->x + file->w - 1, 25 + p / 2, Black));
    EXPECT_TRUE(ColourAt(renderer, file->x + 4, 25 + 6 * p - 1, Black));
    // The highlighted row with its edge lines.
    EXPECT_TRUE(ColourAt(renderer, file->x + 3, 25 + p + p / 2, Highlight));
    EXPECT_TRUE(ColourAt(renderer, file->x + 3, 25 + p, HighlightEdge));
    EXPECT_TRUE(ColourAt(renderer, file->x + 3, 25 + 2 * p - 1, HighlightEdge));
    // The submenu arrow's tip and the check mark's corner.
    int arrowMiddle = 25 + 2 * p + p / 2;
    EXPECT_TRUE(ColourAt(renderer, file->x + file->w - 10, arrowMiddle, Black));
    int checkMiddle = 25 + 3 * p + p / 2;
    EXPECT_TRUE(ColourAt(renderer, file->x + 12, checkMiddle + 3, Black));
    EXPECT_TRUE(ColourAt(renderer, file->x + 3, checkMiddle, MenuBg));

    // Tool states: frames R = {x + tool.x, y + 4, w, h - 8}.
    auto frame = [](GuiToolBar* t, int index) {
        const GuiToolBar::Tool* tool = t->getTool(index);
        return SDL_Rect{t->x + tool->x, t->y + 4, tool->w, t->h - 8};
    };
    SDL_Rect normal = frame(tools, 4), checked = frame(tools, 5), disabled = frame(tools, 6), hovered = frame(tools, 8);
    // The menu covers the left part of the tool bar; the tools right of it show.
    ASSERT_GT(normal.x, file->x + file->w) << "widen the window or shorten the menu";
    EXPECT_TRUE(ColourAt(renderer, checked.x + 2, checked.y + 2, SDL_Color{210, 210, 225, 255}));
    EXPECT_TRUE(ColourAt(renderer, checked.x, checked.y, SDL_Color{120, 140, 170, 255}));
    EXPECT_TRUE(ColourAt(renderer, disabled.x + 2, disabled.y + 2, ToolBg));
    EXPECT_TRUE(ColourAt(renderer, hovered.x + 2, hovered.y + 2, SDL_Color{232, 232, 247, 255}));
    EXPECT_TRUE(
        ColourAt(renderer, hovered.x + hovered.w - 1, hovered.y + hovered.h - 1, SDL_Color{120, 140, 170, 255}));
    SDL_Rect held = frame(pressedBar, 0);
    EXPECT_TRUE(ColourAt(renderer, held.x + 2, held.y + 2, SDL_Color{195, 195, 210, 255}));
    EXPECT_TRUE(ColourAt(renderer, normal.x + 2, normal.y + 2, ToolBg));
    const GuiToolBar::Tool* separator = tools->getTool(7);
    EXPECT_TRUE(ColourAt(renderer, tools->x + separator->x + 4, tools->y + 12, SDL_Color{160, 160, 160, 255}));
    EXPECT_TRUE(ColourAt(renderer, tools->x + separator->x + 2, tools->y + 12, ToolBg));
    EXPECT_TRUE(ColourAt(renderer, normal.x + 2, tools->y + 31, SDL_Color{180, 180, 180, 255}));

    // The sash and the titled panel's frame.
    SDL_Rect sash = splitter->sashRect();
    EXPECT_TRUE(ColourAt(renderer, sash.x + 2, sash.y + 200, SDL_Color{200, 200, 200, 255}));
    EXPECT_TRUE(ColourAt(renderer, sash.x, sash.y + 200, SDL_Color{120, 120, 120, 255}));
    EXPECT_TRUE(ColourAt(renderer, panel->x + 100, panel->y + panel->h - 1, SDL_Color{120, 120, 120, 255}));
    EXPECT_TRUE(ColourAt(renderer, panel->x, panel->y + 60, SDL_Color{120, 120, 120, 255}));

    // The tooltip box beside the pointer.
    int tw = GuiTextWidth(font, "Im Wissensspeicher suchen");
    int left = std::min(mx + 14, 640 - (tw + 12));
    int top = my + 18;
    EXPECT_TRUE(ColourAt(renderer, left, top, Black));
    EXPECT_TRUE(ColourAt(renderer, left + 2, top + 1, SDL_Color{255, 255, 225, 255}));
}

}  // namespace
