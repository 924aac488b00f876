// Files dropped on any window of the program are logged once each, whatever
// the window then does with them.
#include <gtest/gtest.h>

#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

namespace {

// The tests send the events of a drop to one window after another and count the log lines for each
// path. The window dropped on is named by the id in the event, while all events enter through the
// main window.
class DropLogTest : public DocumentWindowTestBase {
protected:
    DropLogTest() : DocumentWindowTestBase("drop_log") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }

    // The drop as SDL brings it: begin, one event per file, complete.
    void drop(AppWindow* target, const std::vector<std::string>& paths) {
        SDL_Event begin{};
        begin.type = SDL_DROPBEGIN;
        begin.drop.windowID = target->windowId;
        window->send(begin);
        for (const std::string& path : paths) {
            SDL_Event file = begin;
            file.type = SDL_DROPFILE;
            // The receiver of a file event owns the path and releases it with SDL_free, so each
            // event needs its own copy from SDL's allocator.
            file.drop.file = SDL_strdup(path.c_str());
            window->send(file);
        }
        SDL_Event complete = begin;
        complete.type = SDL_DROPCOMPLETE;
        window->send(complete);
        window->drain();
    }
};

TEST_F(DropLogTest, EveryWindowLogsWhatIsDroppedOnIt) {
    const std::string a = fixture.folder + "/notiz eins.txt", b = fixture.folder + "/notiz zwei.txt";
    WriteFile(a, "eins\n");
    WriteFile(b, "zwei\n");
    window->handleCommand(MainAppWindow, CmdNewDocument);
    ASSERT_NE(driver->last(), nullptr);
    // A window that is neither the main window nor a document's, so it has no place to put the
    // files and answers with a hint in the status line.
    AppWindow* other = GuiEngine::createAppWindow(window.get(), "Anderes Fenster", 20, 20, 300, 200, SDL_WINDOW_SHOWN,
                                                  SDL_Color{200, 200, 200, 255});
    ASSERT_NE(other, nullptr);
    const struct {
        const char* what;
        AppWindow* target;
        std::string status;
    } cases[] = {
        {"the main window", MainAppWindow, ""},
        {"a document window", driver->last()->window, ""},
        {"another window", other, "Bilder und Anhänge im Fenster eines Dokuments ablegen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case: the same two paths are dropped every time, and a shared capture
        // would count the earlier drops too.
        LogCapture log;
        drop(c.target, {a, b});
        EXPECT_EQ(log.count("Abgelegt: " + a), 1);
        EXPECT_EQ(log.count("Abgelegt: " + b), 1);
        if (!c.status.empty()) {
            EXPECT_EQ(driver->status(), c.status);
        }
        // A question left open by one drop would stand in the way of the next case.
        while (driver->dismiss()) {
        }
    }
    window->destroyWindow(other->windowId);
}

}  // namespace
