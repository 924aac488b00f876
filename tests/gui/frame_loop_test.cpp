// The frame loop: merged motion, frame requests in low-power mode, the rest
// between passes, texture retirement and resizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/gui/test_app_support.h"

namespace {

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(320, 240);
        widget = static_cast<TestWidget*>(app->main->root->addChild(new TestWidget(1, 0, 0, 320, 240)));
        app->drain();
    }
    bool retired(SDL_Texture* texture) {
        auto it = GuiRetireMap().find(app->main->renderer);
        if (it == GuiRetireMap().end()) return false;
        for (auto& bin : it->second.bins)
            if (std::find(bin.begin(), bin.end(), texture) != bin.end()) return true;
        return false;
    }
    std::unique_ptr<GuiTestApp> app;
    TestWidget* widget = nullptr;
};

TEST_F(FrameLoop, BurstOfMotionArrivesAsTheNewestOne) {
    for (int i = 0; i < 10; ++i) {
        SDL_Event e = MouseMotion(app->main->windowId, 10 + i, 20 + i);
        SDL_PushEvent(&e);
    }
    SDL_Event key = KeyDown(app->main->windowId, SDLK_a);
    SDL_PushEvent(&key);
    app->main->root->setFocus(widget);
    app->drain();
    auto input = widget->input();
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0].type, Uint32(SDL_MOUSEMOTION));
    EXPECT_EQ(input[0].localX, 19);
    EXPECT_EQ(input[0].localY, 29);
    EXPECT_EQ(input[1].type, Uint32(SDL_KEYDOWN));  // the key behind the burst keeps its place
}

TEST_F(FrameLoop, SyntheticEventsComeFirstAndUnmerged) {
    SDL_Event real = MouseMotion(app->main->windowId, 1, 1);
    SDL_PushEvent(&real);
    app->syntheticEvents.push_back(MouseMotion(app->main->windowId, 5, 5));
    app->syntheticEvents.push_back(MouseMotion(app->main->windowId, 6, 6));
    app->drain();
    auto input = widget->input();
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[0].localX, 5);
    EXPECT_EQ(input[1].localX, 6);
    EXPECT_EQ(input[2].localX, 1);
}

// Typing queues three events a key; a pass takes all real input waiting, but
// a screenplay's events keep their pace of one a pass, real input behind them.
// X sends the text of some keys held with Ctrl or Alt right behind the key;
// that text is dropped, any other text is not.
TEST_F(FrameLoop, TheTextOfAShortcutKeyIsDropped) {
    const unsigned int id = app->main->windowId;
    auto text = [id](const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
        return e;
    };
    auto keyUp = [id](SDL_Keycode key) {
        SDL_Event e = KeyDown(id, key);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        return e;
    };
    const struct {
        const char* what;
        std::vector<SDL_Event> events;
        size_t texts;  // text events that reach the widget
    } cases[] = {
        {"Ctrl+1", {KeyDown(id, SDLK_1, KMOD_LCTRL), text("1")}, 0},
        {"right Ctrl+0", {KeyDown(id, SDLK_0, KMOD_RCTRL), text("0")}, 0},
        {"Alt+B", {KeyDown(id, SDLK_b, KMOD_LALT), text("b")}, 0},
        {"AltGr+Q", {KeyDown(id, SDLK_q, KMOD_RALT), text("@")}, 1},
        {"a plain key", {KeyDown(id, SDLK_1), text("1")}, 1},
        // An input method's text after the shortcut's key went up.
        {"after the key went up", {KeyDown(id, SDLK_z, KMOD_LCTRL), keyUp(SDLK_z), text("n")}, 1},
    };
    app->main->root->setFocus(widget);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        widget->received.clear();
        for (SDL_Event e : c.events) SDL_PushEvent(&e);
        app->drain();
        size_t texts = 0;
        for (const auto& seen : widget->input()) texts += seen.type == SDL_TEXTINPUT;
        EXPECT_EQ(texts, c.texts);
    }
    // A screenplay's typing is never taken for a shortcut's.
    widget->received.clear();
    app->syntheticEvents.push_back(KeyDown(id, SDLK_1, KMOD_LCTRL));
    app->syntheticEvents.push_back(text("1"));
    app->drain();
    ASSERT_EQ(widget->input().size(), 2u);
    EXPECT_EQ(widget->input()[1].type, Uint32(SDL_TEXTINPUT));
}

