// The screenplay player: a script of commands ("Drehbuch") played against the
// running windows for guided tours and automated test runs.
//
// Loading is all or nothing: a screenplay becomes the complete list of its
// steps, or it is refused with one German text naming the first bad line
// ("Zeile 9: unbekannter Befehl x"). Every argument form is checked here, so
// the player's own parsing of the stored words cannot fail later; window
// titles, object names and value texts are resolved only when a step runs.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string>
#include <vector>

class GuiEngine;
class GuiObject;
struct AppWindow;
struct GuiEvent;

// Plays the steps against the engine's windows as a user would: synthetic
// events before real input, a drawn cursor on smooth paths, waits with
// time-outs, values read and written as texts. It ends in a state the
// window mode turns into an exit code. GUI thread only.
class GuiDemoRunner {
public:
    // One accepted line of a screenplay.
    struct Step {
        int kind = 0;                   // row of the keyword table (Kind)
        std::vector<std::string> args;  // the words after the command, quotes resolved
        int line = 0;                   // line in the text, from 1; blank and comment lines count
    };

    // The keyword table's rows; the numbers are the step kinds.
    enum Kind : int {
        Scene = 0,
        Wait = 1,
        Window = 2,
        Move = 3,
        MoveTo = 4,
        MouseSpeed = 5,
        Click = 6,
        MouseDown = 7,
        MouseUp = 8,
        Wheel = 9,
        Key = 10,
        Type = 11,
        WaitWindow = 12,
        WaitWindowClosed = 13,
        WaitCommand = 14,
        Set = 15,
        Expect = 16,
        WaitValue = 17,
        Finish = 18,
    };

    enum class State : int { Waiting = 0, Running = 1, Finished = 2, Failed = 3, Interrupted = 4 };

    // One command seen while running: its id and the name of what sent it
    // (a menu entry's or tool's own name in place of the menu's or bar's).
    struct Seen {
        int command = 0;
        std::string text;
    };

    // The longest text of a "type" step in bytes: SDL's text-input event holds
    // 32 bytes including the terminating zero.
    static constexpr size_t kMaxTypeBytes = 31;

    // A player for loading only (tests, tools): no engine, no environment.
    GuiDemoRunner() = default;
    // The player of an engine's windows. Reads GUI_DEMO_TRACE (set, even
    // empty: trace lines), GUI_DEMO_SCENES, GUI_DEMO_START_GATE and
    // GUI_DEMO_WINDOW_ID_FILE once, and connects the engine's player hooks.
    // The engine is told about the player by whoever starts it (engine->player).
    explicit GuiDemoRunner(GuiEngine* engine);
    // The title font is released by stop() and by the engine's destructor
    // (through its hook), both while the font library still lives.
    GuiDemoRunner(const GuiDemoRunner&) = delete;
    GuiDemoRunner& operator=(const GuiDemoRunner&) = delete;

    // Reads the file whole and loads it; an unreadable path (also a folder)
    // gives "Drehbuch nicht lesbar: " + path.
    bool load(const std::string& path);
    // Replaces the steps with those of text; on the first bad line no steps
    // remain and errorText names the line. Nothing else of the player changes.
    bool loadFromString(const std::string& text);
    // Parses one line and appends at most one step.
    bool parseLine(const std::string& line, int lineNumber);

    // One frame of the player: waiting (window-id file, start gate) or running.
    void update(Uint32 ticks);
    // Whether the engine may deliver a real event; a real key or button press
    // interrupts the run, real motion, releases and wheel turns are dropped.
    bool acceptRealEvent(const SDL_Event& event);
    // Records a dispatched command for "wait_command".
    void observeCommand(const GuiEvent& event);
    // Cursor, click ring and (in the selected window) scene title, drawn last
    // over a window while running.
    void drawOverlay(AppWindow* window, SDL_Renderer* renderer);
    void drawSceneTitle(AppWindow* window, SDL_Renderer* renderer);
    void releaseFonts();
    // Ends the run: held buttons released, overlay gone, system cursor back.
    void stop(State final);
    // Ends the run as Failed with "Zeile N: message", logged, and quits.
    void fail(const std::string& message);

    // What a value of the named control reads as in texts the player writes:
    // the value itself, or a placeholder when the control marks it secret.
    static constexpr const char* kSecretPlaceholder = "(verborgen)";

