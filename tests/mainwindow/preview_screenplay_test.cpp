// The preview played as a user would: rows chosen in the list, the pane
// following them, the delayed read mark only for the row the user stays on,
// and the document menu's form item.
#include <gtest/gtest.h>

#include "gui/demo_runner.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/preview_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// The window starts with two unread documents and no selected row. The loaded screenplay drives
// it, and the log, the store and the recorded commands are then checked.
TEST(PreviewScreenplayTest, PreviewFollowsTheListAndMarksWhatTheUserStaysOn) {
    GuiTestEnvironment();
    PreviewKb store("preview_screenplay");
    store.form("Ticket", "Ticket");
    KbdDocument first = TitledDocument("Erstes", "erster Text");
    first.tags = {{"Projekt", "Alpha"}, {"Notiz"}};
    std::string firstId = store.create(first);
    std::string secondId = store.create(TitledDocument("Zweites", "zweiter Text"));
    std::string err;
    // Both documents are set unread first, so a read mark at the end must have been set during the
    // run.
    ASSERT_TRUE(store.kb->markRead({firstId, secondId}, false, err)) << err;

    auto window = std::make_unique<RecordingMainWindow>();
    A::identity(*window) = store.identity;
    A::markReadDelay(*window) = 500;
    // Moving the store leaves `store.kb` null: everything it had to create exists by now, and
    // later reads go through `A::kb`.
    A::useKnowledgeBase(*window, std::move(store.kb));
    A::designs(*window).updateFormMenu();
    ShowRows(*window, {firstId, secondId}, "");

    LogCapture log;
    GuiDemoRunner player(window.get());
    ASSERT_TRUE(player.load(std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/preview_rows.demo"))
        << player.errorText;
    window->player = &player;
    Uint32 start = SDL_GetTicks();
    // A failed or stuck screenplay ends the loop too, after 30 seconds at the latest; the state
    // check below then reports it.
    while (player.state != GuiDemoRunner::State::Finished && player.state != GuiDemoRunner::State::Failed &&
           SDL_GetTicks() - start < 30000) {
        window->runPass();
        SDL_Delay(2);
    }
    EXPECT_EQ(player.state, GuiDemoRunner::State::Finished);
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "preview_screenplay");
    player.releaseFonts();
    window->player = nullptr;

    EXPECT_EQ(log.count("Gelesen (Vorschau): Zweites"), 1);
    EXPECT_FALSE(log.mentions("Gelesen (Vorschau): Erstes"));
    std::map<std::string, bool> unread;
    // The marks are read back from the store, so the log lines alone do not decide the test.
    for (const KbDocumentInfo& info : A::kb(*window)->documents(KnowledgeBase::View::All))
        unread[info.uuid] = info.unread;
    EXPECT_TRUE(unread[firstId]);
    EXPECT_FALSE(unread[secondId]);
    EXPECT_NE(std::find(window->ran.begin(), window->ran.end(), CmdNewWithForm), window->ran.end());
    // Destroyed here, the window goes before `player` and `log`, which were declared after it and
    // would otherwise be gone first.
    window.reset();
}

}  // namespace
