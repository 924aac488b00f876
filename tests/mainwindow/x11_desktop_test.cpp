// What the X server sees of the window and sends to it: every title reaches
// the window manager in UTF-8 and as readable Latin-1 (xprop reads them), and
// the document window's Strg shortcuts typed as real key events (xdotool) do
// their own work and type no character.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <SDL_syswm.h>

#include "controls/text_ctrl.h"
#include "editor/rich_text_editor.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/x_window_support.h"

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
    void SetUp() override {
        DocumentWindowTestBase::SetUp();
        // A loaded test machine must not split a key's events over passes.
        window->inputBudgetMs = 1000;
    }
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

// Each Strg shortcut of the document window, typed for real into its editor
// one after the other: the text changes only as the shortcut itself does.
TEST_F(X11DesktopTest, ShortcutsTypeNoCharacter) {
    // AltGr types; it is the right Alt of a German layout.
    RunWhile(*window, StartXCommand({"setxkbmap", "de"}));
    window->handleCommand(MainAppWindow, CmdNewDocument);
    OpenDocument* doc = driver->last();
    ASSERT_NE(doc, nullptr);
    AppWindow* w = doc->window;
    RichTextEditor* editor = doc->editor;
    w->root->setFocus(editor);
    FocusOnX(*window, w);
    RunUntilTaken(*window, StartXCommand({"xdotool", "type", "--delay", "20", "abc"}));
    auto text = [&] {
        std::string value;
        editor->getValueText(value);
        return value;
    };
    ASSERT_EQ(text(), "abc");

    const auto block = [&] { return editor->doc.block(0); };
    const auto heading = [&](int level) {
        return [&, level] { return block().kind == RtBlock::Heading && block().level == level; };
    };
    const auto flag = [&](RtDocument::Flag f, bool on) { return [&, f, on] { return editor->flagActive(f) == on; }; };
    const struct {
        const char* keys;
        std::string text;
        std::function<bool()> effect;
    } steps[] = {
        {"ctrl+1", "abc", heading(1)},
        {"ctrl+2", "abc", heading(2)},
        {"ctrl+3", "abc", heading(3)},
        {"ctrl+0", "abc", [&] { return block().kind == RtBlock::Paragraph; }},
        {"ctrl+b", "abc", flag(RtDocument::Bold, true)},
        {"ctrl+b", "abc", flag(RtDocument::Bold, false)},
        {"ctrl+i", "abc", flag(RtDocument::Italic, true)},
        {"ctrl+i", "abc", flag(RtDocument::Italic, false)},
        {"ctrl+u", "abc", flag(RtDocument::Underline, true)},
        {"ctrl+u", "abc", flag(RtDocument::Underline, false)},
        {"ctrl+a", "abc",
         [&] {
             return editor->anchor == RtPos{0, 0} && editor->caret == RtPos{0, 3};
         }},
        {"ctrl+c", "abc", [] { return true; }},
        {"ctrl+x", "", [] { return true; }},
        {"ctrl+v", "abc", [] { return true; }},
        {"ctrl+shift+v", "abcabc", [] { return true; }},
        {"ctrl+z", "abc", [] { return true; }},
        {"ctrl+y", "abcabc", [] { return true; }},
        {"ctrl+k", "abcabc", [&] { return A::pendingKind(*window) == MainWindow::Link; }},
        {"ctrl+s", "abcabc", [&] { return !doc->documentId.empty() && !doc->modified; }},
        {"ctrl+shift+a", "abcabc", [&] { return driver->last() != doc; }},
        // Alt with a key types nothing either; AltGr still types its character.
        {"alt+b", "abcabc", [] { return true; }},
        {"ISO_Level3_Shift+q", "abcabc@", [] { return true; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        RunUntilTaken(*window, StartXCommand({"xdotool", "key", "--clearmodifiers", step.keys}));
        EXPECT_EQ(text(), step.text);
        EXPECT_TRUE(step.effect());
        // What a shortcut opened is put away, and the editor's window has
        // the keys again.
        if (A::pendingKind(*window) == MainWindow::Link) {
            ASSERT_TRUE(driver->answer(ModalResult::Cancel));
        }
        if (OpenDocument* response = driver->last(); response && response != doc) {
            driver->documents().closeWindow(*response, false);
            window->drain();
        }
        if (SDL_GetKeyboardFocus() != w->window) FocusOnX(*window, w);
        w->root->setFocus(editor);
    }
    // Strg+W asks about the "@" typed last, and closes.
    RunUntilTaken(*window, StartXCommand({"xdotool", "key", "--clearmodifiers", "ctrl+w"}));
    EXPECT_EQ(text(), "abcabc@");
    ASSERT_EQ(A::pendingKind(*window), MainWindow::CloseDocument);
    ASSERT_TRUE(driver->answer(ModalResult::No));
    EXPECT_TRUE(driver->documents().windows().empty());
    RunWhile(*window, StartXCommand({"setxkbmap", "us"}));
}

}  // namespace
