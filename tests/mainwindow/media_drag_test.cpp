// A row of a document window's attachment list dragged out onto another
// program's window under Xvfb: the target receives the temporary copy, and
// the status says so. xdotool holds and releases the real pointer while the
// drag runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "controls/tree_list.h"
#include "gui/drag_source.h"
#include "tests/gui/demo_player_support.h"
#include "tests/gui/x11_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Runs one real drag, with two inputs that have to agree: xdotool holds the X pointer's button
// over the target, while synthetic SDL events make the list start dragging. The send that crosses
// the threshold is busy with the drag, so a second thread releases the button.
class MediaDragTest : public DocumentWindowTestBase {
protected:
    MediaDragTest() : DocumentWindowTestBase("media_drag") {}
    static void SetUpTestSuite() { GuiTestEnvironment(true); }
    void TearDown() override {
        // A test that stops early may leave the real button down, which would disturb whatever
        // uses the display next.
        if (X11TestButtonHeld()) Xdo("mouseup 1");
        DocumentWindowTestBase::TearDown();
    }
};

TEST_F(MediaDragTest, ARowIsDraggedOutAsACopy) {
    const std::string file = fixture.folder + "/a.pdf";
    WriteFile(file, "%PDF-1.4 hinaus\n");
    window->handleCommand(MainAppWindow, CmdNewDocument);
    DocumentWindows::OpenDocument* doc = driver->last();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(A::media(*window).insertFile(*doc, file, MediaControl::InsertAs::Auto));
    GuiEngine::requestFrame();
    window->runPass();

    // The target lies where no window of the program does.
    X11TestXdndTarget::Options options;
    // The pointer goes to 1100, 800, which is 100 px right of and below this corner.
    options.x = 1000;
    options.y = 700;
    X11TestXdndTarget target(options);
    ASSERT_TRUE(Xdo("mousemove 1100 800 mousedown 1"));
    // Nothing before the join may leave the test early, as an ASSERT would: destroying a thread
    // that is still joinable ends the whole program.
    std::thread release([&] {
        target.waitFor("XdndPosition", 1, 5000);
        Xdo("mouseup 1");
    });
    LogCapture log;
    GuiTreeListCtrl* list = doc->attachments.list;
    const int x = list->x + 40, y = list->y + list->headerHeight() + list->rowHeight / 2;
    const unsigned int id = doc->window->windowId;
    window->send(MouseButton(id, SDL_MOUSEBUTTONDOWN, x, y));
    // 3 px each way stays within the 5 px threshold; the next motion, 6 px across, exceeds it.
    SDL_Event near = MouseMotion(id, x + 3, y + 3);
    near.motion.state = SDL_BUTTON_LMASK;
    window->send(near);
    EXPECT_FALSE(log.mentions("Ziehe hinaus")) << "not beyond 5 px yet";
    SDL_Event away = MouseMotion(id, x + 6, y);
    away.motion.state = SDL_BUTTON_LMASK;
    window->send(away);
    release.join();
    window->drain();

    EXPECT_EQ(driver->status(), "\"a.pdf\" hinausgezogen (Kopie)");
    EXPECT_TRUE(log.mentions("Hinausgezogen: a.pdf (dropped)"));
    const std::string blob = doc->attachments.objects.at(0).block.blob;
    // The blob begins with "sha256:", 7 characters, so the folder name is the first 16 digits of
    // the hash.
    const std::string copy = (std::filesystem::temp_directory_path() / ("tavri-open-" + std::to_string(getuid())) /
                              blob.substr(7, 16) / "a.pdf")
                                 .string();
    target.waitFor("XdndDrop", 1, 2000);
    EXPECT_EQ(target.fetched()["text/uri-list"], GuiDragSource::fileUri(copy) + "\r\n");
    EXPECT_EQ(ReadFile(copy), "%PDF-1.4 hinaus\n");
}

}  // namespace
