// Real typing under the X server: xdotool types into the search field and
// into an editor at 100 characters a second while the frame loop runs at its
// pace, and everything typed shows in the frame after the last key; a held
// key's repeat stops with its release.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>

#include <string>
#include <vector>

#include "controls/text_ctrl.h"
#include "editor/rich_text_editor.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/x_window_support.h"

using A = MainWindowTestAccess;

namespace {

class TypingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(true); }
    void SetUp() override {
        window = std::make_unique<RecordingMainWindow>();
        // The budget is for floods; a loaded test machine must not cut the
        // pass after the last key short and so make a lag out of it.
        window->inputBudgetMs = 1000;
    }
    void TearDown() override { window.reset(); }

    void RunWhile(pid_t child) { ::RunWhile(*window, child); }
    void Focus(AppWindow* target) { FocusOnX(*window, target); }

    std::unique_ptr<RecordingMainWindow> window;
};

std::string TwoHundredCharacters() {
    std::string text;
    while (text.size() < 200) text += "abcdefghijklmnopqrstuvwxyz0123456789";
    return text.substr(0, 200);
}

TEST_F(TypingTest, TwoHundredKeysShowInTheFrameAfterTheLast) {
    struct Case {
        const char* name;
        bool editor;
    } cases[] = {{"search field", false}, {"editor", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppWindow* target = MainAppWindow;
        std::function<std::string()> shown;
        if (c.editor) {
            target = GuiEngine::createAppWindow(window.get(), "Schreiben", 40, 40, 640, 480, SDL_WINDOW_SHOWN,
                                                SDL_Color{212, 208, 200, 255});
            ASSERT_NE(target, nullptr);
            auto* editor = new RichTextEditor(nullptr, 1, 10, 10, 620, 460);
            target->root->addChild(editor);
            target->root->setFocus(editor);
            shown = [editor] {
                std::string text;
                editor->getValueText(text);
                return text;
            };
        } else {
            window->handleCommand(MainAppWindow, CmdSearch);
            auto* field = static_cast<GuiTextCtrl*>(MainAppWindow->root->findByName("search"));
            ASSERT_NE(field, nullptr);
            ASSERT_EQ(MainAppWindow->root->focus, field);
            shown = [field] {
                std::string text;
                field->getValueText(text);
                return text;
            };
        }
        Focus(target);
        const std::string text = TwoHundredCharacters();
        RunWhile(StartXCommand({"xdotool", "type", "--delay", "10", text}));
        window->runPass();
        EXPECT_EQ(shown(), text);
        if (c.editor) window->destroyWindow(target->windowId);
    }
}

// The X server's key repeat, set for one test and put back after it.
class KeyRepeat {
public:
    KeyRepeat(unsigned delayMs, unsigned intervalMs) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_);
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
        XSync(display_, False);
    }
    ~KeyRepeat() {
        if (!display_) return;
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
        XCloseDisplay(display_);
    }
    KeyRepeat(const KeyRepeat&) = delete;
    KeyRepeat& operator=(const KeyRepeat&) = delete;
    bool set() const { return display_ != nullptr; }

private:
    Display* display_;
    unsigned delay_ = 660, interval_ = 40;
};

// Held, BackSpace repeats faster than a frame a key; let go, it stops at once:
// nothing is deleted after the frame that follows the release.
TEST_F(TypingTest, ReleasingAHeldKeyStopsItsRepeatAtOnce) {
    KeyRepeat repeat(200, 10);
    ASSERT_TRUE(repeat.set());
    window->handleCommand(MainAppWindow, CmdSearch);
    auto* field = static_cast<GuiTextCtrl*>(MainAppWindow->root->findByName("search"));
    ASSERT_NE(field, nullptr);
    const std::string text = TwoHundredCharacters();
    field->setText(text);
    Focus(MainAppWindow);
    RunWhile(StartXCommand({"xdotool", "key", "End", "keydown", "BackSpace", "sleep", "1", "keyup", "BackSpace"}));
    window->runPass();
    std::string released;
    field->getValueText(released);
    EXPECT_LT(released.size(), text.size() - 20) << "the key repeated while held";
    for (int i = 0; i < 30; ++i) {
        window->runPass();
        SDL_Delay(16);
    }
    std::string later;
    field->getValueText(later);
    EXPECT_EQ(later, released);
}

}  // namespace
