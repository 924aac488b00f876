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

#include <cstdint>
#include <string>
#include <vector>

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

    // The longest text of a "type" step in bytes: SDL's text-input event holds
    // 32 bytes including the terminating zero.
    static constexpr size_t kMaxTypeBytes = 31;

    // Reads the file whole and loads it; an unreadable path (also a folder)
    // gives "Drehbuch nicht lesbar: " + path.
    bool load(const std::string& path);
    // Replaces the steps with those of text; on the first bad line no steps
    // remain and errorText names the line. Nothing else of the player changes.
    bool loadFromString(const std::string& text);
    // Parses one line and appends at most one step.
    bool parseLine(const std::string& line, int lineNumber);

    std::vector<Step> steps;  // in file order; playing never changes them
    std::string errorText;    // the load error, or the failure of a run

    // The player's state, timing, cursor, overlay and its hooks into the
    // engine's frame loop are added here with the player itself.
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
