// The screenplay player under the dummy driver, driven with chosen ticks:
// start gate and window-id file, step timing, synthetic events byte for
// byte, observed commands, values and failure texts, real input, the aids
// of the environment, and secret values kept out of every text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "tests/gui/demo_player_support.h"

namespace {

using State = GuiDemoRunner::State;

// The process id keeps test processes that run side by side from sharing a file; within one
// process the same name gives the same path.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("player-" + std::to_string(getpid()) + "-" + name)).string();
}

// Reads in binary mode so that tabs and line ends compare exactly. A file that can't be opened
// yields an empty string, so a comparison fails instead of the read.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test sets its environment variables, calls h.load() and then plays frames with ticks of its
// own choosing. The harness opens a window of 400 x 300 by default, which the coordinates in the
// tests rely on.
class Player : public ::testing::Test {
protected:
    // A failed ASSERT leaves a test before its own unsetenv calls, so the variables are cleared
    // here as well. This comes early enough because the player is created later, in load().
    void SetUp() override {
        for (const char* v : {"GUI_DEMO_TRACE", "GUI_DEMO_SCENES", "GUI_DEMO_START_GATE", "GUI_DEMO_WINDOW_ID_FILE"})
            unsetenv(v);
    }
    PlayerHarness h;
    LogCapture log;
    // Valid after the first load(). Another load() replaces the player, so a reference must not be
    // kept across it.
    GuiDemoRunner& p() { return *h.player; }
    GuiWindow* root() { return h.app->main->root; }
    int windowX() {
        int x = 0, y = 0;
        SDL_GetWindowPosition(h.app->main->window, &x, &y);
        return x;
    }
};

TEST_F(Player, StartGateHoldsAfterTheWindowIdFileWasTried) {
    const std::string gate = TempPath("gate"), idFile = TempPath("id");
    std::ofstream(gate) << "x";
    // Both variables must be set before load(), which creates the player that reads them.
    setenv("GUI_DEMO_START_GATE", gate.c_str(), 1);
    setenv("GUI_DEMO_WINDOW_ID_FILE", idFile.c_str(), 1);
    h.load("scene Los\nwait 1\n");
    // Ten frames pass with the gate in place, so the single message counted below shows that the
    // id file is tried once and not again in later frames.
    for (Uint32 t = 1000; t < 1100; t += 10) h.frameAt(t);
    EXPECT_EQ(p().state, State::Waiting);
    EXPECT_EQ(p().current, 0u);
    EXPECT_TRUE(p().windowIdWritten);
    // No X11 window under the dummy driver: said once, no file.
    EXPECT_EQ(log.count("Demo: X11-Fenster-ID nicht verfügbar (" + idFile + ")"), 1);
    EXPECT_FALSE(std::filesystem::exists(idFile));
    EXPECT_FALSE(log.mentions("Demo-Szene"));

    std::filesystem::remove(gate);
    h.frameAt(1110);
    EXPECT_EQ(p().state, State::Running);
    // Time starts with the first frame after the gate is gone, so the 110 ms spent waiting do not
    // count.
    EXPECT_EQ(p().startTicks, 1110u);
    EXPECT_EQ(p().current, 1u);  // the scene ran in the same frame
    EXPECT_EQ(log.count("Demo: X11-Fenster-ID nicht verfügbar (" + idFile + ")"), 1);
}

TEST_F(Player, StartSelectsTheMainWindowAndHidesTheSystemCursor) {
    h.load("wait 1\n");
    // Shown on purpose beforehand, so that the hidden state checked below is the player's doing
    // and not left over from another test.
    SDL_ShowCursor(SDL_ENABLE);
    h.frameAt(1000);
    int x = 0, y = 0, w = 0, hh = 0;
    SDL_GetWindowPosition(h.app->main->window, &x, &y);
    SDL_GetWindowSize(h.app->main->window, &w, &hh);
    EXPECT_EQ(p().windowId, h.app->main->windowId);
    EXPECT_FLOAT_EQ(p().cursorX, float(x) + float(w) / 2);
    EXPECT_FLOAT_EQ(p().cursorY, float(y) + float(hh) / 2);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_TRUE(h.app->frameNeeded());
}

