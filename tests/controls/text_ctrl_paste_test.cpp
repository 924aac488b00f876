// Pasting into a text control on a real X server: a text another program
// offers in INCR pieces, as large texts come, arrives whole.
#include <gtest/gtest.h>

#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "tests/gui/test_app_support.h"
#include "tests/gui/x11_support.h"

namespace {

TEST(TextCtrlPaste, TextInIncrPiecesArrivesWhole) {
    GuiTestEnvironment(true);
    auto app = std::make_unique<GuiTestApp>(640, 400);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    GuiWindow* root = app->main->root;
    auto* field = static_cast<GuiTextCtrl*>(root->addChild(new GuiTextCtrl(
        nullptr, 1, 10, 10, 300, 200, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, GuiTextCtrl::MultiLine)));
    root->setFocus(field);

    // 3 MB as xclip sends it: in pieces of just under 1 MiB.
    std::string text(3'000'000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = i % 80 == 79 ? '\n' : static_cast<char>('a' + i % 26);
    X11TestClipboardOwner::Options options;
    options.mode = X11TestClipboardOwner::Mode::Incr;
    options.target = "UTF8_STRING";
    options.data.assign(text.begin(), text.end());
    options.chunk = (std::size_t{1} << 20) - 1;
    X11TestClipboardOwner owner(options);

    SDL_Event e = KeyDown(app->main->windowId, SDLK_v, KMOD_LCTRL);
    GuiEvent event;
    event.sdl = &e;
    event.windowId = static_cast<int>(app->main->windowId);
    field->handleEvent(event);
    EXPECT_EQ(field->text.size(), text.size());
    EXPECT_TRUE(field->text == text);
    EXPECT_EQ(owner.chunksSent(), 3);
}

}  // namespace