TEST_F(FrameLoop, APassTakesAllRealInputButOneScreenplayEvent) {
    app->main->root->setFocus(widget);
    app->inputBudgetMs = 10000;  // a busy test machine must not cut the pass short
    unsigned int id = app->main->windowId;
    struct Case {
        const char* name;
        int real, synthetic;
        size_t afterOnePass;
    } cases[] = {
        {"twenty keys typed", 60, 0, 60},
        {"a screenplay step first", 6, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget->received.clear();
        for (int i = 0; i < c.real; ++i) {
            SDL_Event key = KeyDown(id, SDLK_a + i % 26);
            if (i % 3 == 2) key.type = SDL_KEYUP;
            SDL_PushEvent(&key);
        }
        for (int i = 0; i < c.synthetic; ++i) app->syntheticEvents.push_back(KeyDown(id, SDLK_z));
        app->runPass();
        EXPECT_EQ(widget->input().size(), c.afterOnePass);
        app->drain();
        EXPECT_EQ(widget->input().size(), static_cast<size_t>(c.real + c.synthetic));
    }
}

// A widget that is slow to take a key: the pass stops taking input once its
// budget is spent, draws, and takes the rest in the next passes.
TEST_F(FrameLoop, AFloodOfInputStillLeavesRoomForFrames) {
    struct SlowWidget : TestWidget {
        using TestWidget::TestWidget;
        void handleEvent(GuiEvent& event) override {
            TestWidget::handleEvent(event);
            SDL_Delay(5);
        }
    };
    auto* slow = static_cast<SlowWidget*>(app->main->root->addChild(new SlowWidget(2, 0, 0, 10, 10)));
    app->main->root->setFocus(slow);
    app->drain();
    for (int i = 0; i < 40; ++i) {
        SDL_Event key = KeyDown(app->main->windowId, SDLK_b);
        SDL_PushEvent(&key);
    }
    int frames = app->framesDrawn[app->main->windowId];
    app->runPass();
    size_t first = slow->input().size();
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, 40u);
    EXPECT_EQ(app->framesDrawn[app->main->windowId], frames + 1);
    app->drain();
    EXPECT_EQ(slow->input().size(), 40u);
}

TEST_F(FrameLoop, LowPowerDrawsTwoFramesPerRequest) {
    app->lowPower = true;
    app->passes(3);  // settle any earlier request
    unsigned int id = app->main->windowId;
    int base = app->framesDrawn[id];
    EXPECT_FALSE(app->frameNeeded());
    app->passes(5);
    EXPECT_EQ(app->framesDrawn[id], base);  // idle: nothing drawn
    widget->invalidate();
    EXPECT_TRUE(app->frameNeeded());
    app->runPass();
    EXPECT_TRUE(app->frameNeeded());
    app->runPass();
    EXPECT_FALSE(app->frameNeeded());
    app->passes(3);
    EXPECT_EQ(app->framesDrawn[id], base + 2);

    // A request made while drawing still gives the next frame.
    GuiEngine::finishFrame();
    GuiEngine::finishFrame();
    EXPECT_FALSE(app->frameNeeded());
    app->lowPower = false;
    EXPECT_TRUE(app->frameNeeded());
}

