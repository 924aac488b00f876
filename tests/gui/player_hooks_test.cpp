// The seam to the screenplay player: the engine calls each hook only while a
// player is installed, commands reach the player before the application,
// real input can be refused, a running player keeps frames coming.
#include <gtest/gtest.h>

#include "tests/gui/test_app_support.h"

namespace {

// Checks when the engine calls the player's hooks, using a fake player whose hooks only note that
// they ran. SetUp points gRecorder at the fixture's recorder and fills gGuiPlayerHooks before the
// app is made; the tests then drive the app and read the notes in order. Hooks and recorder must
// stay in place until the app is gone, since its end calls a hook too.
struct Recorder {
    std::vector<std::string> calls;
    bool acceptReal = true;
    bool running = false;
};
// The hook lambdas capture nothing, so they reach the current test's recorder through this
// pointer, set from SetUp to TearDown.
Recorder* gRecorder = nullptr;

// There is no GuiDemoRunner at this address: the pointer only has to be non-null, and must not be
// dereferenced. The hooks ignore it.
GuiDemoRunner* FakePlayer() { return reinterpret_cast<GuiDemoRunner*>(&gRecorder); }

class PlayerHooks : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        gRecorder = &recorder;
        gGuiPlayerHooks.acceptRealEvent = [](GuiDemoRunner*, const SDL_Event&) {
            gRecorder->calls.push_back("accept");
            return gRecorder->acceptReal;
        };
        gGuiPlayerHooks.observeCommand = [](GuiDemoRunner*, const GuiEvent& e) {
            gRecorder->calls.push_back("observe " + std::to_string(e.command));
        };
        gGuiPlayerHooks.update = [](GuiDemoRunner*, unsigned int) { gRecorder->calls.push_back("update"); };
        gGuiPlayerHooks.isRunning = [](GuiDemoRunner*) { return gRecorder->running; };
        gGuiPlayerHooks.drawOverlay = [](GuiDemoRunner*, AppWindow*, SDL_Renderer*) {
            gRecorder->calls.push_back("overlay");
        };
        gGuiPlayerHooks.releaseFonts = [](GuiDemoRunner*) { gRecorder->calls.push_back("release"); };
        app = std::make_unique<GuiTestApp>(200, 100);
        app->drain();
    }
    void TearDown() override {
        // The app goes first: with a player set, its destruction calls releaseFonts, which needs
        // both the hooks and gRecorder.
        app.reset();
        gGuiPlayerHooks = GuiPlayerHooks{};
        gRecorder = nullptr;
    }
    Recorder recorder;
    std::unique_ptr<GuiTestApp> app;
};

TEST_F(PlayerHooks, NothingIsCalledWithoutAPlayer) {
    app->main->root->dispatchCommand(MenuCommand, 42, 0, nullptr);
    app->passes(2);
    EXPECT_TRUE(recorder.calls.empty());
    ASSERT_EQ(app->commands.size(), 1u);
    EXPECT_EQ(app->commands[0].source, app->main->root);  // no source given: the window
    EXPECT_EQ(app->commands[0].targetId, -1);
}

TEST_F(PlayerHooks, CommandsRealInputFramesAndFonts) {
    app->player = FakePlayer();
    app->main->root->dispatchCommand(ContextMenuCommand, 1, 0, nullptr);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls[0], "observe 1005");
    EXPECT_EQ(app->commands.size(), 1u);

    recorder.calls.clear();
    recorder.acceptReal = false;
    TestWidget* widget = static_cast<TestWidget*>(app->main->root->addChild(new TestWidget(1, 0, 0, 200, 100)));
    // The real event takes SDL's queue, the synthetic one its own; x, 5 against 7, tells which of
    // them arrived.
    SDL_Event real = MouseMotion(app->main->windowId, 5, 5);
    SDL_PushEvent(&real);
    app->syntheticEvents.push_back(MouseMotion(app->main->windowId, 7, 7));
    app->drain();
    auto input = widget->input();
    ASSERT_EQ(input.size(), 1u);  // the refused real motion never arrives
    EXPECT_EQ(input[0].localX, 7);
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "update"), recorder.calls.end());
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "overlay"), recorder.calls.end());

    app->lowPower = true;
    app->passes(3);
    EXPECT_FALSE(app->frameNeeded());
    // Low power has just left no frame due, so the running player alone turns frameNeeded true.
    recorder.running = true;
    EXPECT_TRUE(app->frameNeeded());
    app->passes(3);
    EXPECT_TRUE(GuiEngine::sFrameRequested);

    // Ended here rather than in TearDown, so that the release can still be checked.
    app.reset();
    EXPECT_EQ(recorder.calls.back(), "release");
}

}  // namespace
