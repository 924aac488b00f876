// The screenplay run of a test program: application, player, exit state.
#include "tests/gui/screenplay_support.h"

#include "gui/demo_runner.h"

void ScreenplayApp::onFrame(AppWindow* window) {
    GuiTestApp::onFrame(window);
    if (player && window == main && player->state == GuiDemoRunner::State::Interrupted) shutdown();
}

void ScreenplayApp::onEvent(AppWindow* window, GuiEvent& event) {
    GuiTestApp::onEvent(window, event);
    if (event.kind == GuiEventKind::Command && onCommand) onCommand(*this, event);
}

int RunScreenplay(int argc, char** argv, const std::function<std::unique_ptr<ScreenplayApp>()>& make) {
    if (argc < 2) {
        SDL_Log("Aufruf: %s DATEI.demo [TEMPO]", argc > 0 ? argv[0] : "runner");
        return 3;
    }
    GuiTestEnvironment(true);
    std::unique_ptr<ScreenplayApp> app = make();
    auto player = std::make_unique<GuiDemoRunner>(app.get());
    if (!player->load(argv[1])) {
        SDL_Log("%s", player->errorText.c_str());
        return 3;
    }
    if (argc > 2) {
        double speed = 0;
        if (!ParseDecimal(argv[2], speed) || !(speed > 0)) {
            SDL_Log("ungültiges Tempo %s", argv[2]);
            return 3;
        }
        player->speed = speed;
    }
    app->player = player.get();
    app->run();
    const int state = static_cast<int>(player->state);
    // The engine releases the player's font while the font library lives;
    // after that it must not reach the player any more.
    player->releaseFonts();
    app->player = nullptr;
    app.reset();
    return state;
}
