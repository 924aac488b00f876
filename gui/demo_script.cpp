// Screenplays: splitting lines into words, the keyword table with the checks
// of each command's arguments, loading a whole text or file, and the argument
// parsers the player uses again on the stored words.
#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string_view>

#include "core/files.h"
#include "gui/demo_runner.h"
#include "gui/events.h"

namespace {

struct ScriptKeyword {
    std::string_view word;
    int kind;
    int minArgs;
    int maxArgs;
};

constexpr ScriptKeyword kScriptKeywords[] = {
    {"scene", GuiDemoRunner::Scene, 1, 1},
    {"wait", GuiDemoRunner::Wait, 1, 1},
    {"window", GuiDemoRunner::Window, 1, 1},
    {"move", GuiDemoRunner::Move, 2, 3},
    {"move_to", GuiDemoRunner::MoveTo, 1, 2},
    {"mouse_speed", GuiDemoRunner::MouseSpeed, 1, 1},
    {"click", GuiDemoRunner::Click, 0, 1},
    {"mouse_down", GuiDemoRunner::MouseDown, 0, 1},
    {"mouse_up", GuiDemoRunner::MouseUp, 0, 1},
    {"wheel", GuiDemoRunner::Wheel, 1, 1},
    {"key", GuiDemoRunner::Key, 1, 1},
    {"type", GuiDemoRunner::Type, 1, 1},
    {"wait_window", GuiDemoRunner::WaitWindow, 2, 2},
    {"wait_window_closed", GuiDemoRunner::WaitWindowClosed, 2, 2},
    {"wait_command", GuiDemoRunner::WaitCommand, 2, 3},
    {"set", GuiDemoRunner::Set, 2, 2},
    {"expect", GuiDemoRunner::Expect, 2, 2},
    {"wait_value", GuiDemoRunner::WaitValue, 3, 3},
    {"finish", GuiDemoRunner::Finish, 0, 0},
};

bool ScriptIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where one word of a line lies: the bytes [begin, end) of the line, quotes
// already taken off. A quoted word holding a backslash must still have its
// escapes resolved (ScriptResolveWord); every other word is those bytes.
struct ScriptWordSpan {
    size_t begin;
    size_t end;
    bool escaped;
};

// Splits a line into words without copying any. False when a quoted word is
// still open at the end of the line. Quotes: \" gives ", \\ stays two
// backslashes (and does not escape a following quote), a backslash before
// anything else is kept and that byte read as usual; a closing quote ends the
// word even without a blank after it.
bool ScriptSplitLine(std::string_view line, std::vector<ScriptWordSpan>& words) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && ScriptIsBlank(line[i])) ++i;
        if (i == n) return true;
        if (line[i] != '"') {
            size_t start = i;
            while (i < n && !ScriptIsBlank(line[i])) ++i;
            words.push_back({start, i, false});
            continue;
        }
        size_t start = ++i;
        bool escaped = false;
        while (i < n && line[i] != '"') {
            if (line[i] == '\\') {
                escaped = true;
                // \" and \\ are taken as pairs; any other byte after a
                // backslash is read as usual.
                if (i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
            }
            ++i;
        }
        if (i == n) return false;
        words.push_back({start, i, escaped});
        ++i;
    }
}

void ScriptResolveWord(std::string_view line, const ScriptWordSpan& span, std::string& word) {
    std::string_view raw = line.substr(span.begin, span.end - span.begin);
    if (!span.escaped) {
        word.assign(raw);
        return;
    }
    word.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '"') {
            word += '"';
            ++i;
        } else if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') {
            word.append("\\\\");
            ++i;
        } else {
            word += raw[i];
        }
    }
}

// What a text's lines share while it loads, so that only the stored steps
// allocate.
struct ScriptScratch {
    std::vector<ScriptWordSpan> words;
    std::string command;
};

bool ReportScriptError(std::string& errorText, int lineNumber, const std::string& message) {
    errorText = "Zeile " + std::to_string(lineNumber) + ": " + message;
    return false;
}

bool ScriptIsInteger(const std::string& word) {
    int ignored = 0;
    return ParseInteger(word, ignored);
}

bool ScriptIsDecimal(const std::string& word) {
    double ignored = 0;
    return ParseDecimal(word, ignored);
}

