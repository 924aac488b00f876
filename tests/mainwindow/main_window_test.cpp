// The main window: its widgets after construction, the sash placement, the
// menus and tools, the key table, the modal rules with close requests, and
// the dialog answers.
#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/message_box.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Drives one new main window per test with key events, dispatched menu commands, resizes and close
// requests, and reads the outcome back from its widgets and through the test access. The helpers
// go through the global MainAppWindow, which is null again once the window is destroyed. Commands
// and dialog answers are collected in the window's ran and answers lists; with passThrough off a
// command is recorded but not run, which separates routing from effect. Closing a dialog takes
// effect in a later pass, so tests call runPass or drain before they check.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override { window = std::make_unique<RecordingMainWindow>(); }
    // Harmless when a test has already destroyed the window itself, as the last one does.
    void TearDown() override { window.reset(); }

    GuiObject* named(const std::string& name) { return MainAppWindow->root->findByName(name); }
    // A missing widget reads as an empty string, so a wrong name shows up as a mismatch against
    // the expected text and not as a crash.
    std::string valueOf(const std::string& name) {
        std::string out;
        GuiObject* object = named(name);
        if (object) object->getValueText(out);
        return out;
    }
    // Window and root widget both get the new size before the layout is run directly, without
    // waiting for a frame.
    void resizeTo(int w, int h) {
        window->resizeAppWindow(MainAppWindow, w, h);
        MainAppWindow->root->resize(MainAppWindow->renderer, w, h);
        A::layOut(*window);
    }
    // The cast holds because the factory passed in builds a TestDialog. The pointer is good only
    // until the dialog's close has been processed; what a test needs later, such as the window id,
    // it must fetch before.
    TestDialog* openDialog() {
        return static_cast<TestDialog*>(window->openDialogWindow("Frage", 300, 120, [](AppWindow* owner) {
            return new TestDialog(owner, -1, 0, 0, 300, 120, SDL_Color{212, 208, 200, 255});
        }));
    }
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(MainWindowTest, StartsWithItsPanesEmptyAndFocusInTheNavigation) {
    EXPECT_EQ(MainAppWindow->title, "Tavri – Orbelin");
    EXPECT_EQ(MainAppWindow->w, 1024);
    EXPECT_EQ(MainAppWindow->h, 768);
    EXPECT_EQ(MainAppWindow->root->bg.r, 200);
    EXPECT_EQ(MainAppWindow->root->bg.g, 200);
    EXPECT_EQ(MainAppWindow->root->bg.a, 255);
    for (const char* name : {"MenuBar", "toolbar", "main_splitter", "document_splitter", "navigation", "documents",
                             "document_pane", "document_view", "statusbar"})
        EXPECT_NE(named(name), nullptr) << name;
    // The search widgets do not exist until the search bar is attached.
    for (const char* name : {"search", "search_go", "search_close"}) EXPECT_EQ(named(name), nullptr) << name;

    ASSERT_EQ(A::navigationTree(*window)->columns.size(), 1u);
    EXPECT_EQ(A::navigationTree(*window)->columns[0].title, "Navigation");
    EXPECT_EQ(A::navigationTree(*window)->columns[0].width, 272);
    // Titles and widths are compared as one ordered list, so a moved column fails as well as a
    // renamed or resized one.
    std::vector<std::pair<std::string, int>> columns;
    for (const auto& c : A::documentList(*window)->columns) columns.emplace_back(c.title, c.width);
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, int>>{
                           {"Titel", 250}, {"Tags", 120}, {"Autor", 100}, {"Geändert", 160}, {"Größe", 80}}));
    EXPECT_EQ(A::documentList(*window)->itemCount(), 0);
    EXPECT_EQ(valueOf("document_view"), "Kein Dokument gewählt");
    EXPECT_EQ(A::statusBar(*window)->getText(0), "Keine Datenbank geöffnet");
    EXPECT_EQ(MainAppWindow->root->focus, A::navigationTree(*window));
    EXPECT_EQ(valueOf("navigation"), "Ansichten/Alle Dokumente");
    EXPECT_EQ(A::navigationTree(*window)->itemCount(), 10);  // two roots and the built-in views 1 to 8

    // A pass runs first so that the renderer has a frame to save.
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "mainwindow_empty");
}

