// The player harness for the screenplay tests.
#include "tests/gui/demo_player_support.h"

#include <gtest/gtest.h>

namespace {

// Copies the message into the capture that registered itself as userdata. Category and priority
// are not looked at, so lines of different levels end up in one list in the order they were
// logged.
void CaptureLine(void* userdata, int, SDL_LogPriority, const char* message) {
    static_cast<LogCapture*>(userdata)->lines.push_back(message);
}

}  // namespace

// SDL holds one output function for the whole process, so the newest capture takes over from an
// earlier one. The destructor withdraws the pointer before the object is gone.
LogCapture::LogCapture() { SDL_LogSetOutputFunction(CaptureLine, this); }
LogCapture::~LogCapture() { SDL_LogSetOutputFunction(nullptr, nullptr); }

int LogCapture::count(const std::string& text) const {
    int n = 0;
    // The comparison adds 1 for a line equal to the whole text; a line that merely contains it
    // adds 0.
    for (const std::string& line : lines) n += line == text;
    return n;
}

bool LogCapture::mentions(const std::string& text) const {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

PlayerHarness::PlayerHarness(bool x11, int w, int h) {
    GuiTestEnvironment(x11);
    app = std::make_unique<GuiTestApp>(w, h);
    app->drain();
}

PlayerHarness::~PlayerHarness() {
    // The application lets go of the player before either is destroyed, and the fonts are released
    // while the application still exists.
    if (app) app->player = nullptr;
    if (player) player->releaseFonts();
    app.reset();
    player.reset();
    // The hooks are global, so they are reset for the next harness.
    gGuiPlayerHooks = GuiPlayerHooks{};
}

void PlayerHarness::load(const std::string& text) {
    // A run that failed or finished ended the frame loop; the next one starts it again.
    app->quit = app->stopped = false;
    app->syntheticEvents.clear();
    // The old player dies in the assignment below, so the application must not point at it any
    // longer.
    app->player = nullptr;
    player = std::make_unique<GuiDemoRunner>(app.get());
    gGuiPlayerHooks.update = nullptr;
    // A failed assertion leaves load() alone, not the calling test; the application then stays
    // without a player.
    ASSERT_TRUE(player->loadFromString(text)) << player->errorText;
    app->player = player.get();
}

void PlayerHarness::frameAt(Uint32 at) {
    ticks = at;
    player->update(at);
    app->drain();
}

void PlayerHarness::runFor(Uint32 limit, Uint32 step) {
    // At least one frame runs, even with a limit of 0. With limit 1500 and step 10 the last
    // possible frame is the 150th.
    const Uint32 end = ticks + limit;
    do frameAt(ticks + step);
    while (player->state == GuiDemoRunner::State::Running && ticks < end);
}
