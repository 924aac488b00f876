// The screenplay player: start of playing, running frames, steps and their
// progress, synthetic events, values, observed commands, real input and the
// end of a run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gui/demo_runner.h"
#include "gui/engine.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "gui/window.h"

namespace {

// A gate that stays in place costs at most about 20 requested passes a second.
constexpr Uint32 kStartGatePollMs = 50;

// The engine reaches the player only through these; they are connected by
// the first player constructed, so a program without screenplays links none.
bool DemoHookAccept(GuiDemoRunner* player, const SDL_Event& event) { return player->acceptRealEvent(event); }
void DemoHookObserve(GuiDemoRunner* player, const GuiEvent& event) { player->observeCommand(event); }
void DemoHookUpdate(GuiDemoRunner* player, unsigned int ticks) { player->update(ticks); }
bool DemoHookRunning(GuiDemoRunner* player) { return player->state == GuiDemoRunner::State::Running; }
void DemoHookOverlay(GuiDemoRunner* player, AppWindow* window, SDL_Renderer* renderer) {
    player->drawOverlay(window, renderer);
}
void DemoHookReleaseFonts(GuiDemoRunner* player) { player->releaseFonts(); }

// Every byte of a synthetic event is zero but the fields the player sets
// (also the timestamp and the bytes past the event's own member).
SDL_Event DemoBlankEvent() {
    // SDL_Event is a union, so the whole of it is cleared, not one member.
    SDL_Event e;
    SDL_memset(&e, 0, sizeof e);
    return e;
}

std::string DemoQuoted(const std::string& text) { return "\"" + text + "\""; }

// Click and button steps name their button in their first argument, or none.
uint8_t DemoButtonOf(const GuiDemoRunner::Step& step) {
    // Stays 1, SDL's left button, for a step without a button word.
    uint8_t button = 1;
    ParseMouseButtonWord(step.args, button);
    return button;
}

double DemoDecimal(const std::string& word) {
    double value = 0;
    ParseDecimal(word, value);
    return value;
}

int DemoInteger(const std::string& word) {
    int value = 0;
    ParseInteger(word, value);
    return value;
}

}  // namespace

// The environment is read once, here. For GUI_DEMO_TRACE it is enough that the variable exists,
// even empty. The hooks hold plain functions that get the player as an argument, so constructing
// another player sets the same values again.
GuiDemoRunner::GuiDemoRunner(GuiEngine* engine_) : engine(engine_) {
    traceOn = std::getenv("GUI_DEMO_TRACE") != nullptr;
    if (const char* v = std::getenv("GUI_DEMO_SCENES")) scenesPath = v;
    if (const char* v = std::getenv("GUI_DEMO_START_GATE")) startGatePath = v;
    if (const char* v = std::getenv("GUI_DEMO_WINDOW_ID_FILE")) windowIdPath = v;
    gGuiPlayerHooks.acceptRealEvent = DemoHookAccept;
    gGuiPlayerHooks.observeCommand = DemoHookObserve;
    gGuiPlayerHooks.update = DemoHookUpdate;
    gGuiPlayerHooks.isRunning = DemoHookRunning;
    gGuiPlayerHooks.drawOverlay = DemoHookOverlay;
    gGuiPlayerHooks.releaseFonts = DemoHookReleaseFonts;
}

// ---- frames

void GuiDemoRunner::update(Uint32 ticks) {
    if (state == State::Waiting) {
        // Comes before the gate check, so the window id can be read while the gate still holds the
        // run back.
        if (!windowIdPath.empty() && !windowIdWritten) writeWindowId();
        if (!startGatePath.empty()) {
            // Opening serves as the test for existence; the content does not matter.
            if (FILE* gate = std::fopen(startGatePath.c_str(), "rb")) {
                std::fclose(gate);
                // Another process removes the gate: looked for again soon.
                GuiEngine::requestPassAt(ticks + kStartGatePollMs);
                return;
            }
        }
        // The state is Running afterwards, so the first frame is played in this same call, with a
        // time step of 0.
        startPlaying(ticks);
    }
    if (state == State::Running) runningFrame(ticks);
}

