// The screenplay overlay under a real X server: the drawn cursor, the click
// ring and the scene title with its size, margin and fading; screenshot
// build/screenshots/screenplay.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/text.h"
#include "tests/gui/demo_player_support.h"

// Last: the X11 headers beneath it define macros (None, Bool) that clash
// with the test framework's names.
#include <SDL_syswm.h>

namespace {

using State = GuiDemoRunner::State;

bool Same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class Overlay : public ::testing::Test {
protected:
    Overlay() : h(true, 1024, 768) {}
    PlayerHarness h;
    // Draws the window with its overlay; pixels are read before the present.
    void draw(AppWindow* window) {
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        window->root->render(window->renderer);
    }
    SDL_Color at(AppWindow* window, int x, int y) { return PixelAt(window->renderer, x, y); }
};

TEST_F(Overlay, CursorRingAndTitle) {
    h.load("move 100 100 0\nmouse_down\nscene \"Rundgang: Übersicht – Schritt 1\"\nwait 10\n");
    AppWindow* w = h.app->main;
    h.frameAt(1000);  // the movement
    h.frameAt(1016);  // the press
    h.frameAt(1032);  // the title
    ASSERT_EQ(h.player->state, State::Running);
    ASSERT_EQ(h.player->sceneStart, 1032u);
    h.player->sceneStart -= 1000;  // fully opaque
    draw(w);
    const SDL_Color background{200, 200, 200, 255}, outline{7, 12, 15, 255}, fill{245, 250, 243, 255};
    // Sprite cells are 2 x 2 pixels from the hot spot at 100,100.
    EXPECT_TRUE(Same(at(w, 100, 100), outline));
    EXPECT_TRUE(Same(at(w, 101, 101), outline));
    EXPECT_TRUE(Same(at(w, 102, 106), fill));          // row 4, column 2: "O"
    EXPECT_TRUE(Same(at(w, 118, 18 + 100), outline));  // row 10, column 10: "X"
    EXPECT_TRUE(Same(at(w, 112, 128), outline));       // last row "......XX.."
    EXPECT_TRUE(Same(at(w, 110, 100), background));    // "." stays transparent
    EXPECT_TRUE(Same(at(w, 119, 129), background));
    // The ring grows from a half size of 12 and fades, colour 240,208,91.
    const double left = h.player->clickRing;
    ASSERT_GT(left, 0.3);
    const int alpha = int(left * 255 / 0.35), s = int((0.35 - left) * 28) + 12;
    EXPECT_EQ(s, 12);
    SDL_Color ring = at(w, 100 - s, 100);
    EXPECT_NEAR(ring.r, (240 * alpha + 200 * (255 - alpha)) / 255, 2);
    EXPECT_NEAR(ring.b, (91 * alpha + 200 * (255 - alpha)) / 255, 2);
    EXPECT_TRUE(Same(at(w, 100 - s - 1, 100), background));
    // Title: size 35, margin 17, bottom edge at 85 % of the height, centred.
    EXPECT_EQ(h.player->titleFontSize, 35);
    int textW = 0, textH = 0;
    GuiTextSize(h.player->titleFont, h.player->sceneTitle, textW, textH);
    const int x = (1024 - textW) / 2, y = int(768 * 0.85) - textH;
    const SDL_Color box = at(w, x - 17, y - 17);
    EXPECT_NEAR(box.r, 200 * 102 / 255, 2);  // black at alpha 153
    EXPECT_TRUE(Same(at(w, x - 18, y - 17), background));
    EXPECT_TRUE(Same(at(w, x - 17, y - 18), background));
    EXPECT_TRUE(SaveScreenshot(w->renderer, 1024, 768, "screenplay"));
    SDL_RenderPresent(w->renderer);

    // Fading in: half opaque after 150 ms.
    h.player->sceneStart = h.ticks - 150;
    draw(w);
    EXPECT_NEAR(at(w, x - 17, y - 17).r, 200 * (255 - 77) / 255, 2);
    SDL_RenderPresent(w->renderer);
    // Gone at 2.5 s, its font released.
    h.player->sceneStart = h.ticks - 2500;
    draw(w);
    EXPECT_TRUE(h.player->sceneTitle.empty());
    EXPECT_EQ(h.player->titleFont, nullptr);
    EXPECT_TRUE(Same(at(w, x - 17, y - 17), background));
    SDL_RenderPresent(w->renderer);
}

TEST_F(Overlay, SmallWindowTitleAndNothingOnceStopped) {
    AppWindow* small = h.app->openWindow("Klein", 200, 150);
    h.load("window Klein\nscene Hallo\nwait 10\n");
    h.frameAt(1000);
    h.player->sceneStart -= 1000;
    draw(small);
    EXPECT_EQ(h.player->titleFontSize, 16);
    int textW = 0, textH = 0;
    GuiTextSize(h.player->titleFont, "Hallo", textW, textH);
    const int x = (200 - textW) / 2, y = int(150 * 0.85) - textH;
    EXPECT_FALSE(Same(at(small, x - 8, y), SDL_Color{220, 220, 220, 255}));
    EXPECT_TRUE(Same(at(small, x - 9, y), SDL_Color{220, 220, 220, 255}));
    SDL_RenderPresent(small->renderer);

    h.player->stop(State::Finished);
    EXPECT_EQ(h.player->titleFont, nullptr);
    draw(h.app->main);
    EXPECT_TRUE(Same(at(h.app->main, 512, 384), SDL_Color{200, 200, 200, 255}));
    SDL_RenderPresent(h.app->main->renderer);
}

// Under X11 the main window's id goes through a sibling file and a rename,
// before the start gate is looked at.
TEST_F(Overlay, WindowIdFile) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string idFile = dir + "/window-id-" + std::to_string(getpid());
    const std::string gate = idFile + ".gate";
    std::ofstream(gate) << "";
    setenv("GUI_DEMO_WINDOW_ID_FILE", idFile.c_str(), 1);
    setenv("GUI_DEMO_START_GATE", gate.c_str(), 1);
    LogCapture log;
    h.load("finish\n");
    h.frameAt(1000);
    h.frameAt(1016);
    EXPECT_EQ(h.player->state, State::Waiting);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(h.app->main->window, &info));
    std::ifstream in(idFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::to_string(static_cast<unsigned long>(info.info.x11.window)) + "\n");
    EXPECT_FALSE(std::filesystem::exists(idFile + ".tmp"));
    EXPECT_FALSE(log.mentions("X11-Fenster-ID"));
    std::filesystem::remove(gate);
    h.frameAt(1032);
    EXPECT_EQ(h.player->state, State::Finished);
    std::filesystem::remove(idFile);
    unsetenv("GUI_DEMO_WINDOW_ID_FILE");
    unsetenv("GUI_DEMO_START_GATE");
}

}  // namespace