TEST_F(MainWindowTest, SashesArePlacedOnceByTheWindowWidth) {
    // The expected sash is a quarter of the width but at least 288: 1024 / 4 = 256 and 1151 / 4 =
    // 287 are raised to 288, 1152 / 4 is exactly 288, and 2000 / 4 gives 500.
    struct Case {
        int width, sash;
    } cases[] = {{1024, 288}, {1151, 288}, {1152, 288}, {2000, 500}};
    for (const Case& c : cases) {
        // The sashes are placed in the first layout only, so the flag is set again for each width.
        A::firstLayout(*window) = true;
        resizeTo(c.width, 800);
        EXPECT_EQ(A::mainSplitter(*window)->sashPosition, c.sash) << c.width;
        EXPECT_EQ(A::documentSplitter(*window)->sashPosition, A::mainSplitter(*window)->h / 2) << c.width;
        EXPECT_EQ(A::mainSplitter(*window)->w, c.width);
    }
    // Once placed, a sash stays where it was put: a fresh placement at width 1300 would give 325,
    // not 400.
    A::mainSplitter(*window)->setSashPosition(400);
    resizeTo(1300, 900);
    EXPECT_EQ(A::mainSplitter(*window)->sashPosition, 400);
    EXPECT_EQ(A::toolBar(*window)->w, 1300);
    EXPECT_EQ(A::toolBar(*window)->h, 30);
    EXPECT_EQ(A::statusBar(*window)->y + A::statusBar(*window)->h, 900);

    resizeTo(600, 40);  // no room between tool bar and status bar
    // The tool bar alone takes 30 of the 40 pixels; the splitter's height stops at 1 instead of
    // reaching zero or going negative.
    EXPECT_EQ(A::mainSplitter(*window)->h, 1);
}

TEST_F(MainWindowTest, MenusAndToolsCarryTheirNamesInOrder) {
    std::vector<std::string> captions, names;
    for (const auto& top : A::menuBar(*window)->menus) {
        captions.push_back(top.label);
        names.push_back(top.menu->name);
        EXPECT_TRUE(top.menu->keep) << top.menu->name;
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"&Datei", "D&okument", "&Ansicht", "Date&nbank", "E&xtras", "&Hilfe"}));
    EXPECT_EQ(names, (std::vector<std::string>{"file", "document", "view", "database", "extras", "help"}));
    std::vector<int> documentIds;
    // The ids are compared in menu order, so adding, removing or moving an item means changing
    // this list too.
    for (GuiMenuItem* item : A::menuBar(*window)->menus[1].menu->items) documentIds.push_back(item->id);
    EXPECT_EQ(documentIds,
              (std::vector<int>{513, 534, 519, 515, 528, 529, 530, 516, 517, 527, 526, 520, 521, 522, 523, 524, 525}));
    std::vector<int> databaseIds;
    for (GuiMenuItem* item : A::menuBar(*window)->menus[3].menu->items) databaseIds.push_back(item->id);
    EXPECT_EQ(databaseIds, (std::vector<int>{257, 258, 264, 260, 268, 269, 272, 275, 273, 274, 266, 271, 270}));
    EXPECT_EQ(A::menuBar(*window)->menus[2].menu->items[0]->name, "view_search");
    // Compares pointers: what the window keeps must be the very item in the view menu, and below
    // the very document menu, since a lookalike would not change what the user sees.
    EXPECT_EQ(A::fitImagesItem(*window), A::menuBar(*window)->menus[2].menu->items[1]);
    EXPECT_EQ(A::designs(*window).formMenu(), A::menuBar(*window)->menus[1].menu);

    std::vector<std::pair<int, std::string>> tools;
    // The entry with id 0 and no name carries no command; the test that runs the tools skips it.
    for (const auto& tool : A::toolBar(*window)->tools) tools.emplace_back(tool.id, tool.name);
    EXPECT_EQ(tools, (std::vector<std::pair<int, std::string>>{
                         {257, "tool_new_kb"}, {258, "tool_open_kb"}, {0, ""}, {513, "tool_new_document"}}));
    EXPECT_TRUE(A::toolBar(*window)->showLabels);
}