void GuiDemoRunner::startPlaying(Uint32 ticks) {
    state = State::Running;
    startTicks = lastTicks = ticks;
    if (!scenesPath.empty()) {
        // Empties the file of an earlier run, since logScene only appends.
        if (FILE* scenes = std::fopen(scenesPath.c_str(), "wb")) std::fclose(scenes);
    }
    // Without any window the selection stays as it is, and steps that need a window fail until a
    // Window step selects one.
    AppWindow* first = MainAppWindow ? MainAppWindow : (engine ? engine->activeAppWindow() : nullptr);
    if (first && first->window) {
        windowId = first->windowId;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(first->window, &x, &y);
        SDL_GetWindowSize(first->window, &w, &h);
        // The cursor starts in the middle of the window, in screen coordinates: x 100 and width
        // 800 give 500.
        cursorX = float(x) + float(w) / 2;
        cursorY = float(y) + float(h) / 2;
    }
    // The overlay draws the player's own cursor instead; stop() shows the system's again.
    SDL_ShowCursor(SDL_DISABLE);
}

// Plays as many steps as fit into one frame. A step is first started and then progressed, and the
// loop ends when a step needs more time, when queued events must be delivered first, or when the
// run ends.
void GuiDemoRunner::runningFrame(Uint32 ticks) {
    // Comes first, so that the cursor and its path are already shifted when progress() computes
    // the next position.
    followWindow();
    // Step time runs at most 50 ms a frame: a slow frame slows the screenplay
    // down instead of skipping what the user should have seen.
    const double dt = std::min(Uint32(ticks - lastTicks) / 1000.0, 0.05);
    // Takes the real ticks, so time cut off above is dropped and not caught up: after a frame of
    // 200 ms the step has gained 50.
    lastTicks = ticks;
    ++frameCount;
    clickRing = std::max(clickRing - dt, 0.0);
    // Added before the loop, so a step started in this frame begins at 0 and does not inherit the
    // frame's time.
    if (started) elapsed += dt;
    while (state == State::Running) {
        if (!started) {
            // Every event a step queued is delivered before the next step begins.
            if (engine && !engine->syntheticEvents.empty()) return;
            if (current >= steps.size()) {
                // Running out of steps leaves the program open, unlike the Finish step, which also
                // quits it.
                stop(State::Finished);
                return;
            }
            // Must be set before startStep, because a step that completes at once calls advance(),
            // which clears it again.
            started = true;
            elapsed = 0;
            startStep(steps[current]);
            continue;
        }
        // A duration of 0 counts as complete. Otherwise p is the share of time passed, capped at
        // 1: 0.06 of 0.12 seconds gives 0.5.
        const double p = duration <= 0 || elapsed / duration > 1 ? 1.0 : elapsed / duration;
        // advance() changes both `current` and `started`; if neither changed, the step is still
        // under way or the run has ended.
        const size_t before = current;
        progress(steps[current], p);
        if (started && current == before) return;  // the step waits for a later frame
    }
}

// Only marks the next step as due. runningFrame starts it, in the same frame if no synthetic
// events are pending.
void GuiDemoRunner::advance() {
    ++current;
    started = false;
}

// ---- steps