// The checks of one command's arguments, in the order that decides which
// message a line with several faults gets.
bool ScriptCheckArguments(int kind, const std::vector<std::string>& args, std::string& message) {
    switch (kind) {
    case GuiDemoRunner::Wait:
        if (!ScriptIsDecimal(args[0])) message = "ungültige Zeit";
        break;
    case GuiDemoRunner::Move:
        if (!ScriptIsInteger(args[0]) || !ScriptIsInteger(args[1]))
            message = "ungültige Koordinate";
        else if (args.size() == 3 && !ScriptIsDecimal(args[2]))
            message = "ungültige Zeit";
        break;
    case GuiDemoRunner::MoveTo:
        if (args.size() == 2 && !ScriptIsDecimal(args[1])) message = "ungültige Zeit";
        break;
    case GuiDemoRunner::MouseSpeed: {
        double speed = 0;
        if (!ParseDecimal(args[0], speed) || !(speed > 0)) message = "ungültige Geschwindigkeit";
        break;
    }
    case GuiDemoRunner::Click:
    case GuiDemoRunner::MouseDown:
    case GuiDemoRunner::MouseUp: {
        uint8_t button = 0;
        if (!ParseMouseButtonWord(args, button)) message = "unbekannte Maustaste " + args[0];
        break;
    }
    case GuiDemoRunner::Wheel:
        if (!ScriptIsInteger(args[0])) message = "ungültige Schrittzahl";
        break;
    case GuiDemoRunner::Key: {
        SDL_Keycode key = SDLK_UNKNOWN;
        uint16_t modifiers = 0;
        if (!ParseKeySpec(args[0], key, modifiers)) message = "unbekannte Taste " + args[0];
        break;
    }
    case GuiDemoRunner::Type:
        if (args[0].size() > GuiDemoRunner::kMaxTypeBytes) message = "Text zu lang";
        break;
    case GuiDemoRunner::WaitWindow:
    case GuiDemoRunner::WaitWindowClosed:
    case GuiDemoRunner::WaitValue:
        if (!ScriptIsDecimal(args.back())) message = "ungültige Zeit";
        break;
    case GuiDemoRunner::WaitCommand: {
        int command = 0;
        if (!ScriptIsDecimal(args.back()))
            message = "ungültige Zeit";
        else if (!ParseCommandWord(args[0], command))
            message = "unbekanntes Kommando " + args[0];
        break;
    }
    default:
        break;
    }
    return message.empty();
}

// parseLine on a piece of a larger text, so loading copies no line.
bool ScriptParseLine(std::string_view line, int lineNumber, ScriptScratch& scratch,
                     std::vector<GuiDemoRunner::Step>& steps, std::string& errorText) {
    // The whole line is split first: an open quote fails even a comment.
    if (!ScriptSplitLine(line, scratch.words))
        return ReportScriptError(errorText, lineNumber, "Anführungszeichen nicht geschlossen");
    if (scratch.words.empty()) return true;
    std::string& command = scratch.command;
    ScriptResolveWord(line, scratch.words[0], command);
    if (command.starts_with('#')) return true;
    const ScriptKeyword* row = nullptr;
    for (const ScriptKeyword& keyword : kScriptKeywords) {
        if (keyword.word == command) {
            row = &keyword;
            break;
        }
    }
    if (!row) return ReportScriptError(errorText, lineNumber, "unbekannter Befehl " + command);
    const int count = static_cast<int>(scratch.words.size()) - 1;
    if (count < row->minArgs || count > row->maxArgs)
        return ReportScriptError(errorText, lineNumber, "falsche Anzahl Argumente für " + command);
    std::vector<std::string> args(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ScriptResolveWord(line, scratch.words[static_cast<size_t>(i) + 1], args[i]);
    std::string message;
    if (!ScriptCheckArguments(row->kind, args, message)) return ReportScriptError(errorText, lineNumber, message);
    steps.push_back(GuiDemoRunner::Step{row->kind, std::move(args), lineNumber});
    return true;
}

// Only the plain forms ("12", "0.5", ".25", "5.") are read here; they cannot
// overflow at this length and from_chars rounds exactly as the stream does.
// Everything else (signs, exponents, blanks) goes to the stream itself.
constexpr size_t kScriptPlainDecimalMax = 40;

bool ScriptPlainDecimal(const std::string& word, double& value, bool& handled) {
    handled = false;
    if (word.empty() || word.size() > kScriptPlainDecimalMax) return false;
    bool digit = false;
    bool point = false;
    for (char c : word) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    handled = true;
    double parsed = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed, std::chars_format::fixed);
    if (error != std::errc() || end != word.data() + word.size()) return false;
    value = parsed;
    return true;
}

// SDL_GetKeyFromName compares the name with every key name in turn; a
// screenplay names the same few keys over and over. The lookup depends on
// nothing but the name (SDL's default key map), so remembered answers stay
// right. Bounded, so odd input cannot make it grow without end.
SDL_Keycode ScriptKeyFromName(const std::string& name) {
    struct Known {
        std::string name;
        SDL_Keycode key;
    };
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (k.name == name) return k.key;
    SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key != SDLK_UNKNOWN && known.size() < 64) known.push_back({name, key});
    return key;
}

}  // namespace

bool ParseDecimal(const std::string& word, double& value) {
    bool handled = false;
    const bool plain = ScriptPlainDecimal(word, value, handled);
    if (handled) return plain;
    if (word.empty()) return false;
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    double parsed = 0;
    in >> parsed;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    if (!(parsed >= 0)) return false;  // also refuses NaN
    value = parsed;
    return true;
}

