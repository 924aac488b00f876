// The engine: the start size option, centring dialogs, window bookkeeping,
// modal dialogs over two windows and the full-screen key.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/gui/test_app_support.h"

namespace {

// Tests the engine against a GuiTestApp, mostly with tables of cases: the start size as text and
// on the command line, dialog placement, window bookkeeping, modal dialogs and the full-screen
// key. The Modal fixture gives its tests a main window with a button and a focused editor; open()
// puts a dialog over it, and click() and push() queue SDL events and drain the loop, so the
// outcome can be checked on the next line. Tests that call the app directly run no pass in
// between. The last test applies the start size and checks that a widget follows the window.
TEST(WindowSize, ParsedValues) {
    struct Case {
        const char* text;
        bool ok;
        int w, h;
        bool fullscreen;
    } cases[] = {
        {"800x600", true, 800, 600, false}, {"fullscreen", true, 0, 0, true}, {"1x8192", true, 1, 8192, false},
        {"800X600", false, 0, 0, false},    {"0x600", false, 0, 0, false},    {"800x", false, 0, 0, false},
        {"800x600x2", false, 0, 0, false},  {"9000x600", false, 0, 0, false}, {"x600", false, 0, 0, false},
        {"800 x600", false, 0, 0, false},   {"", false, 0, 0, false},         {"Fullscreen", false, 0, 0, false},
        {"800x8193", false, 0, 0, false}};
    // Sides from 1 to 8192 are accepted, so 1x8192 passes while 0 and 8193 fail. The match is
    // exact: a capital X, a space, a third number or "Fullscreen" is refused.
    for (const Case& c : cases) {
        // No accepted text yields -1, so a w that still holds it after a refusal shows the parser
        // left it alone. Zero would not do as the marker, because "fullscreen" sets 0 x 0.
        int w = -1, h = -1;
        bool fullscreen = false;
        EXPECT_EQ(GuiEngine::parseWindowSize(c.text, w, h, fullscreen), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(w, -1) << c.text;
            continue;
        }
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(fullscreen, c.fullscreen) << c.text;
    }
}

TEST(WindowSize, TakenOffTheCommandLine) {
    GuiTestEnvironment();
    GuiTestApp app;
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> rest;
        int w, h;
        bool fullscreen;
    } cases[] = {
        {{"tavri", "a.kb", "--window-size", "800x600", "--log", "x"},
         true,
         {"tavri", "a.kb", "--log", "x"},
         800,
         600,
         false},
        {{"tavri", "--window-size", "fullscreen"}, true, {"tavri"}, 0, 0, true},
        {{"tavri", "--demo", "d"}, true, {"tavri", "--demo", "d"}, 0, 0, false},
        {{"tavri", "--window-size"}, false, {}, 0, 0, false},
        {{"tavri", "--window-size", "800x600", "--window-size", "640x480"}, false, {}, 0, 0, false},
        {{"tavri", "--window-size=800x600"}, true, {"tavri", "--window-size=800x600"}, 0, 0, false},
    };
    for (const Case& c : cases) {
        // One app serves all the cases. Without this reset the 800 x 600 of the first case would
        // still stand in the "--demo" case, which expects 0 x 0.
        app.startWidth = app.startHeight = 0;
        app.startFullscreen = false;
        // argv holds plain pointers into these buffers, so storage has to live until the last
        // check of the case.
        std::vector<std::vector<char>> storage;
        std::vector<char*> argv;
        for (const std::string& a : c.args) storage.emplace_back(a.begin(), a.end() + 1);
        for (auto& s : storage) argv.push_back(s.data());
        // The list ends in a null pointer, as main's does. The option's words are taken out in
        // place: six arguments become four in the first case, and argv[4] must then be the null.
        argv.push_back(nullptr);
        int argc = static_cast<int>(c.args.size());
        ASSERT_EQ(app.takeCommandLineOptions(argc, argv.data()), c.ok) << c.args[1];
        // After a refusal neither argc, the remaining words nor the start size is checked, so the
        // refused cases leave those columns empty.
        if (!c.ok) continue;
        ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_STREQ(argv[static_cast<size_t>(i)], c.rest[static_cast<size_t>(i)].c_str());
        EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
        EXPECT_EQ(app.startWidth, c.w);
        EXPECT_EQ(app.startHeight, c.h);
        EXPECT_EQ(app.startFullscreen, c.fullscreen);
    }
}