void GuiDemoRunner::startStep(const Step& step) {
    if (traceOn) trace(step);
    // Cleared so that the previous step's time cannot carry over to a step that sets none.
    duration = 0;
    const auto& a = step.args;
    switch (step.kind) {
    case Scene:
        SDL_Log("Demo-Szene: %s", a[0].c_str());
        // With a scenes file the titles go there and are not drawn over the window.
        if (!scenesPath.empty()) {
            logScene(a[0]);
        } else {
            sceneTitle = a[0];
            sceneStart = lastTicks;
        }
        advance();
        break;
    case Wait:
        duration = GuiDemoScaledTime(DemoDecimal(a[0]), speed);
        break;
    case Window:
        if (AppWindow* found = findWindow(a[0])) {
            windowId = found->windowId;
            // Records the new window's position. The cursor stays where it is on the screen, as it
            // is shifted only when the same window has moved.
            followWindow();
            advance();
        } else {
            fail("Fenster " + DemoQuoted(a[0]) + " nicht gefunden");
        }
        break;
    case Move:
    case MoveTo:
        startMovement(step);
        break;
    case MouseSpeed:
        mouseSpeed = DemoDecimal(a[0]);
        advance();
        break;
    case Click:
        // Commands seen so far are forgotten before the press, so a later WaitCommand is met only
        // by what happens from here on.
        seen.clear();
        pushButton(DemoButtonOf(step), true);
        // The button stays down for this time; progress() releases it at the end.
        duration = GuiDemoScaledTime(0.12, speed);
        break;
    case MouseDown:
        seen.clear();
        pushButton(DemoButtonOf(step), true);
        // The button stays in heldButtons, so Move steps that follow act as a drag until MouseUp.
        advance();
        break;
    case MouseUp:
        // `seen` is kept here, so a WaitCommand after the release also finds commands that the
        // press or the drag caused.
        pushButton(DemoButtonOf(step), false);
        advance();
        break;
    case Wheel: {
        int x = 0, y = 0;
        if (!toWindow(x, y)) {
            fail("kein Fenster ausgewählt");
            break;
        }
        SDL_Event e = DemoBlankEvent();
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowId;
        e.wheel.which = 0;
        e.wheel.x = 0;
        e.wheel.y = DemoInteger(a[0]);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        queue(e);
        seen.clear();
        advance();
        break;
    }
    case Key:
        seen.clear();
        pushKey(a[0]);
        advance();
        break;
    case Type: {
        SDL_Event e = DemoBlankEvent();
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        // At most the field's size less one byte is copied, so the zeros of the blank event end
        // the string.
        const size_t n = std::min(a[0].size(), sizeof e.text.text - 1);
        std::copy_n(a[0].data(), n, e.text.text);
        queue(e);
        seen.clear();
        advance();
        break;
    }
    case WaitWindow:
    case WaitWindowClosed:
    case WaitCommand:
    case WaitValue:
        // Time-outs guard against a program that hangs: they do not shrink
        // when the screenplay is played faster.
        duration = DemoDecimal(a.back());
        break;
    case Set:
        startSet(step);
        break;
    case Expect:
        startExpect(step);
        break;
    case Finish:
        // Before quitting, so that the run counts as finished and the system cursor is shown
        // again.
        stop(State::Finished);
        if (engine) engine->quit = true;
        break;
    default:
        advance();
        break;
    }
}

// Runs for steps that startStep left unfinished, the first time in the very frame that started
// them and then once a frame. The steps that wait test their condition before the time-out, so a
// condition met in the last frame still counts.
void GuiDemoRunner::progress(const Step& step, double p) {
    const auto& a = step.args;
    switch (step.kind) {
    case Wait:
        if (p >= 1) advance();
        break;
    case Move:
    case MoveTo: {
        const float e = GuiDemoEase(p);
        // Computed from the two ends each time, not added to the last position, so errors do not
        // add up and a window dragged meanwhile only needs both ends moved. With e at 0.5, a path
        // from 100 to 300 stands at 200.
        setCursor(fromX + (toX - fromX) * e, fromY + (toY - fromY) * e);
        if (p >= 1) advance();
        break;
    }
    case Click:
        if (p >= 1) {
            pushButton(DemoButtonOf(step), false);
            advance();
        }
        break;
    case WaitWindow:
        if (findWindow(a[0]))
            advance();
        else if (p >= 1)
            fail("Zeitüberschreitung bei Öffnen von Fenster " + DemoQuoted(a[0]));
        break;
    case WaitWindowClosed:
        if (!findWindow(a[0]))
            advance();
        else if (p >= 1)
            fail("Zeitüberschreitung bei Schließen von Fenster " + DemoQuoted(a[0]));
        break;
    case WaitCommand: {
        int command = 0;
        ParseCommandWord(a[0], command);
        // Three arguments are command, source text and time-out; two are command and time-out, and
        // then any source matches.
        const bool named = a.size() == 3;
        // Searches everything since `seen` was last cleared, so a command that arrived before this
        // step began also counts.
        const bool matched = std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.command == command && (!named || s.text == a[1]);
        });
        if (matched)
            advance();
        else if (p >= 1)
            fail("Zeitüberschreitung beim Warten auf Kommando " + a[0]);
        break;
    }
    case WaitValue: {
        std::string value;
        if (!valueOf(a[0], value)) break;  // failed
        // The texts must be equal character for character.
        if (value == a[1])
            advance();
        else if (p >= 1)
            fail("Zeitüberschreitung: " + DemoQuoted(a[0]) + " hat " + DemoQuoted(shown(a[0], value)) + " statt " +
                 DemoQuoted(shown(a[0], a[1])));
        break;
    }
    default:
        advance();
        break;
    }
}

