// How the window root routes input: popups, focus, capture, hover, wheel,
// context menus, tooltips, drops, internal drags, locate and deferred
// destruction of subtrees.
#include <gtest/gtest.h>

#include "gui/layout.h"
#include "gui/menu.h"
#include "tests/gui/test_app_support.h"

namespace {

// The tests share one layout: left covers 10 to 109 in both directions, right covers 200 to 299
// across and 10 to 109 down. The gap between them and the area below are empty, which the tests
// use for points that hit no widget. gtest builds a new fixture for each test, so counters and
// commands start afresh.
class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(400, 300);
        root = app->main->root;
        id = app->main->windowId;
        left = static_cast<TestWidget*>(root->addChild(new TestWidget(11, 10, 10, 100, 100)));
        right = static_cast<TestWidget*>(root->addChild(new TestWidget(12, 200, 10, 100, 100)));
    }
    // The menu starts at 0,0 and gets its place from openAt. Callers must not delete it: the
    // window removes it when it closes, and the returned pointer must not be used after that.
    GuiMenu* openMenu(int x, int y) {
        auto* menu = new GuiMenu(root, 50, 0, 0, 80, 0, SDL_Color{240, 240, 240, 255}, "menu", GuiDefaultFont);
        menu->addItem(new GuiMenuItem(7, "&Eins"));
        menu->addItem(new GuiMenuItem(8, "&Zwei"));
        menu->openAt(root, x, y);
        return menu;
    }
    std::unique_ptr<GuiTestApp> app;
    // This pointer and the two widget pointers are borrowed. Once a test has destroyed a widget,
    // its pointer dangles and may no longer be read.
    GuiWindow* root = nullptr;
    unsigned int id = 0;
    TestWidget* left = nullptr;
    TestWidget* right = nullptr;
};

TEST_F(Routing, ClickOutsideAnOpenMenuClosesItAndReachesTheWidgetBelow) {
    // Both buttons run against the same window, so the recorded events pile up. That is why the
    // size is taken before each press and why the releases count 1 after the first pass and 2
    // after the second only if each one arrives.
    for (Uint8 button : {Uint8(SDL_BUTTON_LEFT), Uint8(SDL_BUTTON_RIGHT)}) {
        SCOPED_TRACE(int(button));
        openMenu(150, 150);
        ASSERT_EQ(root->popups.size(), 1u);
        size_t before = left->received.size();
        Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 30, button));
        EXPECT_TRUE(root->popups.empty());
        EXPECT_EQ(root->children.size(), 2u);  // the unkept menu is gone
        ASSERT_EQ(left->received.size(), before + 1);
        // Widgets get coordinates relative to their own corner: 20 - 10 = 10 and 30 - 10 = 20.
        EXPECT_EQ(left->received.back().localX, 10);
        EXPECT_EQ(left->received.back().localY, 20);
        EXPECT_EQ(root->focus, left);
        Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 20, 30, button));
        EXPECT_EQ(left->count(SDL_MOUSEBUTTONUP), button == SDL_BUTTON_LEFT ? 1 : 2);
    }
    EXPECT_EQ(app->countCommands(ContextMenuCommand), 0);  // the right press began with a menu open
    // The same right click without a menu does ask for a context menu. Press and release differ by
    // five pixels to show that the position comes from the release: contextMenuX is 25, not 20.
    // The command's value 11 is the id of left.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 30, SDL_BUTTON_RIGHT));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 25, 35, SDL_BUTTON_RIGHT));
    ASSERT_EQ(app->countCommands(ContextMenuCommand), 1);
    EXPECT_EQ(app->commands.back().value, 11);
    EXPECT_EQ(root->contextMenuX, 25);
}

