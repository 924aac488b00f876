// What the X server sees of the window: every title reaches the window
// manager in UTF-8 and as readable Latin-1 (xprop reads them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <SDL_syswm.h>

#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// What `xprop` says of a window's two names, in a UTF-8 locale.
std::string WindowNames(AppWindow* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->window, &info)) return "(kein X-Fenster)";
    const std::string command =
        "LC_ALL=C.UTF-8 xprop -id " + std::to_string(info.info.x11.window) + " WM_NAME _NET_WM_NAME 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string Names(const std::string& latin1, const std::string& utf8) {
    return "WM_NAME(STRING) = \"" + latin1 + "\"\n_NET_WM_NAME(UTF8_STRING) = \"" + utf8 + "\"\n";
}

class X11DesktopTest : public DocumentWindowTestBase {
protected:
    X11DesktopTest() : DocumentWindowTestBase("x11_desktop") {}
    static void SetUpTestSuite() { GuiTestEnvironment(true); }
};

TEST_F(X11DesktopTest, TitlesReachTheWindowManagerInUtf8) {
    EXPECT_EQ(WindowNames(MainAppWindow), Names("Stöbern - Tavri", "Stöbern – Tavri"));
    window->handleCommand(MainAppWindow, CmdNewDocument);
    OpenDocument* doc = driver->last();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(WindowNames(doc->window), Names("Unbenannt 1 - Tavri", "Unbenannt 1 – Tavri"));
    // A title the user gives follows when it is saved, with what Latin-1
    // lacks made plain.
    driver->type(doc->window, nullptr, "Grüße an Ärzte… €5");
    window->handleCommand(doc->window, CmdSave);
    window->drain();
    EXPECT_EQ(WindowNames(doc->window), Names("Grüße an Ärzte... ?5 - Tavri", "Grüße an Ärzte… €5 – Tavri"));
    // A dialog's window as well.
    driver->choose(doc->window, "insert", CmdInsertImage);
    GuiWindow* dialog = A::pendingDialog(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowNames(dialog->owner), Names("Bild einfügen", "Bild einfügen"));
    ASSERT_TRUE(driver->answer(ModalResult::Cancel));
}

}  // namespace