// Works out the target in screen coordinates: for Move an offset from the window's origin, for
// MoveTo the centre that locate() reports for the control.
void GuiDemoRunner::startMovement(const Step& step) {
    AppWindow* w = window();
    if (!w) {
        fail("kein Fenster ausgewählt");
        return;
    }
    // Updates followedX and followedY, on which the targets below are based, to the window's
    // present position.
    followWindow();
    const auto& a = step.args;
    float targetX = 0, targetY = 0;
    if (step.kind == Move) {
        targetX = GuiDemoOffset(followedX, DemoInteger(a[0]));
        targetY = GuiDemoOffset(followedY, DemoInteger(a[1]));
    } else {
        GuiWindow* root = w->root;
        // A control's own name goes first; only if there is none does findPart look for a part of
        // a control, filling in both the object and its rectangle.
        GuiObject* object = root ? root->findByName(a[0]) : nullptr;
        SDL_Rect r{0, 0, 0, 0};
        if (object) {
            r = object->rect();
        } else if (!root || !root->findPart(a[0], object, r)) {
            fail("Control " + DemoQuoted(a[0]) + " nicht gefunden");
            return;
        }
        GuiLocation location;
        // A control that exists but cannot be reached fails the run, and the message adds what
        // lies at its centre.
        if (!root->locate(object, r, location)) {
            fail("Control " + DemoQuoted(a[0]) + " nicht erreichbar" + whatIsHit(w, r));
            return;
        }
        targetX = GuiDemoOffset(followedX, location.centreX);
        targetY = GuiDemoOffset(followedY, location.centreY);
    }
    fromX = cursorX;
    fromY = cursorY;
    toX = targetX;
    toY = targetY;
    // The argument count shows whether a time was given: Move has x, y and seconds, MoveTo a name
    // and seconds. Without it the time follows from the two ends and the mouse speed.
    const size_t timed = step.kind == Move ? 3 : 2;
    if (a.size() == timed)
        duration = GuiDemoScaledTime(DemoDecimal(a.back()), speed);
    else
        duration = GuiDemoMoveTime(fromX, fromY, toX, toY, mouseSpeed, speed);
}

// ---- windows and the cursor

AppWindow* GuiDemoRunner::window() const {
    if (!engine || windowId == 0) return nullptr;
    // Only the id is kept, and the window is looked up each time, so one that is gone from the
    // engine's map yields null and not a stale pointer.
    auto it = engine->windows.find(windowId);
    return it == engine->windows.end() ? nullptr : it->second;
}

AppWindow* GuiDemoRunner::findWindow(const std::string& title) const {
    if (!engine) return nullptr;
    // If several windows share a title, the first in the map's order is taken.
    for (const auto& [id, w] : engine->windows)
        if (w && w->title == title) return w;
    return nullptr;
}

// Converts the cursor to coordinates of the selected window; false, with x and y untouched, when
// there is none.
bool GuiDemoRunner::toWindow(int& x, int& y) const {
    AppWindow* w = window();
    if (!w) return false;
    int wx = 0, wy = 0;
    if (w->window) SDL_GetWindowPosition(w->window, &wx, &wy);
    x = GuiDemoWindowCoordinate(cursorX, wx);
    y = GuiDemoWindowCoordinate(cursorY, wy);
    return true;
}