TEST_F(Routing, ContextMenuKeysAimAtTheFocusOrTheWindow) {
    // Either shift key with F10 counts, and so do both menu key codes. F10 alone is an ordinary
    // key and must reach the focused widget.
    struct Case {
        bool withFocus;
        SDL_Keycode key;
        Uint16 mod;
        bool requested;
    } cases[] = {{false, SDLK_F10, KMOD_LSHIFT, true},
                 {true, SDLK_F10, KMOD_RSHIFT, true},
                 {true, SDLK_MENU, KMOD_NONE, true},
                 {true, SDLK_APPLICATION, KMOD_NONE, true},
                 {true, SDLK_F10, KMOD_NONE, false}};
    for (const Case& c : cases) {
        root->setFocus(c.withFocus ? right : nullptr);
        // Commands are cleared for each case so that a count of one belongs to this key alone,
        // while the key presses of right keep adding up and are compared with the number before.
        app->commands.clear();
        size_t keysBefore = right->count(SDL_KEYDOWN);
        Route(root, KeyDown(id, c.key, c.mod));
        if (!c.requested) {
            EXPECT_EQ(app->countCommands(ContextMenuCommand), 0);
            EXPECT_EQ(right->count(SDL_KEYDOWN), keysBefore + 1);
            continue;
        }
        ASSERT_EQ(app->countCommands(ContextMenuCommand), 1) << c.key;
        // The menu opens eight pixels inside its target: right starts at 200,10 and gives 208,18,
        // and the window itself gives 8,8.
        EXPECT_EQ(root->contextMenuX, c.withFocus ? 208 : 8);
        EXPECT_EQ(root->contextMenuY, c.withFocus ? 18 : 8);
        // The cast gives both branches a common pointer type; TestWidget and GuiWindow pointers do
        // not convert to each other.
        EXPECT_EQ(app->commands.back().source, c.withFocus ? static_cast<GuiObject*>(right) : root);
        EXPECT_EQ(right->count(SDL_KEYDOWN), keysBefore);  // the key goes nowhere else
    }
}

TEST_F(Routing, CaptureHoverAndWheel) {
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 50, 50));
    Route(root, MouseMotion(id, 250, 50));
    // The motion lay over right and this release lies over no widget, yet both go to left, because
    // the press there took the capture. The release arrives as 390 - 10 = 380, far beyond the
    // width of left, so a captured widget must cope with coordinates outside itself.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 390, 290));
    EXPECT_EQ(left->count(SDL_MOUSEMOTION), 1);  // the capture gets the pointer
    EXPECT_EQ(left->count(SDL_MOUSEBUTTONUP), 1);
    EXPECT_EQ(left->received.back().localX, 380);
    EXPECT_EQ(right->received.size(), 0u);
    EXPECT_EQ(root->capture, nullptr);

    Route(root, MouseMotion(id, 250, 50));
    EXPECT_EQ(root->hovered, right);
    EXPECT_EQ(right->enters, 1);
    Route(root, MouseMotion(id, 50, 50));
    EXPECT_EQ(right->leaves, 1);
    EXPECT_EQ(left->enters, 1);
    // This point is below both widgets, so left gets its leave with no other widget entered in
    // exchange.
    Route(root, MouseMotion(id, 150, 250));
    EXPECT_EQ(root->hovered, nullptr);
    EXPECT_EQ(left->leaves, 1);

    // The wheel goes to the widget under the pointer if that wants it, otherwise to the focus. The
    // focus sits on left here, so its count tells the two paths apart.
    right->wheel = true;
    root->setFocus(left);
    Route(root, MouseWheel(id, 250, 50));
    EXPECT_EQ(right->count(SDL_MOUSEWHEEL), 1);
    Route(root, MouseWheel(id, 150, 250));  // nothing under the pointer: the focus
    EXPECT_EQ(left->count(SDL_MOUSEWHEEL), 1);
    right->wheel = false;
    Route(root, MouseWheel(id, 250, 50));  // a widget that does not want it: the focus too
    EXPECT_EQ(left->count(SDL_MOUSEWHEEL), 2);
}