struct TimingCase {
    const char* name;
    std::string script;  // the step measured is the last one
    double speed;
    double duration;  // seconds the last step lasts
};

// Measures the last step of a script in two ways: the duration the player computed for it, and the
// ticks that pass until the player moves on.
TEST_F(Player, StepDurations) {
    // The 600 px in 1.2 s amount to 500 px per second. At that pace 100 px would take 0.2 s and
    // are raised to 0.5 s, and 5000 px would take 10 s and are cut to 2 s. With mouse speed 100
    // the 150 px to the target take 1.5 s.
    const std::vector<TimingCase> cases = {
        {"wait at speed 2", "wait 2", 2, 1.0},
        {"wait_window time-out ignores speed", "wait_window Nirgends 2", 2, 2.0},
        {"move of 100 px: lower limit", "move 0 0 0\nmove 100 0", 1, 0.5},
        {"move of 600 px", "move 0 0 0\nmove 600 0", 1, 1.2},
        {"move of 5000 px: upper limit", "move 0 0 0\nmove 0 5000", 1, 2.0},
        {"move of 600 px at speed 2", "move 0 0 0\nmove 600 0", 2, 0.6},
        {"explicit move time at speed 2", "move 5 5 1.5", 2, 0.75},
        {"move_to at mouse speed 100", "move 0 0 0\nmouse_speed 100\nmove_to ziel", 1, 1.5},
        {"click holds 0.12 s at speed 1", "click", 1, 0.12},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* target = new TestWidget(1, 140, 0, 21, 1);  // centre 150,0: 150 px from 0,0
        target->name = "ziel";
        root()->addChild(target);
        h.load(c.script + "\nfinish\n");
        p().speed = c.speed;
        // The appended "finish" is the last step, so the step under test sits at size - 2. Without
        // "finish" the run would end together with the measured step.
        const size_t measured = p().steps.size() - 2;
        Uint32 t = h.ticks;
        h.frameAt(t);
        while (!(p().current == measured && p().started) && p().state == State::Running) h.frameAt(t += 10);
        ASSERT_EQ(p().current, measured);
        ASSERT_TRUE(p().started);
        EXPECT_NEAR(p().duration, c.duration, 1e-6);
        // The frame in which the step was seen to start. The steps before it have already used up
        // their own frames.
        const Uint32 begun = t;
        while (p().current == measured && p().state == State::Running) h.frameAt(t += 10);
        // It ends in the first frame at or after its duration.
        const double lasted = (t - begun) / 1000.0;
        // Up to one frame of 10 ms is tolerated on either side: the click of 0.12 s may last from
        // 0.11 to 0.13 s. The tiny extra terms absorb rounding.
        EXPECT_GE(lasted + 1e-9, c.duration - 0.01 + 1e-9);
        EXPECT_LE(lasted, c.duration + 0.0101);
        // The next case adds its own "ziel", so this one has to leave the tree first or the name
        // would be ambiguous.
        target->requestDestroy();
        root()->processDestroyQueue();
        // The next player starts later than the last frame of this one, so ticks do not run
        // backwards between cases.
        h.ticks = t + 100;
    }
}

TEST_F(Player, SlowFramesAdvanceFiftyMillisecondsAtMost) {
    h.load("wait 1\n");
    h.frameAt(1000);
    h.frameAt(4000);
    // The gap of 3000 ms counts as 0.05 s. Otherwise the wait of one second would already be over
    // in the second frame.
    EXPECT_NEAR(p().elapsed, 0.05, 1e-9);
    EXPECT_EQ(p().state, State::Running);
    EXPECT_EQ(p().frameCount, 2u);
}