TEST_F(MainWindowTest, EveryMenuItemAndToolRunsWithoutAKnowledgeBase) {
    // Commands really run here, with no database open.
    window->passThrough = true;
    // Each as the user would run it: a dialog a command opens holds the
    // window until it is answered, here with Cancel.
    auto run = [&](int id) {
        window->handleCommand(MainAppWindow, static_cast<unsigned short>(id));
        // Cancelling one dialog may bring up another, so the loop goes on until none is modal. The
        // limit of ten turns a dialog that keeps coming back into a failed check instead of a
        // hang.
        for (int guard = 0; guard < 10; ++guard) {
            auto* dialog = dynamic_cast<GuiDialog*>(window->modal);
            if (!dialog) break;
            dialog->close(ModalResult::Cancel);
            window->drain();
        }
        EXPECT_EQ(window->modal, nullptr) << id;
    };
    // Quit is held back to the end: run in its menu position it would set the flag that shows
    // whether another command ended the program.
    for (const auto& top : A::menuBar(*window)->menus)
        for (GuiMenuItem* item : top.menu->items)
            if (item->id != CmdQuit) run(item->id);
    for (const auto& tool : A::toolBar(*window)->tools)
        if (tool.id) run(tool.id);
    window->drain();
    EXPECT_FALSE(window->quit);
    window->handleCommand(MainAppWindow, CmdQuit);
    EXPECT_TRUE(window->quit);
}

TEST_F(MainWindowTest, KeysRunTheirCommandsWhereTheirFocusRules) {
    window->passThrough = false;
    // Extra modifiers make a different key: Ctrl+N is 513, Ctrl+Shift+N is 531 and Ctrl+Alt+N runs
    // nothing. Focus counts too: Ctrl+C is 772 in the document list but goes on to the widgets in
    // the navigation.
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        const char* focus;  // widget name, "" for none
        int command;        // 0: the key goes on to the widgets
    } cases[] = {
        {SDLK_n, KMOD_LCTRL, "navigation", 513},
        {SDLK_n, KMOD_LCTRL | KMOD_LSHIFT, "navigation", 531},
        {SDLK_a, KMOD_RCTRL | KMOD_LSHIFT, "documents", 534},
        {SDLK_r, KMOD_LCTRL, "", 260},
        {SDLK_c, KMOD_LCTRL, "documents", 772},
        {SDLK_v, KMOD_LCTRL, "documents", 771},
        {SDLK_c, KMOD_LCTRL, "navigation", 0},
        {SDLK_d, KMOD_LCTRL, "documents", 528},
        {SDLK_f, KMOD_LCTRL, "navigation", 2562},
        {SDLK_k, KMOD_LCTRL, "documents", 0},  // a document window's key
        {SDLK_s, KMOD_LCTRL, "documents", 0},
        {SDLK_RETURN, KMOD_LALT, "documents", 520},
        {SDLK_KP_ENTER, KMOD_NONE, "navigation", 519},
        {SDLK_F2, KMOD_NONE, "documents", 515},
        {SDLK_DELETE, KMOD_NONE, "documents", 516},
        {SDLK_RETURN, KMOD_NONE, "documents", 519},
        {SDLK_F2, KMOD_NONE, "navigation", 515},  // not on a folder
        {SDLK_F2, KMOD_NONE, "", 515},
        {SDLK_n, KMOD_LCTRL | KMOD_LALT, "documents", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetKeyName(c.key)) + " mod " + std::to_string(c.mod) + " in " + c.focus);
        // An empty name clears the focus, for the cases where a key must work with no widget
        // focused.
        MainAppWindow->root->setFocus(*c.focus ? named(c.focus) : nullptr);
        window->ran.clear();
        window->send(KeyDown(window->mainId(), c.key, c.mod));
        // Comparing the whole list also catches a command that ran twice or brought a second one
        // along.
        if (c.command)
            EXPECT_EQ(window->ran, std::vector<unsigned short>{static_cast<unsigned short>(c.command)});
        else
            EXPECT_TRUE(window->ran.empty());
    }
}