TEST_F(Routing, ClickOnAWidgetThatDeclinesFocusLeavesTheFocus) {
    auto* panel = static_cast<GuiPanel*>(
        root->addChild(new GuiPanel(nullptr, 20, 10, 150, 300, 100, SDL_Color{1, 2, 3, 255}, "", nullptr)));
    // Children are placed relative to the panel at 10,150: the tool covers 10 to 59 across in the
    // window and the editor starts at 110. The press at 120,160 therefore hits the editor and the
    // one at 20,160 the tool.
    auto* tool = static_cast<TestWidget*>(panel->addChild(new TestWidget(21, 0, 0, 50, 50)));
    tool->focusOnClick = false;
    auto* editor = static_cast<TestEditor*>(panel->addChild(new TestEditor(22, 100, 0, 50, 50)));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 120, 160));
    EXPECT_EQ(root->focus, editor);  // the panel passes the focus down
    // The cast gives the pointer the type the application stores, so the comparison is made on the
    // same part of the object.
    EXPECT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 120, 160));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 160));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 20, 160));
    EXPECT_EQ(root->focus, editor);
    // Declining the focus does not cost the tool its press; only the focus stays where it was.
    EXPECT_EQ(tool->count(SDL_MOUSEBUTTONDOWN), 1);
}

TEST_F(Routing, TooltipWaitsHalfASecondOverTheSameTarget) {
    right->tooltip = "Hinweis";
    Route(root, MouseMotion(id, 250, 50));
    // Times are handed to update, so the test needs no real waiting. The wait counts from the
    // first update that finds the pointer over the target: with t0 as the start, 499 is too early
    // and 500 is enough.
    unsigned int t0 = 100000;
    root->update(t0);
    EXPECT_FALSE(root->tooltipVisible);
    root->update(t0 + 499);
    EXPECT_FALSE(root->tooltipVisible);
    root->update(t0 + 500);
    EXPECT_TRUE(root->tooltipVisible);

    // A press hides it; with the capture held it stays hidden.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 250, 50));
    EXPECT_FALSE(root->tooltipVisible);
    // Nearly five seconds beyond the wait, so only the held button can be keeping the tooltip
    // away.
    root->update(t0 + 5000);
    EXPECT_FALSE(root->tooltipVisible);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 250, 50));
    root->update(t0 + 6000);
    EXPECT_FALSE(root->tooltipVisible);  // the wait starts again
    root->update(t0 + 6500);
    EXPECT_TRUE(root->tooltipVisible);

    // An open popup takes away a visible tooltip and also forgets its target, though the pointer
    // has not left right.
    openMenu(300, 200);
    root->update(t0 + 9000);
    EXPECT_FALSE(root->tooltipVisible);
    EXPECT_EQ(root->tooltipObject, nullptr);
}

TEST_F(Routing, DroppedFilesArriveAsOneCommand) {
    auto drop = [&](Uint32 type, const char* text) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = id;
        // The receiver of an SDL drop event frees the text with SDL_free, so each one needs its
        // own copy from SDL_strdup. SDL_PushEvent copies the event itself, which may therefore be
        // local; nothing is handled before drain.
        e.drop.file = text ? SDL_strdup(text) : nullptr;
        SDL_PushEvent(&e);
    };
    // The drop helper sets no position, so the pointer's last place decides the target. It stays
    // over right for the whole test.
    Route(root, MouseMotion(id, 250, 50));
    drop(SDL_DROPBEGIN, nullptr);
    drop(SDL_DROPFILE, "/tmp/a.txt");
    drop(SDL_DROPFILE, "/tmp/b.txt");
    drop(SDL_DROPCOMPLETE, nullptr);
    app->drain();
    ASSERT_EQ(app->countCommands(FilesDroppedCommand), 1);
    const GuiEvent& files = app->commands.back();
    // The command carries the number of files; the paths themselves are kept in the root until the
    // next drop replaces them.
    EXPECT_EQ(files.data, 2);
    EXPECT_EQ(root->droppedFiles, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));

    drop(SDL_DROPFILE, "/tmp/c.txt");  // without a begin: at once
    app->drain();
    EXPECT_EQ(app->countCommands(FilesDroppedCommand), 2);
    EXPECT_EQ(app->commands.back().data, 1);
    EXPECT_EQ(app->commands.back().value, 12);  // the widget at the pointer
    EXPECT_EQ(root->droppedFiles, std::vector<std::string>{"/tmp/c.txt"});

    drop(SDL_DROPBEGIN, nullptr);
    // Text pieces between begin and complete are joined in order with nothing added between them;
    // the space belongs to the first piece. The file command count stays at 2 and the old file
    // list is emptied.
    drop(SDL_DROPTEXT, "Grüße ");
    drop(SDL_DROPTEXT, "aus Köln");
    drop(SDL_DROPCOMPLETE, nullptr);
    app->drain();
    EXPECT_EQ(app->countCommands(FilesDroppedCommand), 2);
    ASSERT_EQ(app->countCommands(TextDroppedCommand), 1);
    EXPECT_EQ(root->droppedText, "Grüße aus Köln");
    EXPECT_TRUE(root->droppedFiles.empty());
}