TEST(Dialogs, CentredOverTheAnchorWithinTheBounds) {
    struct Case {
        SDL_Rect anchor, bounds;
        int w, h, x, y;
    } cases[] = {
        {{100, 100, 1024, 768}, {0, 0, 0, 0}, 400, 300, 412, 334},
        {{100, 100, 1024, 768}, {0, 0, 1280, 1024}, 400, 300, 412, 334},
        {{0, 0, 801, 601}, {0, 0, 0, 0}, 400, 300, 200, 150},
        {{900, 700, 400, 300}, {0, 0, 1280, 1024}, 600, 500, 680, 524},      // pushed back inside
        {{-300, -200, 400, 300}, {0, 0, 1280, 1024}, 200, 100, 0, 0},        // and not beyond the top-left
        {{100, 100, 400, 300}, {1280, 0, 1920, 1080}, 2000, 1200, 1280, 0},  // larger than the display
        {{0, 0, 3, 3}, {0, 0, 0, 0}, 6, 6, -1, -1},                          // halves toward zero
    };
    for (const Case& c : cases) {
        int x = 0, y = 0;
        // The first case gives 100 + (1024 - 400) / 2 = 412 and 100 + (768 - 300) / 2 = 334.
        // Bounds of zero size do not limit the place. In the fourth case x would be 800 and the
        // right edge 1400, so it moves back to 1280 - 600 = 680. A dialog larger than the bounds
        // starts at their top-left corner. In the last case (3 - 6) / 2 is -1, where rounding down
        // would give -2.
        GuiCenterOver(c.anchor, c.bounds, c.w, c.h, x, y);
        EXPECT_EQ(x, c.x) << c.anchor.x;
        EXPECT_EQ(y, c.y) << c.anchor.x;
    }
}

TEST(Windows, DestroyingMovesTheActiveWindowAndClearsTheMainWindow) {
    GuiTestEnvironment();
    GuiTestApp app;
    AppWindow* second = app.openWindow("Zweites", 200, 100);
    ASSERT_NE(second, nullptr);
    // Both ids are copied while the windows exist; the checks after the destruction go by id.
    unsigned int mainId = app.main->windowId, secondId = second->windowId;
    EXPECT_EQ(GuiGlobalWindowList.size(), 2u);
    EXPECT_EQ(GuiFindWindowById(secondId), second);
    // The main window is made the active one, so destroying it forces the app to pick another.
    app.activeWindowId = mainId;
    EXPECT_TRUE(app.destroyWindow(mainId));
    EXPECT_EQ(MainAppWindow, nullptr);
    EXPECT_EQ(app.activeWindowId, secondId);
    EXPECT_EQ(app.activeAppWindow(), second);
    // An id that is already gone is refused and changes nothing: the list below still holds the
    // second window.
    EXPECT_FALSE(app.destroyWindow(mainId));
    EXPECT_EQ(GuiGlobalWindowList, std::vector<AppWindow*>{second});
}