void GuiDemoRunner::followWindow() {
    AppWindow* w = window();
    if (!w) {
        // Forgotten, so that a window selected later is not taken for one that moved.
        followedWindowId = 0;
        return;
    }
    int x = 0, y = 0;
    if (w->window) SDL_GetWindowPosition(w->window, &x, &y);
    if (followedWindowId == windowId) {
        // The user dragged the window: the cursor and the rest of its path
        // keep their place over it.
        const float dx = float(x) - float(followedX), dy = float(y) - float(followedY);
        // A window moved from x 100 to 130 shifts the cursor and both ends of the path by 30.
        cursorX += dx;
        cursorY += dy;
        fromX += dx;
        fromY += dy;
        toX += dx;
        toY += dy;
    }
    followedWindowId = windowId;
    followedX = x;
    followedY = y;
}

// Moves the cursor and queues a motion event if it reached another pixel of the window. Without a
// selected window the position still changes, but no event is sent.
void GuiDemoRunner::setCursor(float x, float y) {
    int oldX = 0, oldY = 0;
    const bool inWindow = toWindow(oldX, oldY);
    cursorX = x;
    cursorY = y;
    if (!inWindow) return;
    int newX = 0, newY = 0;
    toWindow(newX, newY);
    // The position is fractional while events carry whole pixels; a smaller movement would give an
    // event with no motion.
    if (newX == oldX && newY == oldY) return;
    SDL_Event e = DemoBlankEvent();
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.which = 0;
    // Tells the receiver which buttons are down, which makes the motion a drag.
    e.motion.state = heldButtons;
    e.motion.x = newX;
    e.motion.y = newY;
    e.motion.xrel = newX - oldX;
    e.motion.yrel = newY - oldY;
    queue(e);
}

// ---- input

void GuiDemoRunner::queue(const SDL_Event& event) {
    // The engine's own list, not SDL's queue: runningFrame starts no further step until it is
    // empty.
    if (engine) engine->syntheticEvents.push_back(event);
}

void GuiDemoRunner::pushButton(uint8_t button, bool down) {
    int x = 0, y = 0;
    // Without a window nothing is sent, and heldButtons stays as it was too.
    if (!toWindow(x, y)) return;
    SDL_Event e = DemoBlankEvent();
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = windowId;
    e.button.which = 0;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Each press counts as a single click, however soon it follows another.
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    queue(e);
    // heldButtons has SDL's mask layout, as motion events expect: button 1 is bit value 1, button
    // 3 is 4.
    const Uint32 bit = SDL_BUTTON(button);
    if (down) {
        heldButtons |= bit;
        clickRing = 0.35;
    } else {
        heldButtons &= ~bit;
    }
}

// Queues a press and a release, both carrying the modifiers; the modifier keys get no events of
// their own.
void GuiDemoRunner::pushKey(const std::string& spec) {
    SDL_Keycode key = SDLK_UNKNOWN;
    uint16_t modifiers = 0;
    if (!ParseKeySpec(spec, key, modifiers)) return;
    for (const bool down : {true, false}) {
        SDL_Event e = DemoBlankEvent();
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = 0;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.sym = key;
        e.key.keysym.mod = modifiers;
        queue(e);
    }
}

// True lets the event through to the program. While a run is under way the user's pointer motion,
// button releases and wheel are held back, as they would mix with the player's own; window events
// and the like pass.
bool GuiDemoRunner::acceptRealEvent(const SDL_Event& event) {
    if (state != State::Running) return true;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
        // The user takes over: the press itself reaches the program.
        SDL_Log("Demo durch Benutzereingabe unterbrochen");
        stop(State::Interrupted);
        return true;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return false;
    default:
        return true;
    }
}

// Notes the command with a text that a WaitCommand can compare: the source's name, or for menus
// and tool bars the name of the chosen item.
void GuiDemoRunner::observeCommand(const GuiEvent& event) {
    if (state != State::Running) return;
    std::string text = event.source ? event.source->name : std::string();
    if (const auto* menu = dynamic_cast<const GuiMenu*>(event.source)) {
        // The search goes on after a match, so with duplicate ids the last item's name is used.
        for (const GuiMenuItem* item : menu->items)
            if (item && item->id == event.value) text = item->name;
    } else if (const auto* bar = dynamic_cast<const GuiToolBar*>(event.source)) {
        // A null tool ends the loop. Tools with id 0 are skipped, and one without a name leaves
        // the tool bar's own name in place.
        for (int i = 0; const GuiToolBar::Tool* tool = bar->getTool(i); ++i)
            if (tool->id != 0 && tool->id == event.value && !tool->name.empty()) text = tool->name;
    }
    seen.push_back(Seen{event.command, std::move(text)});
}