TEST_F(Routing, InternalDragDropsItsPayloadAndEscapeCancels) {
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 50, 50));
    // The drag starts while the button is down, so left holds the capture at this point.
    root->beginDrag(left, "Dokument", 4711);
    Route(root, MouseMotion(id, 250, 60));
    EXPECT_EQ(right->received.size(), 0u);  // motion during a drag moves only the label
    EXPECT_EQ(root->dragX, 250);
    // Two things follow from one release: the drop goes to the widget under the pointer, 12, with
    // the payload 4711, and left, where the press began, still gets its release so that its press
    // is not left open.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 250, 60));
    ASSERT_EQ(app->countCommands(DragDroppedCommand), 1);
    EXPECT_EQ(app->commands.back().value, 12);
    EXPECT_EQ(app->commands.back().data, 4711);
    EXPECT_EQ(left->count(SDL_MOUSEBUTTONUP), 1);
    EXPECT_FALSE(root->dragging);

    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 50, 50));
    root->beginDrag(left, "Dokument", 1);
    Route(root, MouseMotion(id, 250, 60));
    Route(root, KeyDown(id, SDLK_ESCAPE));
    EXPECT_FALSE(root->dragging);
    EXPECT_EQ(root->capture, nullptr);
    EXPECT_EQ(left->count(SDL_MOUSEBUTTONUP), 2);  // the synthetic release
    // The user still lets go of the button after Escape. That real release comes over right and
    // must not turn into a second drop.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 250, 60));
    EXPECT_EQ(app->countCommands(DragDroppedCommand), 1);
}

TEST_F(Routing, LocateFindsVisibleWidgetsOnly) {
    GuiLocation where;
    ASSERT_TRUE(root->locate(left, where));
    // The centre of left: 10 + 100 / 2 = 60.
    EXPECT_EQ(where.centreX, 60);
    EXPECT_EQ(where.centreY, 60);
    // The cover spans 30 to 89 both ways and lies over the centre of left. The edges of left still
    // show, but locate refuses it all the same.
    auto* cover = root->addChild(new TestWidget(13, 30, 30, 60, 60));
    EXPECT_FALSE(root->locate(left, where));
    EXPECT_TRUE(root->locate(cover, where));
    // A widget outside the window's tree has no place in it, whatever its own coordinates say.
    TestWidget loose(14, 0, 0, 10, 10);
    EXPECT_FALSE(root->locate(&loose, where));
}

TEST_F(Routing, WidgetDestroyingItselfIsDeletedAfterItsEvent) {
    left->destroyOnPress = true;
    // The motion makes left the hovered widget first; otherwise the check for a cleared hover
    // would prove nothing.
    Route(root, MouseMotion(id, 50, 50));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 50, 50));
    // The deletion is done by the time Route returns, not at some later update. Only right
    // remains, and left must not be used from here on.
    EXPECT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->focus, nullptr);
    EXPECT_EQ(root->hovered, nullptr);
    EXPECT_EQ(root->capture, nullptr);
    // The release and the key belong to a widget that no longer exists. They would run into freed
    // memory if capture or focus still pointed to it.
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 50, 50));
    Route(root, KeyDown(id, SDLK_a));
}