// An open menu takes the list's and the navigation's keys: none runs its
// command until Escape has closed the menu.
TEST_F(MainWindowTest, AnOpenMenuTakesTheKeysOfTheList) {
    window->passThrough = false;
    struct Case {
        SDL_Keycode key;
        const char* focus;
        int command;  // once the menu is closed
    } cases[] = {
        {SDLK_F2, "documents", 515},
        {SDLK_DELETE, "documents", 516},
        {SDLK_DELETE, "navigation", 516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetKeyName(c.key)) + " in " + c.focus);
        MainAppWindow->root->setFocus(named(c.focus));
        // Index 2 is the view menu. It is opened anew in each round because Escape closes it
        // again.
        A::menuBar(*window)->openTopMenuIndex(2);
        window->ran.clear();
        window->send(KeyDown(window->mainId(), c.key));
        EXPECT_TRUE(window->ran.empty());
        // The key must not close the menu either; it is swallowed with the menu left open.
        EXPECT_FALSE(MainAppWindow->root->popups.empty());
        window->send(KeyDown(window->mainId(), SDLK_ESCAPE));
        EXPECT_TRUE(MainAppWindow->root->popups.empty());
        // The same key without the menu now runs its command, which shows that the silence before
        // came from the menu and not from a wrong focus or key.
        window->send(KeyDown(window->mainId(), c.key));
        EXPECT_EQ(window->ran, std::vector<unsigned short>{static_cast<unsigned short>(c.command)});
    }
}

TEST_F(MainWindowTest, CtrlCInTheSearchFieldStaysWithTheField) {
    window->passThrough = false;
    // Attached first because the field is not there in a new window.
    A::search(*window).attachSearchBar(true);
    auto* search = static_cast<GuiTextCtrl*>(named("search"));
    ASSERT_NE(search, nullptr);
    search->setText("Angebot");
    MainAppWindow->root->setFocus(search);
    // A known other text, so that a copy that never happened cannot pass for a successful one left
    // over in the clipboard.
    SDL_SetClipboardText("vorher");
    // Ctrl+A selects the whole text, without which Ctrl+C would have nothing defined to copy.
    window->send(KeyDown(window->mainId(), SDLK_a, KMOD_LCTRL));
    window->send(KeyDown(window->mainId(), SDLK_c, KMOD_LCTRL));
    window->send(KeyDown(window->mainId(), SDLK_F2, KMOD_NONE));  // an editing widget keeps F2 as well
    EXPECT_TRUE(window->ran.empty());
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "Angebot");
    // SDL hands out a copy of the clipboard text that the caller must free.
    SDL_free(clip);
    A::search(*window).attachSearchBar(false);
}

TEST_F(MainWindowTest, WhileADialogIsModalMenusToolsAndKeysDoNothing) {
    window->passThrough = false;
    TestDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Kept because the dialog and its window are gone when the id is looked up again below.
    unsigned int dialogId = dialog->owner->windowId;
    window->send(KeyDown(window->mainId(), SDLK_n, KMOD_LCTRL));
    // Sent straight into the command path with the tool bar as its source, so the block is tested
    // for commands as well as for keys.
    MainAppWindow->root->dispatchCommand(MenuCommand, CmdAbout, 0, A::toolBar(*window));
    window->runPass();
    EXPECT_TRUE(window->ran.empty());

    window->send(KeyDown(dialogId, SDLK_RETURN));
    window->drain();
    // The answers add up over the test: OK from Return here, then Cancel from Escape behind it.
    EXPECT_EQ(window->answers, (std::vector<int>{ModalResult::OK}));
    EXPECT_EQ(window->windows.count(dialogId), 0u);

    dialog = openDialog();
    window->send(KeyDown(dialog->owner->windowId, SDLK_ESCAPE));
    window->drain();
    EXPECT_EQ(window->answers, (std::vector<int>{ModalResult::OK, ModalResult::Cancel}));
    EXPECT_EQ(window->modal, nullptr);
}