// ---- values

GuiObject* GuiDemoRunner::valueTarget(const std::string& name, std::string& part) {
    AppWindow* w = window();
    if (!w || !w->root) {
        fail("kein Fenster ausgewählt");
        return nullptr;
    }
    part.clear();
    // The whole name first: a widget name holding a full stop still works.
    if (GuiObject* object = w->root->findByName(name)) return object;
    // Split at the first full stop: "grid.a.b" looks for the control "grid" with the part "a.b".
    const size_t dot = name.find('.');
    GuiObject* object = dot == std::string::npos ? nullptr : w->root->findByName(name.substr(0, dot));
    if (!object) {
        fail("Control " + DemoQuoted(name) + " nicht gefunden");
        return nullptr;
    }
    part = name.substr(dot + 1);
    return object;
}

// On false the run has already been failed, so callers add no message.
bool GuiDemoRunner::valueOf(const std::string& name, std::string& value) {
    std::string part;
    GuiObject* object = valueTarget(name, part);
    if (!object) return false;
    const bool ok = part.empty() ? object->getValueText(value) : object->getValueTextOf(part, value);
    if (!ok) fail("Control " + DemoQuoted(name) + " hat keinen Wert");
    return ok;
}

void GuiDemoRunner::startSet(const Step& step) {
    const std::string& name = step.args[0];
    const std::string& text = step.args[1];
    std::string current_;
    // The old value is not used; the read makes a control without a value fail with its own
    // message before anything is changed.
    if (!valueOf(name, current_)) return;
    std::string part;
    GuiObject* object = valueTarget(name, part);
    if (!object) return;
    // Before the value is set, so that commands caused by setting it can meet a later WaitCommand.
    seen.clear();
    const bool ok = part.empty() ? object->setValueText(text) : object->setValueTextOf(part, text);
    if (ok)
        advance();
    else
        fail("ungültiger Wert " + DemoQuoted(shown(name, text)) + " für Control " + DemoQuoted(name));
}

// Checks once and fails straight away, where WaitValue keeps checking until its time-out.
void GuiDemoRunner::startExpect(const Step& step) {
    const std::string& name = step.args[0];
    const std::string& expected = step.args[1];
    std::string value;
    if (!valueOf(name, value)) return;
    if (value == expected)
        advance();
    else
        fail(DemoQuoted(name) + " hat " + DemoQuoted(shown(name, value)) + " statt " +
             DemoQuoted(shown(name, expected)));
}

// Looks the name up as valueTarget does but never fails the run, because it also serves trace()
// and the error messages.
bool GuiDemoRunner::isSecret(const std::string& name) const {
    AppWindow* w = window();
    if (!w || !w->root) return false;
    GuiObject* object = w->root->findByName(name);
    const size_t dot = name.find('.');
    if (!object && dot != std::string::npos) object = w->root->findByName(name.substr(0, dot));
    return object && object->secretValue;
}

std::string GuiDemoRunner::shown(const std::string& name, const std::string& value) const {
    return isSecret(name) ? kSecretPlaceholder : value;
}

// ---- the end

void GuiDemoRunner::stop(State final) {
    for (uint8_t button = 1; button <= 3; ++button)
        if (heldButtons & SDL_BUTTON(button)) pushButton(button, false);
    state = final;
    sceneTitle.clear();
    releaseFonts();
    SDL_ShowCursor(SDL_ENABLE);
}

void GuiDemoRunner::fail(const std::string& message) {
    const int line = current < steps.size() ? steps[current].line : 0;
    errorText = "Zeile " + std::to_string(line) + ": " + message;
    SDL_Log("Demo-Fehler in %s", errorText.c_str());
    // Sets the state to Failed, which ends the loop in runningFrame.
    stop(State::Failed);
    if (engine) engine->quit = true;
}