TEST_F(Player, AWaitThatHoldsCostsNoFrameAndTimeOutZeroChecksOnce) {
    h.load("wait_window Testfenster 5\nwait_value ignored x 0\n");
    // Added after load() and still found, because names are looked up when a step plays and not
    // when the script is read.
    auto* value = new TestValueWidget(1, 0, 0, 10, 10, "x");
    value->name = "ignored";
    root()->addChild(value);
    h.frameAt(1000);
    EXPECT_EQ(p().state, State::Finished);
    EXPECT_FALSE(h.app->quit);  // the end of the steps leaves the program open
    // Both waits hold at once, so the whole script passes in a single frame.
    EXPECT_EQ(p().frameCount, 1u);

    // With a time-out of 0 the condition is checked once and the step fails in the very frame it
    // began.
    h.load("wait_window Nirgends 0\n");
    h.frameAt(2000);
    EXPECT_EQ(p().state, State::Failed);
    EXPECT_EQ(p().errorText, "Zeile 1: Zeitüberschreitung bei Öffnen von Fenster \"Nirgends\"");
}

TEST_F(Player, AStepsEventsAreDeliveredBeforeTheNextStepBegins) {
    h.load("key a\nkey b\n");
    // Calls update() directly because frameAt() would also deliver the events, and this test needs
    // them to stay queued.
    p().update(1000);
    EXPECT_EQ(p().current, 1u);
    EXPECT_FALSE(p().started);
    // Pressing and releasing "a" are both queued in one frame. The player has already moved on to
    // step 1 but has not started it.
    ASSERT_EQ(h.app->syntheticEvents.size(), 2u);
    p().update(1016);
    EXPECT_EQ(h.app->syntheticEvents.size(), 2u);  // still waiting for delivery
    EXPECT_EQ(p().current, 1u);
    h.app->drain();
    p().update(1032);
    ASSERT_EQ(h.app->syntheticEvents.size(), 2u);
    // After the delivery the queue holds a new pair, this time for "b", so the second step began
    // only now.
    EXPECT_EQ(h.app->syntheticEvents.front().key.keysym.sym, SDLK_b);
}

// Each synthetic event compared byte for byte with one built from zero.
TEST_F(Player, SyntheticEventsCarryExactlyTheirFields) {
    h.load(
        "move 10 20 0\nmouse_down right\nmove 15 25 0\nmouse_up right\nwheel -3\nkey ctrl+shift+Tab\n"
        "type \"äb\"\nclick middle\n");
    std::vector<SDL_Event> got;
    Uint32 t = 1000;
    int startX = 0, startY = 0;
    // The queue is copied and emptied by hand instead of drained. Emptying it lets the next step
    // begin as a delivery would, while the events stay untouched for the comparison. The bound of
    // 40 frames ends the test if the player gets stuck.
    for (int i = 0; i < 40 && p().state != State::Finished; ++i) {
        if (i == 0) {
            p().update(t);
        } else {
            p().update(t += 20);
        }
        if (i == 0) {
            // The cursor began at the window's centre.
            startX = h.app->main->w / 2;
            startY = h.app->main->h / 2;
        }
        got.insert(got.end(), h.app->syntheticEvents.begin(), h.app->syntheticEvents.end());
        h.app->syntheticEvents.clear();
    }
    const Uint32 id = h.app->main->windowId;
    // The comparison covers the whole union including padding and unused members, so every byte
    // has to start at zero. A field the player fills in without need would show up as a
    // difference.
    auto blank = [] {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        return e;
    };
    std::vector<SDL_Event> want;
    // The held mask describes the buttons down during the motion: 0 for the first movement, the
    // right button for the second, which lies between press and release.
    auto motion = [&](int x, int y, int xrel, int yrel, Uint32 held) {
        SDL_Event e = blank();
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.state = held;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
        want.push_back(e);
    };
    auto button = [&](Uint32 type, Uint8 b, int x, int y) {
        SDL_Event e = blank();
        e.type = type;
        e.button.windowID = id;
        e.button.button = b;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        want.push_back(e);
    };
    motion(10, 20, 10 - startX, 20 - startY, 0);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20);
    motion(15, 25, 5, 5, SDL_BUTTON_RMASK);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 15, 25);
    {
        SDL_Event e = blank();
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = -3;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = 15;
        e.wheel.mouseY = 25;
        want.push_back(e);
    }
    // One key step yields a press and a release that both carry the modifiers. Ctrl and Shift
    // appear as their left variants in the modifier field and get no key events of their own.
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = blank();
        e.type = type;
        e.key.windowID = id;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_TAB;
        e.key.keysym.sym = SDLK_TAB;
        e.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
        want.push_back(e);
    }
    {
        // The quoted text arrives as one event with both characters, not as one event per
        // character.
        SDL_Event e = blank();
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        std::strcpy(e.text.text, "äb");
        want.push_back(e);
    }
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 15, 25);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 15, 25);
    // Ten events are expected. The assertion must stop the test on a mismatch, since the loop
    // below indexes both lists with the same number.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(SDL_Event)), 0) << "event " << i << " of type " << want[i].type;
}

