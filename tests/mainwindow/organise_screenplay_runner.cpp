// Plays a screenplay against a main window opened on the organising fixture
// and exits with the player's state (0 waiting, 1 running, 2 finished,
// 3 failed, 4 interrupted).
#include <SDL.h>

#include "gui/demo_runner.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/organise_fixture_support.h"

using A = MainWindowTestAccess;

namespace {

class PlayedMainWindow : public MainWindow {
public:
    void onFrame(AppWindow* window) override {
        MainWindow::onFrame(window);
        // No user is there to take over an interrupted run.
        if (player && window == MainAppWindow && player->state == GuiDemoRunner::State::Interrupted) shutdown();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        SDL_Log("Aufruf: %s DATEI.demo", argc > 0 ? argv[0] : "runner");
        return 3;
    }
    GuiTestEnvironment(true);
    OrganiseFixture fixture;
    if (!MakeOrganiseKnowledgeBase("organise_play", fixture)) return 3;
    auto window = std::make_unique<PlayedMainWindow>();
    window->useSettings(fixture.folder + "/tavri.ini");
    A::identity(*window) = fixture.identity;
    if (!A::files(*window).openKnowledgeBase(fixture.kbPath)) return 3;
    window->playScreenplay("");
    auto player = std::make_unique<GuiDemoRunner>(window.get());
    if (!player->load(argv[1])) {
        SDL_Log("%s", player->errorText.c_str());
        return 3;
    }
    window->player = player.get();
    window->run();
    const int state = static_cast<int>(player->state);
    player->releaseFonts();
    window->player = nullptr;
    window.reset();
    return state;
}