    GuiEngine* engine = nullptr;  // not owned
    std::vector<Step> steps;      // in file order; playing never changes them
    std::string errorText;        // the load error, or the failure of a run
    State state = State::Waiting;
    double speed = 1.0;         // waits, movements and the click's hold are divided by it
    double mouseSpeed = 500.0;  // pixels per second of a movement without a time
    size_t current = 0;
    bool started = false;
    bool traceOn = false;
    std::string scenesPath;
    std::string startGatePath;
    std::string windowIdPath;
    bool windowIdWritten = false;
    Uint32 startTicks = 0;
    Uint32 lastTicks = 0;
    Uint32 frameCount = 0;
    double elapsed = 0;              // seconds in the current step
    double duration = 0;             // length of the current step; a wait's time-out
    Uint32 windowId = 0;             // the selected window
    float cursorX = 0, cursorY = 0;  // desktop coordinates
    float fromX = 0, fromY = 0, toX = 0, toY = 0;
    Uint32 followedWindowId = 0;
    int followedX = 0, followedY = 0;
    Uint32 heldButtons = 0;  // SDL button mask: bit b-1 for button b
    double clickRing = 0;    // seconds left of the ring
    std::string sceneTitle;
    Uint32 sceneStart = 0;
    TTF_Font* titleFont = nullptr;  // owned
    int titleFontSize = 0;
    std::vector<Seen> seen;

    // Internal steps of playing, public for the tests that drive them.
    void advance();
    void startStep(const Step& step);
    AppWindow* window() const;
    AppWindow* findWindow(const std::string& title) const;
    bool toWindow(int& x, int& y) const;
    void followWindow();
    void setCursor(float x, float y);
    void pushButton(uint8_t button, bool down);
    void pushKey(const std::string& spec);
    GuiObject* valueTarget(const std::string& name, std::string& part);
    bool valueOf(const std::string& name, std::string& value);
    std::string whatIsHit(AppWindow* window, const SDL_Rect& rect) const;
    static bool isPopup(AppWindow* window, const GuiObject* object);
    void trace(const Step& step) const;
    void logScene(const std::string& title) const;
    void writeWindowId();

private:
    void startPlaying(Uint32 ticks);
    void runningFrame(Uint32 ticks);
    void progress(const Step& step, double p);
    void startMovement(const Step& step);
    void startSet(const Step& step);
    void startExpect(const Step& step);
    void queue(const SDL_Event& event);
    // Whether the named control (looked up without failing) marks its value secret.
    bool isSecret(const std::string& name) const;
    std::string shown(const std::string& name, const std::string& value) const;
};

// The argument forms, used both when loading and again by the player on the
// stored words; whatever loading accepted, these accept at run time.

// A non-negative decimal in the classic locale ("2", "0.5", ".25", "1e-1"),
// the whole word being the number. A value beyond the double range is refused.
bool ParseDecimal(const std::string& word, double& value);
// A whole decimal integer with an optional sign. A value beyond int is
// accepted and clamped to the int range, so no caller narrows an overflow.
bool ParseInteger(const std::string& word, int& value);
// "left", "middle" or "right" from args[0] (SDL buttons 1, 2, 3); no argument
// gives the left button.
bool ParseMouseButtonWord(const std::vector<std::string>& args, uint8_t& button);
// Modifier words "ctrl", "shift", "alt", each followed by "+", then an SDL key
// name: "Return", "ctrl+s", "ctrl+shift+Tab"; "ctrl++" is "+" with Control.
// Modifiers are the left-hand SDL modifier bits.
bool ParseKeySpec(const std::string& spec, SDL_Keycode& key, uint16_t& modifiers);
// A command name of the toolkit's command table ("menu" gives 1001,
// "modal_closed" 9999, ...) or an integer taken as the command id.
bool ParseCommandWord(const std::string& word, int& command);

// The keyword of a step kind ("move_to" for MoveTo).
const char* GuiDemoKeyword(int kind);

// The player's arithmetic on the stored words, apart so that it can be checked
// on any screenplay without windows: nothing here overflows for any word that
// loading accepted.

// Seconds of a step time at a speed factor (> 0).
double GuiDemoScaledTime(double seconds, double speed);
// Seconds of a movement without a time: distance / mouse speed within 0.5 to 2 s, then / speed.
double GuiDemoMoveTime(float fromX, float fromY, float toX, float toY, double mouseSpeed, double speed);
// The desktop coordinate of a window position plus a stored offset.
float GuiDemoOffset(int windowPosition, int offset);
// A desktop coordinate in a window at windowPosition, rounded, as an event's int.
int GuiDemoWindowCoordinate(float desktop, int windowPosition);
// The smoothstep curve of movements, p in 0 to 1.
float GuiDemoEase(double p);