// The About box is a real message box: while it is open the main window's
// menus, tools and keys reach nothing; Return and Escape both close it.
TEST_F(MainWindowTest, TheAboutBoxHoldsTheWindowUntilReturnOrEscape) {
    for (SDL_Keycode answer : {SDLK_RETURN, SDLK_ESCAPE}) {
        SCOPED_TRACE(answer == SDLK_RETURN ? "Return" : "Escape");
        window->ran.clear();
        // Both lists are emptied per round, since the checks below compare them whole.
        window->answers.clear();
        MainAppWindow->root->dispatchCommand(MenuCommand, CmdAbout, 0, named("help_about"));
        auto* box = dynamic_cast<GuiMessageBoxDialog*>(window->modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->owner->title, "Über Tavri");
        EXPECT_EQ(box->flags, 4096);
        std::vector<std::string> lines;
        for (GuiObject* child : box->children)
            if (auto* label = dynamic_cast<GuiLabel*>(child)) lines.push_back(label->text);
        EXPECT_EQ(lines, (std::vector<std::string>{"Tavri", "", "Version 0.0.1"}));
        // The id must outlive the box: it addresses the answering key and then proves that the
        // window was removed.
        unsigned int boxId = box->owner->windowId;
        window->runPass();
        if (answer == SDLK_RETURN)
            SaveScreenshot(box->owner->renderer, box->owner->w, box->owner->h, "mainwindow_about");

        window->send(KeyDown(window->mainId(), SDLK_n, KMOD_LCTRL));
        window->send(KeyDown(window->mainId(), SDLK_F2));
        MainAppWindow->root->dispatchCommand(MenuCommand, CmdAbout, 0, A::toolBar(*window));
        window->runPass();
        // The one entry is the command that opened the box; the two keys and the second About
        // command added nothing.
        EXPECT_EQ(window->ran, (std::vector<unsigned short>{CmdAbout}));
        EXPECT_EQ(window->modal, box);

        window->send(KeyDown(boxId, answer));
        window->drain();
        // The box has only OK, so Escape answers OK as well.
        EXPECT_EQ(window->answers, (std::vector<int>{ModalResult::OK}));
        EXPECT_EQ(window->windows.count(boxId), 0u);
        EXPECT_EQ(window->modal, nullptr);
        // The box was opened without a question waiting on it, so its answer must leave no pending
        // kind behind.
        EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
        EXPECT_FALSE(window->stopped);
    }
    // Left open for the teardown, which must take the box down before the
    // members it reaches (checked by the sanitizer build).
    MainAppWindow->root->dispatchCommand(MenuCommand, CmdAbout, 0, named("help_about"));
    EXPECT_NE(dynamic_cast<GuiMessageBoxDialog*>(window->modal), nullptr);
}

