// What waits for a time keeps its time while the frame loop rests, with no
// input at all: a focused field's caret blinks, a held repeating button
// repeats, a tooltip shows. Each in the engine's real loop.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "controls/button.h"
#include "controls/text_ctrl.h"
#include "tests/gui/test_app_support.h"

namespace {

TEST(RestingLoop, TimedWidgetsKeepTheirTimes) {
    GuiTestEnvironment();
    struct Case {
        const char* what;
        // Sets the widget up in the window; the event it starts with, if any.
        std::function<void(GuiTestApp&, std::vector<SDL_Event>&)> start;
        // The times (SDL ticks) of what was awaited so far, read after each frame.
        std::function<void(GuiTestApp&, std::vector<Uint32>&)> watch;
        size_t awaited;
        Uint32 firstAfter, thenEvery;  // not sooner than
    };
    GuiTextCtrl* field = nullptr;
    bool caretWas = true;
    const Case cases[] = {
        {"the caret of a focused field",
         [&](GuiTestApp& app, std::vector<SDL_Event>&) {
             field = static_cast<GuiTextCtrl*>(app.main->root->addChild(
                 new GuiTextCtrl(nullptr, 1, 10, 10, 200, 28, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, 0)));
             app.main->root->setFocus(field);
             app.windowHasFocus = true;
             app.focusedEditor = field;
             caretWas = true;
         },
         [&](GuiTestApp&, std::vector<Uint32>& seen) {
             if (field->active && field->caretVisible != caretWas) seen.push_back(SDL_GetTicks());
             caretWas = field->caretVisible;
         },
         3, 500, 490},
        {"a held repeating button",
         [](GuiTestApp& app, std::vector<SDL_Event>& events) {
             app.main->root->addChild(new GuiButton(nullptr, 7, 10, 10, 80, 24, SDL_Color{200, 200, 200, 255}, "Weiter",
                                                    GuiDefaultFont, GuiButton::AutoRepeat));
             events.push_back(MouseButton(app.main->windowId, SDL_MOUSEBUTTONDOWN, 40, 20));
         },
         [](GuiTestApp& app, std::vector<Uint32>& seen) {
             while (seen.size() < static_cast<size_t>(app.countCommands(ButtonCommand))) seen.push_back(SDL_GetTicks());
         },
         3, 400, 55},
        {"a tooltip",
         [](GuiTestApp& app, std::vector<SDL_Event>& events) {
             app.main->root->addChild(new TestWidget(3, 10, 10, 80, 24))->tooltip = "Hilfe";
             events.push_back(MouseMotion(app.main->windowId, 40, 20));
         },
         [](GuiTestApp& app, std::vector<Uint32>& seen) {
             if (seen.empty() && app.main->root->tooltipVisible) seen.push_back(SDL_GetTicks());
         },
         1, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestApp app(320, 240);
        app.lowPower = true;
        std::vector<SDL_Event> events;
        c.start(app, events);
        app.drain();
        const Uint32 start = SDL_GetTicks();
        for (SDL_Event& e : events) SDL_PushEvent(&e);
        std::vector<Uint32> seen;
        const Uint32 done = RunLoopUntil(
            app, app.afterFrame,
            [&] {
                c.watch(app, seen);
                return seen.size() >= c.awaited;
            },
            4000);
        ASSERT_NE(done, 0u) << "only " << seen.size() << " of " << c.awaited << " while the loop rested";
        EXPECT_GE(seen[0] - start, c.firstAfter);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], c.thenEvery) << i;
    }
}

}  // namespace