TEST_F(Player, WaitCommandByNameNumberAndSourceName) {
    // The menu is not added to the window; it merely serves as the source whose name and entries
    // the player looks up. Hence the delete at the end, while the tool bar belongs to the window
    // tree.
    auto* menu = new GuiMenu(nullptr, 50, 0, 0, 100, 60, SDL_Color{255, 255, 255, 255}, "Datei", GuiDefaultFont);
    menu->addItem(new GuiMenuItem(7, "Öffnen"))->name = "open";
    menu->addItem(new GuiMenuItem(8, "Speichern"))->name = "save";
    menu->name = "file_menu";
    auto* bar = new GuiToolBar(nullptr, 60, 0, 0, 200, 30, SDL_Color{230, 230, 230, 255}, GuiDefaultFont);
    bar->addTool(9, "Neu", "", "Neu", "new");
    bar->name = "tools";
    root()->addChild(bar);
    // The waits cover an entry's name, a plain command number, the name of a tool in a tool bar
    // and a name that no command here matches.
    h.load("wait_command menu save 1\nwait_command 1001 1\nwait_command menu new 1\nwait_command button 1\n");
    h.frameAt(1000);
    // The command is recorded as "open" but does not satisfy the wait for "save", so step 0 keeps
    // waiting.
    root()->dispatchCommand(MenuCommand, 7, 0, menu);  // "open": no match for the name
    h.frameAt(1016);
    EXPECT_EQ(p().current, 0u);
    root()->dispatchCommand(MenuCommand, 8, 0, menu);
    h.frameAt(1032);
    EXPECT_EQ(p().current, 2u);  // by name, then the same entry by number
    root()->dispatchCommand(MenuCommand, 9, 0, bar);
    h.frameAt(1048);
    EXPECT_EQ(p().current, 3u);
    // None of these steps clears the record, so all three commands are still there, including the
    // "open" that matched nothing by name.
    ASSERT_EQ(p().seen.size(), 3u);
    EXPECT_EQ(p().seen[0].text, "open");
    EXPECT_EQ(p().seen[2].command, MenuCommand);
    EXPECT_EQ(p().seen[2].text, "new");
    // Longer than the one-second time-out of the last wait, which therefore fails within this
    // call.
    h.runFor(1500);
    EXPECT_EQ(p().state, State::Failed);
    EXPECT_EQ(p().errorText, "Zeile 4: Zeitüberschreitung beim Warten auf Kommando button");
    delete menu;
}