TEST_F(MainWindowTest, ACloseRequestWhileModalNeverEndsTheProgram) {
    // A close of the dialog's window cancels it; of the main window does nothing.
    for (bool ofDialog : {true, false}) {
        SCOPED_TRACE(ofDialog ? "dialog window" : "main window");
        TestDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        unsigned int dialogId = dialog->owner->windowId;
        SDL_Event close = WindowEvent(ofDialog ? dialogId : window->mainId(), SDL_WINDOWEVENT_CLOSE);
        // Goes through SDL's own queue, unlike send, which uses the synthetic list; drain empties
        // both.
        SDL_PushEvent(&close);
        window->drain();
        EXPECT_FALSE(window->quit);
        EXPECT_FALSE(window->stopped);
        // Closing the dialog's window removes it (count 0); a request to the main window leaves
        // the dialog standing (count 1).
        EXPECT_EQ(window->windows.count(dialogId), ofDialog ? 0u : 1u);
        if (!ofDialog) {
            // The dialog must not even have been asked to cancel. It is then cancelled by hand so
            // that the test goes on without a modal dialog.
            EXPECT_EQ(dialog->cancels, 0);
            dialog->onCancel();
            window->drain();
        }
    }
    // The same request with no dialog open ends the loop, which shows that the dialog was what
    // held it back.
    SDL_Event close = WindowEvent(window->mainId(), SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    window->drain();
    EXPECT_TRUE(window->stopped);
}

TEST_F(MainWindowTest, ARequestToEndTheProcessClosesLikeTheMainWindow) {
    // SIGTERM and the end of the session arrive as SDL_QUIT, with the main
    // window active: under an open dialog nothing ends, else the program does.
    TestDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Zeroed because only the type is filled in before the event is pushed.
    SDL_Event request{};
    request.type = SDL_QUIT;
    SDL_PushEvent(&request);
    window->drain();
    EXPECT_FALSE(window->quit);
    EXPECT_FALSE(window->stopped);
    dialog->onCancel();
    window->drain();

    // SDL copies an event when it is pushed, so the same one can be sent a second time.
    SDL_PushEvent(&request);
    window->drain();
    EXPECT_TRUE(window->stopped);
}

TEST_F(MainWindowTest, OnlyThePendingDialogsAnswerReachesItsQuestion) {
    TestDialog* pending = openDialog();
    std::vector<int> reached;
    // Records the value before passing it to the real handler for a quit, so the test sees both
    // how often the question was answered and what came of it.
    A::ask(*window, MainWindow::UnsavedChanges, pending, [&](GuiWindow* dialog, int value) {
        reached.push_back(value);
        A::unsavedChangesAnswer(*window, MainWindow::Quit)(dialog, value);
    });
    // Two error boxes that nobody asked about come and go, as the frame's
    // work may raise them (a read mark the store refused, a file found
    // damaged after a peer replicated into it). Each gives the input back
    // to the question: the main window takes none, so nothing there can
    // ask another question in its place while it waits.
    window->passThrough = false;
    for (int i = 0; i < 2; ++i) {
        A::showError(*window, "Nicht gespeichert", "Platte voll");
        auto* box = dynamic_cast<GuiMessageBoxDialog*>(window->modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->owner->title, "Tavri");
        window->send(KeyDown(box->owner->windowId, SDLK_RETURN));
        window->drain();
        EXPECT_EQ(A::pendingKind(*window), MainWindow::UnsavedChanges);
        EXPECT_EQ(A::pendingDialog(*window), pending);
        EXPECT_EQ(window->modal, pending);
        EXPECT_TRUE(reached.empty());
        // With passThrough off, a command that slipped through would show in ran without opening
        // anything over the pending question.
        window->send(KeyDown(window->mainId(), SDLK_n, KMOD_LCTRL));
        MainAppWindow->root->dispatchCommand(MenuCommand, CmdNewKb, 0, A::toolBar(*window));
        window->runPass();
        EXPECT_TRUE(window->ran.empty());
    }
    pending->close(ModalResult::Cancel);
    window->drain();
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
    // Exactly one answer: the OKs of the two error boxes must not have been taken for an answer to
    // the question.
    EXPECT_EQ(reached, std::vector<int>{ModalResult::Cancel});
    EXPECT_FALSE(window->quit);  // Cancel runs nothing
}

TEST_F(MainWindowTest, TheAnswerClearsTheKindBeforeTheFollowUp) {
    TestDialog* dialog = openDialog();
    // Starts with the value it must not keep, so the check for None also fails when the callback
    // never runs.
    MainWindow::Pending kindInAnswer = MainWindow::UnsavedChanges;
    A::ask(*window, MainWindow::UnsavedChanges, dialog, [&](GuiWindow* answered, int value) {
        // Read before the follow-up runs. Were the kind cleared only afterwards, a question asked
        // by the follow-up would be wiped out with it.
        kindInAnswer = A::pendingKind(*window);
        A::unsavedChangesAnswer(*window, MainWindow::Quit)(answered, value);
    });
    dialog->close(ModalResult::No);
    window->runPass();
    EXPECT_EQ(kindInAnswer, MainWindow::None);
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    // No goes on with the quit that was waiting, where Cancel would drop it.
    EXPECT_TRUE(window->quit);
}

// The tracked dialogs must be forgotten when they close even when another
// question replaced them as the pending one; a stale pointer would be used
// by the next refresh of that dialog.
TEST_F(MainWindowTest, TrackedDialogsAreForgottenWhenTheyCloseUnasked) {
    // Each opens its dialog, tracked as the window tracks it, and tells
    // whether the window still tracks it.
    std::vector<std::pair<std::function<GuiDialog*()>, std::function<bool()>>> slots = {
        {[&] { return A::grantsDialog(*window) = ShowGrants("Freigaben"); },
         [&] { return A::grantsDialog(*window) != nullptr; }},
        {[&] { return A::logDialog(*window) = ShowReplicationLog("Protokoll"); },
         [&] { return A::logDialog(*window) != nullptr; }},
        {[&] { return A::kbInfoDialog(*window) = openDialog(); }, [&] { return A::kbInfoDialog(*window) != nullptr; }},
    };
    for (auto& [open, tracked] : slots) {
        // Opening also fills the window's slot, as the assignment in the lambda yields the stored
        // pointer.
        GuiDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        TestDialog* other = openDialog();
        // Makes the second dialog the pending one, with an empty callback, while the first stays
        // tracked in its slot.
        A::ask(*window, MainWindow::RenameDocument, other, {});
        // Brings the tracked dialog back as the modal one, so that it closes while the pending
        // question belongs to the other.
        window->openModal(dialog);
        dialog->close(ModalResult::Cancel);
        window->drain();
        // The dialog is gone by now; the slot is compared with null and never followed.
        EXPECT_FALSE(tracked());
        EXPECT_EQ(A::pendingDialog(*window), other);
        // The other dialog is made modal again and closed, so the next round starts with no
        // pending question.
        window->openModal(other);
        other->close(ModalResult::Cancel);
        window->drain();
        EXPECT_EQ(A::pendingDialog(*window), nullptr);
    }
}

TEST_F(MainWindowTest, PaneContentReplacesThePreviousOneAndForgetsItsFocus) {
    // Planted values: new pane content must clear both, or the pane would still count as showing
    // that document and revision.
    A::previewId(*window) = "abc";
    A::previewRevision(*window) = "r1";
    auto* editor = new TestEditor(-1, 0, 0, 200, 50);
    A::preview(*window).setPaneContent(editor, 0);
    MainAppWindow->root->setFocus(editor);
    // Focus is kept in two places, the root's focus and the window's focusedEditor. Both must
    // follow the editor now and both must be null after it has been replaced, as either would
    // otherwise point at a widget no longer in the pane.
    EXPECT_EQ(window->focusedEditor, static_cast<IEditable*>(editor));
    EXPECT_TRUE(A::previewId(*window).empty());
    EXPECT_TRUE(A::previewRevision(*window).empty());
    // The editor was made 200 wide and is stretched to the pane.
    EXPECT_EQ(editor->w, A::documentPane(*window)->w);
    A::preview(*window).showEmpty();
    EXPECT_EQ(MainAppWindow->root->focus, nullptr);
    EXPECT_EQ(window->focusedEditor, nullptr);
    GuiObject* label = named("document_view");
    ASSERT_NE(label, nullptr);
    // The empty pane's label sits 8 pixels below the top of the content area.
    EXPECT_EQ(label->y, A::documentPane(*window)->contentTop() + 8);
    EXPECT_EQ(label->w, 600);
}

TEST_F(MainWindowTest, FinishWithADialogOpenTearsDownCleanly) {
    TestDialog* dialog = openDialog();
    // The question waits on one dialog while the grants dialog is tracked and opened after it, so
    // the teardown meets both kinds of pointer at once.
    A::ask(*window, MainWindow::RenameDocument, dialog, {});
    A::grantsDialog(*window) = ShowGrants("Freigaben");
    // Destroyed here and not in TearDown, so that the global can be checked afterwards.
    window.reset();
    EXPECT_EQ(MainAppWindow, nullptr);
}

}  // namespace