TEST_F(Routing, WidgetInsideAPanelDestroyingItselfLeavesThePanel) {
    auto* panel = static_cast<GuiPanel*>(
        root->addChild(new GuiPanel(nullptr, 20, 10, 150, 300, 100, SDL_Color{1, 2, 3, 255}, "", nullptr)));
    auto* inner = static_cast<TestWidget*>(panel->addChild(new TestWidget(21, 0, 0, 50, 50)));
    inner->destroyOnPress = true;
    // The inner widget starts at 10,150 in the window, so this point is inside it.
    Route(root, MouseMotion(id, 20, 160));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 20, 160));
    EXPECT_TRUE(panel->children.empty());
    // A panel keeps its own capture and hover for its children, apart from those of the window, so
    // both levels have to be cleared.
    EXPECT_EQ(panel->capture, nullptr);
    EXPECT_EQ(panel->hovered, nullptr);
    Route(root, MouseMotion(id, 25, 165));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 25, 165));
    root->render(app->main->renderer);
}

// A destroyed container must not leave the window pointing at its insides:
// focus, hover, capture, tooltip, drag source and the focused and saved
// editor all sit deep in it. Under AddressSanitizer the events after the
// destruction show any pointer left behind.
TEST_F(Routing, DestroyedContainerLeavesNoPointerIntoItsSubtree) {
    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 30, 0, 120, 400, 180, SDL_Color{9, 9, 9, 255}, 0)));
    auto* editor = static_cast<TestEditor*>(splitter->first->addChild(new TestEditor(31, 10, 10, 80, 80)));
    editor->tooltip = "Editor";
    auto* other = static_cast<TestEditor*>(splitter->second->addChild(new TestEditor(32, 10, 10, 80, 80)));
    Route(root, MouseMotion(id, 30, 150));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 30, 150));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 30, 150));
    // This update must come between the two clicks: it records the tooltip's target, which needs
    // the pointer over the editor and no button held. The second press then sets up the capture.
    root->update(1000);
    Route(root, MouseButton(id, SDL_MOUSEBUTTONDOWN, 30, 150));
    // The window captures its direct child, the splitter, while focus and tooltip point at the
    // editor deep inside. Clearing has to work for both kinds of pointer.
    ASSERT_EQ(root->capture, splitter);
    root->beginDrag(editor, "x", 1);
    ASSERT_EQ(root->focus, editor);
    ASSERT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
    // Set by hand, and to the editor in the other half, so that both panes hold something the
    // application points at.
    app->savedEditor = other;
    ASSERT_EQ(root->tooltipObject, editor);

    splitter->requestDestroy();
    // No event is being routed here, so the test empties the queue itself.
    root->processDestroyQueue();
    EXPECT_EQ(root->focus, nullptr);
    EXPECT_EQ(root->hovered, nullptr);
    EXPECT_EQ(root->capture, nullptr);
    EXPECT_EQ(root->tooltipObject, nullptr);
    EXPECT_EQ(root->dragSource, nullptr);
    EXPECT_FALSE(root->dragging);
    EXPECT_EQ(app->focusedEditor, nullptr);
    EXPECT_EQ(app->savedEditor, nullptr);
    Route(root, KeyDown(id, SDLK_a));
    Route(root, MouseMotion(id, 35, 155));
    Route(root, MouseButton(id, SDL_MOUSEBUTTONUP, 35, 155));
    root->update(5000);
}

TEST_F(Routing, DestroyedPopupLeavesTheStack) {
    // A plain neighbour that outlives the popup and is destroyed last, to show that the queue
    // still works after a popup has gone through it.
    auto* holder = static_cast<GuiPanel*>(
        root->addChild(new GuiPanel(nullptr, 40, 0, 200, 100, 50, SDL_Color{9, 9, 9, 255}, "", nullptr)));
    GuiMenu* menu = openMenu(100, 100);
    // An application that destroys a popup itself, not through closing it.
    menu->requestDestroy();
    root->processDestroyQueue();
    EXPECT_TRUE(root->popups.empty());
    EXPECT_EQ(root->activePopup, nullptr);
    // An open menu would take this key, and the motion after it lies where the menu stood. Both
    // must pass by the deleted popup.
    Route(root, KeyDown(id, SDLK_DOWN));
    Route(root, MouseMotion(id, 110, 110));
    holder->requestDestroy();
    root->processDestroyQueue();
}

}  // namespace