// A command is dispatched before the step under test, and a wait with time-out 0 looks for it
// afterwards. If the step cleared the record, that wait fails; if not, it succeeds at once.
TEST_F(Player, OnlyInputAndSetStepsClearTheSeenCommands) {
    struct Case {
        std::string step;
        bool clears;
    };
    const std::vector<Case> cases = {
        {"click", true},   {"mouse_down", true},    {"wheel 1", true},   {"key a", true},
        {"type x", true},  {"set v neu", true},     {"mouse_up", false}, {"move 3 3 0", false},
        {"wait 0", false}, {"expect v alt", false}, {"scene S", false},  {"mouse_speed 9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto* value = new TestValueWidget(3, 0, 0, 50, 50, "alt");
        value->name = "v";
        root()->addChild(value);
        h.load("wait 0.1\n" + c.step + "\nwait_command 4242 0\n");
        // Starts the wait of 0.1 s, so the command below arrives while the player is running and
        // before the step under test begins.
        h.frameAt(h.ticks + 100);
        root()->dispatchCommand(4242, 0, 0, nullptr);
        h.runFor(1000);
        // The error text is printed on a mismatch, because a step that failed for its own reasons
        // would otherwise look like a cleared record.
        EXPECT_EQ(p().state, c.clears ? State::Failed : State::Finished) << p().errorText;
        value->requestDestroy();
        root()->processDestroyQueue();
        h.app->quit = false;
    }
}

// The expected error is the complete text with its line number. The log line is the same text
// behind a fixed prefix.
struct FailureCase {
    const char* name;
    std::string script;
    std::string error;
};

TEST_F(Player, FailureTexts) {
    auto* value = new TestValueWidget(1, 300, 200, 50, 20, "a");
    value->name = "name";
    // Its centre is 50,20. The panel of 120 x 60 is added after it and lies on top there, so the
    // point hits the panel.
    auto* covered = new TestWidget(2, 0, 0, 100, 40);
    covered->name = "x";
    auto* panel = new GuiPanel(nullptr, 3, 0, 0, 120, 60, SDL_Color{200, 200, 200, 255}, "", nullptr);
    panel->name = "p";
    // Outside its panel, and its centre outside the window.
    auto* box = new GuiPanel(nullptr, 5, 300, 250, 100, 50, SDL_Color{200, 200, 200, 255}, "", nullptr);
    // Positions add up through the parent: 300 + 150 + 20 gives 470 and 250 + 100 + 20 gives 370,
    // both beyond the window of 400 x 300.
    auto* outside = new TestWidget(4, 150, 100, 40, 40);
    outside->name = "weit";
    for (GuiObject* o : std::initializer_list<GuiObject*>{value, covered, panel, box}) root()->addChild(o);
    box->addChild(outside);
    const std::vector<FailureCase> cases = {
        {"expect mismatch", "# 1\n# 2\n\n# 4\n\n# 6\nexpect name b\n", "Zeile 7: \"name\" hat \"a\" statt \"b\""},
        {"covered", "move_to x", "Zeile 1: Control \"x\" nicht erreichbar (Mitte 50,20 trifft GuiPanel \"p\")"},
        {"outside", "move_to weit",
         "Zeile 1: Control \"weit\" nicht erreichbar (Mitte 470,370 liegt außerhalb des Fensters)"},
        {"not found", "move_to nichts", "Zeile 1: Control \"nichts\" nicht gefunden"},
        {"window not found", "window Nirgends", "Zeile 1: Fenster \"Nirgends\" nicht gefunden"},
        {"no value", "set p 1", "Zeile 1: Control \"p\" hat keinen Wert"},
        {"part has no value", "expect name.teil 1", "Zeile 1: Control \"name.teil\" hat keinen Wert"},
        {"dotted name not found", "set nichts.teil 1", "Zeile 1: Control \"nichts.teil\" nicht gefunden"},
        {"value refused", "set name bad", "Zeile 1: ungültiger Wert \"bad\" für Control \"name\""},
        {"time-out opening", "wait_window Nirgends 0",
         "Zeile 1: Zeitüberschreitung bei Öffnen von Fenster \"Nirgends\""},
        {"time-out closing", "wait_window_closed Testfenster 0.05",
         "Zeile 1: Zeitüberschreitung bei Schließen von Fenster \"Testfenster\""},
        {"time-out command", "wait_command menu 0.05", "Zeile 1: Zeitüberschreitung beim Warten auf Kommando menu"},
        {"time-out value", "wait_value name b 0.05", "Zeile 1: Zeitüberschreitung: \"name\" hat \"a\" statt \"b\""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the count of exactly one error line refers to this script
        // alone.
        log.lines.clear();
        h.app->quit = false;
        // The appended scene would be logged if the player went on after the failure; the last
        // check looks for its name.
        h.load(c.script + "\nscene danach\n");
        h.frameAt(h.ticks + 10);
        // Ample for the longest time-out in the table, 0.05 s.
        h.runFor(500);
        EXPECT_EQ(p().state, State::Failed);
        EXPECT_EQ(p().errorText, c.error);
        EXPECT_TRUE(h.app->quit);
        EXPECT_EQ(log.count("Demo-Fehler in " + c.error), 1);
        EXPECT_FALSE(log.mentions("danach"));
    }
}

TEST_F(Player, NoSelectedWindow) {
    // A second window is needed because the test closes the selected one while the main window
    // stays open.
    AppWindow* second = h.app->openWindow("Zweites", 200, 100);
    h.load("window Zweites\nwait 0.1\nclick\nmouse_down\nkey a\nwheel 1\n");
    h.frameAt(1000);
    EXPECT_EQ(p().windowId, second->windowId);
    // Closed during the wait of 0.1 s, after "window" selected it, so the remaining steps play
    // without a selected window.
    h.app->destroyRequests.push_back(second->windowId);
    h.app->processDestroyRequests();
    h.runFor(1000);
    EXPECT_EQ(p().state, State::Failed);
    // Click and press queue nothing and do not fail; the key goes to the
    // remembered window id; the wheel needs a window.
    EXPECT_EQ(p().errorText, "Zeile 6: kein Fenster ausgewählt");
    // A press that could not be sent is not remembered as held either, so there is nothing to
    // release later.
    EXPECT_EQ(p().heldButtons, 0u);
}

TEST_F(Player, FinishQuitsTheEndOfTheStepsDoesNot) {
    h.load("scene Eins\n");
    h.frameAt(1000);
    EXPECT_EQ(p().state, State::Finished);
    EXPECT_FALSE(h.app->quit);
    EXPECT_EQ(log.count("Demo-Szene: Eins"), 1);
    h.load("finish\nscene nie\n");
    h.frameAt(2000);
    EXPECT_EQ(p().state, State::Finished);
    EXPECT_TRUE(h.app->quit);
    // The player stops on the "finish" step itself, so the scene after it is not reached.
    EXPECT_EQ(p().current, 0u);
}

TEST_F(Player, RealPressInterruptsRealMotionReleaseAndWheelAreDropped) {
    struct Case {
        const char* name;
        SDL_Event press;
    };
    const Uint32 id = h.app->main->windowId;
    const std::vector<Case> cases = {
        {"key", KeyDown(id, SDLK_q)},
        {"button", MouseButton(id, SDL_MOUSEBUTTONDOWN, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // Covers the whole window, so that the player's press at the centre and the real events at
        // 5,5 and 30,30 all land on it.
        auto* widget = new TestWidget(1, 0, 0, 400, 300);
        root()->addChild(widget);
        // Leaves the left button held and the player busy for ten seconds, so the real input
        // arrives in the middle of the run.
        h.load("mouse_down\nwait 10\n");
        h.frameAt(h.ticks + 10);
        EXPECT_EQ(p().heldButtons, SDL_BUTTON_LMASK);
        // Forgets the player's own press, so that the list afterwards holds nothing but what the
        // real events cause.
        widget->received.clear();
        for (SDL_Event dropped :
             {MouseMotion(id, 5, 5), MouseButton(id, SDL_MOUSEBUTTONUP, 5, 5), MouseWheel(id, 5, 5)})
            SDL_PushEvent(&dropped);
        h.app->drain();
        // The three events vanish without reaching the widget and without ending the run.
        EXPECT_TRUE(widget->input().empty());
        EXPECT_EQ(p().state, State::Running);
        SDL_Event press = c.press;
        SDL_PushEvent(&press);
        h.app->drain();
        // A key and a button press end the run alike. The system cursor, hidden at the start, is
        // given back to the user.
        EXPECT_EQ(p().state, State::Interrupted);
        EXPECT_EQ(log.count("Demo durch Benutzereingabe unterbrochen"), 1);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        // The user's press arrives, then the release of the player's held button.
        auto input = widget->input();
        ASSERT_EQ(input.size(), 2u);
        EXPECT_EQ(input[0].type, press.type);
        EXPECT_EQ(input[1].type, Uint32(SDL_MOUSEBUTTONUP));
        EXPECT_FALSE(h.app->quit);
        // Final: nothing more plays, real input flows.
        h.frameAt(h.ticks + 20000);
        EXPECT_EQ(p().current, 1u);
        widget->requestDestroy();
        root()->processDestroyQueue();
    }
}

TEST_F(Player, TraceLines) {
    setenv("GUI_DEMO_TRACE", "", 1);
    auto* widget = new TestWidget(1, 10, 10, 40, 30);
    widget->name = "knopf";
    root()->addChild(widget);
    h.load("move 20 25 0\nscene \"Zwei Worte\"\n");
    int x = 0, y = 0, w = 0, hh = 0;
    SDL_GetWindowPosition(h.app->main->window, &x, &y);
    SDL_GetWindowSize(h.app->main->window, &w, &hh);
    // The trace line is written before the step acts: the cursor is still at the centre 200,150,
    // although the step moves it to 20,25.
    h.frameAt(5000);
    const std::string frame = " | Frame 1, 5000 ms | Fenster " + std::to_string(x) + "," + std::to_string(y) + " " +
                              std::to_string(w) + "x" + std::to_string(hh);
    EXPECT_EQ(log.count("Demo-Trace Zeile 1: move 20 25 0" + frame + " | Cursor 200,150 auf GuiWindow"), 1);
    // Now the movement shows: 20,25 lies inside the widget, which spans 10 to 50 across and 10 to
    // 40 down. The scene text appears without its quotes.
    h.frameAt(5016);
    EXPECT_EQ(log.count("Demo-Trace Zeile 2: scene Zwei Worte | Frame 2, 5016 ms | Fenster " + std::to_string(x) + "," +
                        std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(hh) +
                        " | Cursor 20,25 auf GuiObject \"knopf\""),
              1)
        << ::testing::PrintToString(log.lines);

    // Without a selected window.
    h.load("window Nirgends\n");
    // The remembered id, the main window and the active id are all cleared, so the player finds no
    // window to fall back on. The main window is a global and is restored right after the frame.
    p().windowId = 0;
    MainAppWindow = nullptr;
    h.app->activeWindowId = 0;
    h.frameAt(6000);
    MainAppWindow = h.app->main;
    EXPECT_EQ(log.count("Demo-Trace Zeile 1: window Nirgends | kein Fenster"), 1);
    unsetenv("GUI_DEMO_TRACE");
}

TEST_F(Player, SceneLogReplacesTheTitle) {
    const std::string scenes = TempPath("scenes");
    // Old content must be gone afterwards: the first scene of a run starts the file anew and later
    // ones are appended.
    std::ofstream(scenes) << "alt\n";
    setenv("GUI_DEMO_SCENES", scenes.c_str(), 1);
    h.load("scene Anfang\nwait 0.5\nscene \"Zweite Szene\"\n");
    h.frameAt(1000);
    // With a scene file set, the title goes to the file and is not shown in the window.
    EXPECT_TRUE(p().sceneTitle.empty());
    h.runFor(2000, 50);
    // The wait ends in the first 50 ms frame at or after its half second.
    const std::string written = ReadFile(scenes);
    // A line holds the milliseconds since the start, a tab and the title. Ten frames of 50 ms give
    // 500; if rounding leaves their sum just short of half a second, an eleventh gives 550.
    EXPECT_TRUE(written == "0\tAnfang\n500\tZweite Szene\n" || written == "0\tAnfang\n550\tZweite Szene\n") << written;
    unsetenv("GUI_DEMO_SCENES");

    setenv("GUI_DEMO_SCENES", "/nonexistent-folder/scenes", 1);
    h.load("scene A\nscene B\n");
    h.frameAt(9000);
    EXPECT_EQ(p().state, State::Finished);
    // A file that can't be written is reported for each of the two scenes and does not stop the
    // run.
    EXPECT_EQ(log.count("Demo: Szenendatei /nonexistent-folder/scenes nicht schreibbar"), 2);
    unsetenv("GUI_DEMO_SCENES");
}

// A password field's value appears in no failure text, log line or trace.
TEST_F(Player, SecretValuesAppearNowhere) {
    setenv("GUI_DEMO_TRACE", "1", 1);
    auto* secret = new TestValueWidget(1, 0, 0, 100, 30, "Geheim123", true);
    secret->name = "kennwort";
    root()->addChild(secret);
    // The focus directs the typed text to the secret widget, which is what makes the player hide
    // it in the trace.
    root()->setFocus(secret);
    const std::vector<std::string> scripts = {
        "set kennwort Geheim456\nexpect kennwort Geheim456\ntype Geheim789\nexpect kennwort Geheim000\n",
        "wait_value kennwort Geheim000 0\n",
        "set kennwort bad\n",
    };
    for (const std::string& script : scripts) {
        h.app->quit = false;
        h.load(script);
        h.frameAt(h.ticks + 10);
        h.runFor(500);
        EXPECT_EQ(p().state, State::Failed);
        EXPECT_EQ(p().errorText.find("Geheim"), std::string::npos) << p().errorText;
    }
    // The value set by the first script is still there, since the later scripts change nothing:
    // one merely waits and the other is refused.
    EXPECT_EQ(secret->value, "Geheim456");
    // The secret texts all share this beginning, so one search covers the old value, the new one,
    // the typed one and the expected one.
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("Geheim"), std::string::npos) << line;
    EXPECT_TRUE(log.mentions("Demo-Fehler in Zeile 4: \"kennwort\" hat \"(verborgen)\" statt \"(verborgen)\""));
    EXPECT_TRUE(log.mentions("Demo-Trace Zeile 3: type (verborgen) |"));
    unsetenv("GUI_DEMO_TRACE");
}

// A window dragged during a movement takes the cursor and the rest of the
// path along.
TEST_F(Player, DraggedWindowCarriesTheCursor) {
    h.load("move 0 0 0\nmove 100 0 1\n");
    // Placed before the first frame, so that the path starts from a known position: 100,100 on the
    // screen.
    SDL_SetWindowPosition(h.app->main->window, 100, 100);
    h.frameAt(1000);
    h.frameAt(1016);
    ASSERT_EQ(p().current, 1u);
    // Plays just under half of the one-second movement, so the window is dragged while the cursor
    // is on its way.
    for (Uint32 t = 1032; t <= 1500; t += 16) h.frameAt(t);
    int x = 0, y = 0;
    SDL_GetWindowPosition(h.app->main->window, &x, &y);
    ASSERT_EQ(x, 100);
    SDL_SetWindowPosition(h.app->main->window, 150, 130);
    int nx = 0, ny = 0;
    SDL_GetWindowPosition(h.app->main->window, &nx, &ny);
    ASSERT_EQ(nx, 150);  // the dummy driver moves windows at once
    h.runFor(2000);
    EXPECT_EQ(p().state, State::Finished);
    // The target 100,0 is relative to the window, now at 150,130, which gives 250,130 on the
    // screen. Without following the window the cursor would end at 200,100.
    EXPECT_FLOAT_EQ(p().cursorX, 250);
    EXPECT_FLOAT_EQ(p().cursorY, 130);
    // Inside the window the movement still ends at 100, as if it had not been dragged.
    EXPECT_EQ(root()->mouseX, 100);
}

// Numbers at the edges of what loading accepts overflow nothing.
TEST_F(Player, ExtremeNumbers) {
    // The first line uses the limits of a 32-bit integer; the next two go beyond what 64 and 32
    // bits hold. A mouse speed and a wait of 1e308 are close to the largest double.
    h.load(
        "move 2147483647 -2147483648 0\nmove 99999999999999999999 0 0\nwheel -99999999999\n"
        "mouse_speed 1e308\nmove 5 5\nwait 1e308\n");
    h.frameAt(1000);
    h.runFor(3000);
    EXPECT_EQ(p().state, State::Running);
    // Five steps are done, and the player is in the last one, a wait that is far too long to end
    // here.
    EXPECT_EQ(p().current, 5u);
}

}  // namespace