// Fixture for tests with one main window and dialogs over it. Both main window widgets are there
// to show what a dialog holds back: the button must get no clicks, and the editor loses the focus
// and gets it back.
class Modal : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(640, 480);
        root = app->main->root;
        mainButton = static_cast<TestButton*>(root->addChild(new TestButton(5, 10, 10, 80, 30)));
        editor = static_cast<TestEditor*>(root->addChild(new TestEditor(6, 10, 100, 200, 100)));
        // The editor has the focus before any dialog opens, so that there is an editor to save and
        // later to restore.
        root->setFocus(editor);
        app->drain();
    }
    // Opens a dialog of 300 x 200 with three buttons: id 1 accepts, id 0 cancels, and id 7 only
    // reaches onCommand. The cast holds because the function passed in creates a TestDialog. Each
    // call overwrites dialogId, so a test that stacks dialogs must copy the earlier id first.
    TestDialog* open() {
        GuiDialog* made = app->openDialogWindow("Frage", 300, 200, [](AppWindow* w) {
            return new TestDialog(w, -1, 0, 0, 300, 200, SDL_Color{230, 230, 230, 255});
        });
        auto* dialog = static_cast<TestDialog*>(made);
        dialog->addChild(new TestButton(1, 20, 150, 80, 30));
        dialog->addChild(new TestButton(0, 120, 150, 80, 30));
        dialog->addChild(new TestButton(7, 220, 150, 60, 30));
        app->pendingDialog = dialog;
        dialogId = dialog->owner->windowId;
        return dialog;
    }
    // Press and release are both queued before the loop runs. The coordinates are relative to the
    // window named by the id, not to the screen.
    void click(unsigned int windowId, int x, int y) {
        SDL_Event down = MouseButton(windowId, SDL_MOUSEBUTTONDOWN, x, y),
                  up = MouseButton(windowId, SDL_MOUSEBUTTONUP, x, y);
        SDL_PushEvent(&down);
        SDL_PushEvent(&up);
        app->drain();
    }
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        app->drain();
    }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    TestButton* mainButton = nullptr;
    TestEditor* editor = nullptr;
    // Window id of the newest dialog, 0 before the first open(). It stays set after the dialog has
    // gone, so tests can check that its window went too.
    unsigned int dialogId = 0;
};

TEST_F(Modal, EndsOnceWithTheAnswerOfButtonOrKey) {
    struct Case {
        const char* how;
        int result;
    } cases[] = {{"accept button", 1}, {"cancel button", 2}, {"Return", 1}, {"Escape", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TestDialog* dialog = open();
        EXPECT_EQ(app->modal, dialog);
        EXPECT_EQ(app->focusedEditor, nullptr);
        // The editor is put aside, not forgotten: the same pointer must be the focused editor
        // again once the dialog ends.
        EXPECT_EQ(app->savedEditor, static_cast<IEditable*>(editor));
        // Counts start from zero in each case; otherwise the one DialogClosedCommand expected
        // below would add up over the four.
        app->commands.clear();

        // The point 20, 20 lies inside mainButton, which covers 10 to 90 across and 10 to 40 down,
        // so only the modal state can keep the click from it.
        click(app->main->windowId, 20, 20);  // the other window's button is dropped
        EXPECT_EQ(app->countCommands(ButtonCommand), 0);
        EXPECT_EQ(mainButton->count(SDL_MOUSEBUTTONDOWN), 0);

        click(dialogId, 250, 160);  // a button of another id goes to onCommand
        EXPECT_EQ(dialog->others, 1);
        EXPECT_EQ(app->modal, dialog);

        // Exactly one of these four lines acts in each case. x = 30 falls in button 1, which
        // starts at 20, and x = 130 in button 0, which starts at 120.
        if (std::strcmp(c.how, "accept button") == 0) click(dialogId, 30, 160);
        if (std::strcmp(c.how, "cancel button") == 0) click(dialogId, 130, 160);
        if (std::strcmp(c.how, "Return") == 0) push(KeyDown(dialogId, SDLK_RETURN));
        if (std::strcmp(c.how, "Escape") == 0) push(KeyDown(dialogId, SDLK_ESCAPE));
        EXPECT_EQ(app->countCommands(DialogClosedCommand), 1);
        EXPECT_EQ(app->dialogResult, c.result);
        EXPECT_EQ(app->modal, nullptr);
        EXPECT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
        EXPECT_EQ(app->windows.count(dialogId), 0u);  // gone before the next pass
        EXPECT_FALSE(app->quit);
    }
}

TEST_F(Modal, SecondCloseSendsNothing) {
    TestDialog* dialog = open();
    app->commands.clear();
    // Called directly, with no pass between the two calls, so the dialog object is still there for
    // the second. The answer and the request to destroy the window must each come once.
    dialog->onAccept();
    dialog->onCancel();  // no longer modal
    EXPECT_EQ(app->countCommands(DialogClosedCommand), 1);
    EXPECT_EQ(app->dialogAnswers, 1);
    EXPECT_EQ(app->destroyRequests, std::vector<unsigned int>{dialogId});
}

// A box opened over a modal dialog takes the input until it closes; then
// the dialog has it again, and only when that one ends does the window
// behind it: answered or destroyed, the box never leaves the dialog open
// with every window taking input.
TEST_F(Modal, ABoxOverADialogGivesTheInputBackWhenItEnds) {
    // Both rounds run on the same app, so the second also shows that the first left no modal state
    // behind.
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "box destroyed" : "box answered");
        TestDialog* dialog = open();
        // Kept now, because the next open() puts the box's id into dialogId.
        unsigned int below = dialogId;
        TestDialog* box = open();
        EXPECT_EQ(app->modal, box);
        if (destroyed)
            EXPECT_TRUE(app->destroyWindow(dialogId));
        else
            push(KeyDown(dialogId, SDLK_RETURN));
        EXPECT_EQ(app->modal, dialog);
        // The editor belongs to the main window, which is still blocked by the lower dialog.
        // Giving it the focus here would let typing reach it too early.
        EXPECT_EQ(app->focusedEditor, nullptr);
        app->commands.clear();
        click(app->main->windowId, 20, 20);
        EXPECT_EQ(mainButton->count(SDL_MOUSEBUTTONDOWN), 0);

        push(KeyDown(below, SDLK_ESCAPE));
        EXPECT_EQ(app->modal, nullptr);
        EXPECT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
        // modalBelow must be empty again, or a later dialog would hand the input back to one that
        // no longer exists.
        EXPECT_TRUE(app->modalBelow.empty());
    }
}