// At rest the loop sleeps: nothing but a pass asked for, a thread's wake or
// input makes it pass again, and those make it pass when they come.
TEST_F(FrameLoop, ARestingLoopPassesWhenAPassIsDueOrAThreadWakesIt) {
    struct Watcher : TestWidget {
        using TestWidget::TestWidget;
        Uint32 due = 0;
        int passes = 0;
        void update(unsigned int ticks) override {
            ++passes;
            if (due != 0 && !SDL_TICKS_PASSED(ticks, due)) GuiEngine::requestPassAt(due);
        }
    };
    struct Case {
        const char* what;
        bool byThread;
    } cases[] = {{"a pass asked for", false}, {"a thread's wake", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        widget = nullptr;
        app.reset();
        app = std::make_unique<GuiTestApp>(320, 240);
        app->lowPower = true;
        auto* watcher = static_cast<Watcher*>(app->main->root->addChild(new Watcher(1, 0, 0, 10, 10)));
        app->drain();
        const Uint32 start = SDL_GetTicks(), after = 300;
        std::atomic<bool> left{false};
        std::thread worker;
        if (c.byThread) {
            worker = std::thread([&] {
                SDL_Delay(after);
                left = true;
                GuiEngine::wake();
            });
        } else {
            watcher->due = start + after;
        }
        auto arrived = [&] { return c.byThread ? left.load() : SDL_TICKS_PASSED(SDL_GetTicks(), start + after); };
        const Uint32 seen = RunLoopUntil(*app, app->afterFrame, arrived, 3000);
        if (worker.joinable()) worker.join();
        ASSERT_NE(seen, 0u) << "the loop rested through it";
        EXPECT_GE(seen - start, after);
        // The two frames of the start, the pass it came in and the one that
        // ends the loop; resting 50 ms at a time would pass twice as often.
        EXPECT_LE(watcher->passes, 5);
    }
}

// A thread's wake is no input: it reaches no window and asks for no frame;
// and however often threads wake the loop, one wake waits in the queue.
TEST_F(FrameLoop, AWakeIsNoInputAndWaitsInTheQueueOnce) {
    app->lowPower = true;
    app->passes(3);
    const int frames = app->framesDrawn[app->main->windowId], toRoot = app->sdlEventsToRoot;
    std::thread([] {
        for (int i = 0; i < 100; ++i) GuiEngine::wake();
    }).join();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT), 1);
    app->drain();
    EXPECT_FALSE(SDL_HasEvents(SDL_USEREVENT, SDL_LASTEVENT));
    EXPECT_EQ(app->framesDrawn[app->main->windowId], frames);
    EXPECT_EQ(app->sdlEventsToRoot, toRoot);
}

TEST_F(FrameLoop, RetiredTextureLivesUntilTwoMorePresents) {
    SDL_Texture* texture =
        SDL_CreateTexture(app->main->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(texture, nullptr);
    GuiRetireTexture(app->main->renderer, texture);  // retired while frame N is built
    app->runPass();                                  // N presented
    EXPECT_TRUE(retired(texture));
    app->runPass();  // N + 1
    EXPECT_TRUE(retired(texture));
    app->runPass();  // N + 2: destroyed
    EXPECT_FALSE(retired(texture));
    GuiRetireTexture(nullptr, texture);  // ignored
    GuiRetireTexture(app->main->renderer, nullptr);
}

TEST_F(FrameLoop, SizeChangeResizesWindowAndRoot) {
    SDL_SetWindowSize(app->main->window, 500, 400);
    app->drain();
    EXPECT_EQ(app->main->w, 500);
    EXPECT_EQ(app->main->root->w, 500);
    EXPECT_EQ(app->main->root->h, 400);
    EXPECT_GT(app->main->root->cacheWarmup, 0);  // caches wait until the size settles
}

TEST_F(FrameLoop, SoftwareRendererDrawsEveryWidgetDirectly) {
    widget->cache = true;
    int before = widget->renders;
    app->onFrame(app->main);
    app->onFrame(app->main);
    EXPECT_EQ(widget->renders, before + 2);
    EXPECT_EQ(widget->cacheTexture, nullptr);
    EXPECT_FALSE(app->main->root->cacheAllowed);
}

TEST_F(FrameLoop, QuitWithoutAWindowEndsTheLoop) {
    AppWindow* only = app->main;
    app->activeWindowId = 0;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    app->drain();
    EXPECT_TRUE(app->stopped);  // SDL_QUIT with no active window
    EXPECT_EQ(app->closeNotices, std::vector<unsigned int>{only->windowId});
}

}  // namespace