bool ParseInteger(const std::string& word, int& value) {
    if (word.empty()) return false;
    // Plain forms ("120", "-3") directly; 18 digits cannot overflow a long.
    const size_t digitsFrom = word[0] == '-' ? 1 : 0;
    if (word.size() > digitsFrom && word.size() - digitsFrom <= 18) {
        long parsed = 0;
        size_t i = digitsFrom;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') parsed = parsed * 10 + (word[i++] - '0');
        if (i == word.size()) {
            value = static_cast<int>(std::clamp<long>(digitsFrom ? -parsed : parsed, INT_MIN, INT_MAX));
            return true;
        }
    }
    const char* begin = word.c_str();
    char* end = nullptr;
    long parsed = std::strtol(begin, &end, 10);
    // Compared with the word's true end: a zero byte inside it ends strtol early.
    if (end != begin + word.size()) return false;
    value = static_cast<int>(std::clamp<long>(parsed, INT_MIN, INT_MAX));
    return true;
}

bool ParseMouseButtonWord(const std::vector<std::string>& args, uint8_t& button) {
    if (args.empty()) {
        button = 1;
        return true;
    }
    const std::string& word = args[0];
    if (word == "left")
        button = 1;
    else if (word == "middle")
        button = 2;
    else if (word == "right")
        button = 3;
    else
        return false;
    return true;
}

bool ParseKeySpec(const std::string& spec, SDL_Keycode& key, uint16_t& modifiers) {
    uint16_t mods = 0;
    std::string_view rest(spec);
    // A "+" that is the last byte is the key itself: "ctrl++" is "+" with Control.
    for (size_t plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
         plus = rest.find('+')) {
        std::string_view part = rest.substr(0, plus);
        if (part == "ctrl")
            mods |= KMOD_LCTRL;
        else if (part == "shift")
            mods |= KMOD_LSHIFT;
        else if (part == "alt")
            mods |= KMOD_LALT;
        else
            return false;
        rest.remove_prefix(plus + 1);
    }
    // SDL reads the name up to a zero byte; a name holding one names no key.
    if (rest.find('\0') != std::string_view::npos) return false;
    SDL_Keycode found = ScriptKeyFromName(std::string(rest));
    if (found == SDLK_UNKNOWN) return false;
    key = found;
    modifiers = mods;
    return true;
}

bool ParseCommandWord(const std::string& word, int& command) {
    for (const GuiCommandName* entry = GuiCommandNames; entry->name; ++entry) {
        if (word == entry->name) {
            command = entry->id;
            return true;
        }
    }
    return ParseInteger(word, command);
}

const char* GuiDemoKeyword(int kind) {
    for (const ScriptKeyword& keyword : kScriptKeywords)
        if (keyword.kind == kind) return keyword.word.data();
    return "?";
}

// Far more than any screenplay written by hand or by a test (the tour has
// 2 KB); a larger file is refused before it is read.
constexpr int64_t kMaxScreenplayBytes = int64_t(4) << 20;

bool GuiDemoRunner::parseLine(const std::string& line, int lineNumber) {
    ScriptScratch scratch;
    return ScriptParseLine(line, lineNumber, scratch, steps, errorText);
}

bool GuiDemoRunner::loadFromString(const std::string& text) {
    steps.clear();
    errorText.clear();
    // Nothing is reserved by the count of lines: a file of line feeds alone
    // would ask for memory it never fills.
    std::string_view rest(text);
    int lineNumber = 0;
    ScriptScratch scratch;
    // Lines as std::getline gives them: a last line without a line feed still
    // counts, a final line feed opens no further line.
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (lineNumber < INT_MAX) ++lineNumber;
        if (!ScriptParseLine(line, lineNumber, scratch, steps, errorText)) {
            steps.clear();
            return false;
        }
    }
    return true;
}

bool GuiDemoRunner::load(const std::string& path) {
    steps.clear();
    // A folder would read as an empty screenplay that "plays" to its end: a
    // test run that played nothing must not pass. Utf8FileSize answers only
    // for regular files (and refuses a path holding a zero byte).
    const int64_t size = Utf8FileSize(path);
    FILE* f = size >= 0 ? Utf8Fopen(path, "rb") : nullptr;
    if (!f) {
        errorText = "Drehbuch nicht lesbar: " + path;
        return false;
    }
    // Refused before anything is read, and read no further than the bound
    // from a file that grows meanwhile.
    bool tooLarge = size > kMaxScreenplayBytes;
    std::string text;
    char buffer[65536];
    for (size_t n; !tooLarge && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        tooLarge = static_cast<int64_t>(text.size() + n) > kMaxScreenplayBytes;
        if (!tooLarge) text.append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge) {
        errorText = "Drehbuch zu groß (höchstens 4 MiB): " + path;
        return false;
    }
    if (failed) {
        errorText = "Drehbuch nicht lesbar: " + path;
        return false;
    }
    return loadFromString(text);
}