TEST_F(Modal, DestroyingTheDialogWindowEndsTheModalState) {
    open();
    // The window goes without onAccept or onCancel being called, so the destruction itself has to
    // end the modal state and restore the focus.
    EXPECT_TRUE(app->destroyWindow(dialogId));
    EXPECT_EQ(app->modal, nullptr);
    EXPECT_EQ(app->focusedEditor, static_cast<IEditable*>(editor));
    EXPECT_EQ(app->savedEditor, nullptr);
}

// A close request while a dialog asks its question must not end the
// program: the dialog's window answers cancel, another window stays open.
TEST_F(Modal, CloseRequestsWhileModalKeepTheProgramRunning) {
    TestDialog* dialog = open();
    push(WindowEvent(app->main->windowId, SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(app->quit);
    EXPECT_FALSE(app->stopped);
    EXPECT_EQ(app->modal, dialog);
    EXPECT_TRUE(app->closeNotices.empty());

    push(WindowEvent(dialogId, SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(app->quit);
    EXPECT_FALSE(app->stopped);
    EXPECT_EQ(app->dialogResult, ModalResult::Cancel);
    EXPECT_EQ(app->windows.count(dialogId), 0u);
    EXPECT_EQ(app->windows.size(), 1u);

    // Without a dialog the main window's close ends the run: a notice for
    // each window, one more frame.
    AppWindow* other = app->openWindow("Dokument", 200, 100);
    SDL_Event close = WindowEvent(app->main->windowId, SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    int framesBefore = 0;
    // The limit of 100 passes makes the test fail instead of hang if the app never stops.
    for (int pass = 0; pass < 100 && !app->stopped; ++pass) {
        // Read anew before each pass, so after the loop it holds the count from just before the
        // last one.
        framesBefore = app->framesDrawn[app->main->windowId];
        app->runPass();
    }
    EXPECT_TRUE(app->stopped);
    EXPECT_EQ(app->closeNotices, (std::vector<unsigned int>{app->main->windowId, other->windowId}));
    EXPECT_EQ(app->framesDrawn[app->main->windowId], framesBefore + 1);  // the last pass still drew
}

TEST_F(Modal, CloseOfAnotherWindowWithoutDialogClosesOnlyThatWindow) {
    AppWindow* other = app->openWindow("Dokument", 200, 100);
    unsigned int otherId = other->windowId;
    push(WindowEvent(otherId, SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(app->quit);
    EXPECT_FALSE(app->stopped);
    EXPECT_EQ(app->windows.count(otherId), 0u);
}

TEST_F(Modal, FullScreenKeyRules) {
    AppWindow* other = app->openWindow("Dokument", 200, 100);
    unsigned int mainId = app->main->windowId;
    struct Case {
        const char* what;
        SDL_Event key;
        bool consumed;
    } cases[] = {
        {"plain F11", KeyDown(mainId, SDLK_F11), true},
        {"held F11", KeyDown(mainId, SDLK_F11, KMOD_NONE, 1), true},
        {"Ctrl+F11", KeyDown(mainId, SDLK_F11, KMOD_LCTRL), false},
        {"Shift+F11", KeyDown(mainId, SDLK_F11, KMOD_RSHIFT), false},
        {"F11 with Num Lock", KeyDown(mainId, SDLK_F11, KMOD_NUM), true},
        {"F11 in another window", KeyDown(other->windowId, SDLK_F11), false},
        {"F10", KeyDown(mainId, SDLK_F10), false},
    };
    // Asks the handler directly, so only its answer counts. A held key is consumed like the first
    // press, and Num Lock is ignored because it is a lock state, not a key held with F11.
    for (const Case& c : cases) EXPECT_EQ(app->handleFullscreenKey(c.key), c.consumed) << c.what;

    open();
    EXPECT_FALSE(app->handleFullscreenKey(KeyDown(mainId, SDLK_F11))) << "while modal";
    // The dialog has to go first, or the next check would get its false from the modal state.
    app->destroyWindow(dialogId);
    int fakePlayer = 0;
    // The pointer only has to be non-null here. It refers to no real GuiDemoRunner, so no pass may
    // run until it is null again.
    app->player = reinterpret_cast<GuiDemoRunner*>(&fakePlayer);
    EXPECT_FALSE(app->handleFullscreenKey(KeyDown(mainId, SDLK_F11))) << "while a screenplay runs";
    app->player = nullptr;
    app->fullscreenKey = 0;
    EXPECT_FALSE(app->handleFullscreenKey(KeyDown(mainId, SDLK_F11))) << "switched off";
}

TEST_F(Modal, HeldFullScreenKeyTogglesOnce) {
    // Asks SDL for the real state. The desktop kind of full screen contains this flag's bit as
    // well, so both kinds count.
    auto fullscreen = [&] { return (SDL_GetWindowFlags(app->main->window) & SDL_WINDOW_FULLSCREEN) != 0; };
    bool before = fullscreen();
    push(KeyDown(app->main->windowId, SDLK_F11));
    bool after = fullscreen();
    push(KeyDown(app->main->windowId, SDLK_F11, KMOD_NONE, 1));
    push(KeyDown(app->main->windowId, SDLK_F11, KMOD_NONE, 1));
    EXPECT_NE(before, after);
    EXPECT_EQ(fullscreen(), after);
    // The editor has had the focus since SetUp, so a key that was not consumed would have reached
    // it.
    EXPECT_EQ(editor->count(SDL_KEYDOWN), 0);  // consumed, never seen by the application
}

}  // namespace

namespace {

// A status bar sticks to the bottom; other folders' widgets follow the
// window through this interface.
class BottomFollower : public TestWidget, public GuiResizeFollower {
public:
    using TestWidget::TestWidget;
    // Keeps the lower edge on the window's: at a new height of 600 a bar 20 high moves to y = 580.
    void followWindowResize(SDL_Renderer*, int, int, int, int newH) override { y = newH - h; }
};

TEST(StartSize, AppliedOnceToTheMainWindow) {
    GuiTestEnvironment();
    GuiTestApp app(640, 480);
    auto* status = static_cast<BottomFollower*>(app.main->root->addChild(new BottomFollower(1, 0, 460, 640, 20)));
    app.startWidth = 800;
    app.startHeight = 600;
    app.applyStartWindowSize();
    int w = 0, h = 0;
    SDL_GetWindowSize(app.main->window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // No pass has run since the call, so applyStartWindowSize itself must bring the app's own
    // sizes and the followers up to date.
    EXPECT_EQ(app.main->w, 800);
    EXPECT_EQ(app.main->root->h, 600);
    EXPECT_EQ(status->y, 580);
    EXPECT_TRUE(app.startSizeApplied);
    // A new width is set on purpose: if the second call still acted, the window would shrink to
    // 300.
    app.startWidth = 300;
    app.applyStartWindowSize();  // only once
    SDL_GetWindowSize(app.main->window, &w, &h);
    EXPECT_EQ(w, 800);
}

}  // namespace
