// Screenplay loading: texts to steps or to the exact German error, the word
// splitting with its quotes, all-or-nothing loading, and the argument parsers
// the player uses again on the stored words.
#include "gui/demo_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Step = GuiDemoRunner::Step;
using Args = std::vector<std::string>;

std::string Describe(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps) {
        out += std::to_string(s.line) + ":" + std::to_string(s.kind);
        for (const std::string& a : s.args) out += " [" + a + "]";
        out += "\n";
    }
    return out;
}

// One screenplay and what loading it must give. A step is written {kind, words, line}. The kinds
// that the tables pair with commands are 0 scene, 1 wait, 2 window, 3 move, 4 move_to, 5
// mouse_speed, 6 click, 7 mouse_down, 8 mouse_up, 9 wheel, 10 key, 11 type, 12 wait_window, 13
// wait_window_closed, 14 wait_command, 15 set, 16 expect, 17 wait_value and 18 finish. Renumbering
// a kind means changing these rows too.
struct LoadCase {
    const char* name;
    std::string text;
    std::vector<Step> steps;  // expected when error is empty
    std::string error;
};

// Gives each case a runner of its own, so no steps or error text carry over from the row before.
// The return value and errorText have to agree: true goes with an empty text, false with the exact
// message.
void RunCases(const std::vector<LoadCase>& cases) {
    for (const LoadCase& c : cases) {
        GuiDemoRunner runner;
        const bool loaded = runner.loadFromString(c.text);
        EXPECT_EQ(loaded, c.error.empty()) << c.name << ": " << runner.errorText;
        EXPECT_EQ(runner.errorText, c.error) << c.name;
        // A failing case is compared with an empty list whatever its steps member holds, which is
        // how the all-or-nothing rule is checked: good lines before the bad one must not stay
        // behind.
        EXPECT_EQ(Describe(runner.steps), Describe(c.error.empty() ? c.steps : std::vector<Step>{})) << c.name;
    }
}

// For errors on the first line. Rows that fail further down spell out their own number.
std::string Line(const std::string& error) { return "Zeile 1: " + error; }

TEST(ScreenplayLoad, LinesBlanksAndComments) {
    RunCases({
        {"empty text", "", {}, ""},
        {"blank and comment lines only", "# tour\n\n \t\r\n#\n", {}, ""},
        {"last line without line feed", "wait 1\nfinish", {{1, {"1"}, 1}, {18, {}, 2}}, ""},
        {"blank and comment lines are counted", "# a\n\nscene Start\n", {{0, {"Start"}, 3}}, ""},
        {"CR LF", "wait 1\r\n\r\nclick\r\nset \"a b\" c\r\n", {{1, {"1"}, 1}, {6, {}, 3}, {15, {"a b", "c"}, 4}}, ""},
        {"tabs separate words", "move\t-10\t\t20 ", {{3, {"-10", "20"}, 1}}, ""},
        {"byte-order mark", "\xEF\xBB\xBFscene Start\n", {}, Line("unbekannter Befehl \xEF\xBB\xBFscene")},
        {"unclosed quote in a comment", "# \"open\n", {}, Line("Anführungszeichen nicht geschlossen")},
        {"# after a command is an argument", "scene Titel #", {}, Line("falsche Anzahl Argumente für scene")},
        {"quoted keyword", "\"scene\" x", {{0, {"x"}, 1}}, ""},
        {"keyword in capitals", "Scene x", {}, Line("unbekannter Befehl Scene")},
        {"quoted empty command", "\"\" x", {}, Line("unbekannter Befehl ")},
        {"bad line 9 leaves nothing",
         "window Tavri\nmove 1 2\nclick\nkey Return\ntype abc\nwait 0.5\nexpect a b\nscene s\nwheel x\nfinish\n",
         {},
         "Zeile 9: ungültige Schrittzahl"},
        {"error names the line after blank ones",
         "\n\n\nfinish 1\n",
         {},
         "Zeile 4: falsche Anzahl Argumente für finish"},
    });
}

TEST(ScreenplayLoad, QuotesAndBackslashes) {
    RunCases({
        {"escaped quote", R"(type "a\"b")", {{11, {"a\"b"}, 1}}, ""},
        {"two backslashes stay two", R"(type "a\\b")", {{11, {"a\\\\b"}, 1}}, ""},
        {"backslash n stays two bytes", R"(type "a\nb")", {{11, {"a\\nb"}, 1}}, ""},
        {"a backslash pair does not escape the quote", R"(set "a\\" x)", {{15, {"a\\\\", "x"}, 1}}, ""},
        {"pair then escaped quote", R"(type "a\\\"b")", {{11, {"a\\\\\"b"}, 1}}, ""},
        {"quoted words without a blank", R"(set "a""b")", {{15, {"a", "b"}, 1}}, ""},
        {"quoted then unquoted word", R"(set "a"b)", {{15, {"a", "b"}, 1}}, ""},
        {"blanks inside quotes", "expect \" a\tb \" \"\"", {{16, {" a\tb ", ""}, 1}}, ""},
        {"quote inside an unquoted word", R"(expect a"b c)", {{16, {"a\"b", "c"}, 1}}, ""},
        {"backslash at the end", R"(type "a\)", {}, Line("Anführungszeichen nicht geschlossen")},
        {"escaped closing quote", R"(type "a\")", {}, Line("Anführungszeichen nicht geschlossen")},
        {"control bytes belong to words", std::string("expect a\x01 b\x7f", 12), {{16, {"a\x01", "b\x7f"}, 1}}, ""},
    });
}

// Steps keep the words as written (`1e-1` stays `1e-1`), and loading only checks that they can be
// read. Where two words are bad, the table fixes which one is reported: move complains of a
// coordinate before its time, wait_command of its time-out before the command name. A wheel count
// beyond int passes here, because ParseInteger clamps it instead of refusing it.
TEST(ScreenplayLoad, ArgumentsOfEachCommand) {
    const std::string text31(31, 'x');
    std::string umlauts16;
    // The limit for type counts bytes, not characters: 16 umlauts of two UTF-8 bytes each make 32
    // and are refused, just as 32 plain letters are, while 31 letters pass.
    for (int i = 0; i < 16; ++i) umlauts16 += "ä";
    RunCases({
        {"type 31 bytes", "type " + text31, {{11, {text31}, 1}}, ""},
        {"type 32 bytes", "type " + text31 + "y", {}, Line("Text zu lang")},
        {"type 16 umlauts", "type " + umlauts16, {}, Line("Text zu lang")},
        {"wait forms",
         "wait 0\nwait .25\nwait 1e-1\nwait 5.\nwait \" 2\"\nwait 1e308",
         {{1, {"0"}, 1}, {1, {".25"}, 2}, {1, {"1e-1"}, 3}, {1, {"5."}, 4}, {1, {" 2"}, 5}, {1, {"1e308"}, 6}},
         ""},
        {"wait -1", "wait -1", {}, Line("ungültige Zeit")},
        {"wait 1,5", "wait 1,5", {}, Line("ungültige Zeit")},
        {"wait with a trailing blank", "wait \"2 \"", {}, Line("ungültige Zeit")},
        {"wait beyond double", "wait 1e309", {}, Line("ungültige Zeit")},
        {"wait nan", "wait nan", {}, Line("ungültige Zeit")},
        {"wait empty", "wait \"\"", {}, Line("ungültige Zeit")},
        {"wait hex", "wait 0x10", {}, Line("ungültige Zeit")},
        {"wait without argument", "wait", {}, Line("falsche Anzahl Argumente für wait")},
        {"mouse_speed 0", "mouse_speed 0", {}, Line("ungültige Geschwindigkeit")},
        {"mouse_speed -1", "mouse_speed -1", {}, Line("ungültige Geschwindigkeit")},
        {"mouse_speed 0.5", "mouse_speed 0.5", {{5, {"0.5"}, 1}}, ""},
        {"wheel -3 and 0 and beyond int",
         "wheel -3\nwheel 0\nwheel 99999999999999999999",
         {{9, {"-3"}, 1}, {9, {"0"}, 2}, {9, {"99999999999999999999"}, 3}},
         ""},
        {"wheel 1.5", "wheel 1.5", {}, Line("ungültige Schrittzahl")},
        {"move negative with time", "move -10 +20 0.5", {{3, {"-10", "+20", "0.5"}, 1}}, ""},
        {"move bad coordinate", "move 1 x", {}, Line("ungültige Koordinate")},
        {"move coordinate before time", "move x 1 y", {}, Line("ungültige Koordinate")},
        {"move bad time", "move 1 2 x", {}, Line("ungültige Zeit")},
        {"move one argument", "move 1", {}, Line("falsche Anzahl Argumente für move")},
        {"move four arguments", "move 1 2 3 4", {}, Line("falsche Anzahl Argumente für move")},
        {"move_to", "move_to ok\nmove_to menu.file 0.5", {{4, {"ok"}, 1}, {4, {"menu.file", "0.5"}, 2}}, ""},
        {"move_to bad time", "move_to ok x", {}, Line("ungültige Zeit")},
        {"keys",
         "key Return\nkey ctrl+s\nkey ctrl+shift+Tab\nkey ctrl++\nkey +",
         {{10, {"Return"}, 1}, {10, {"ctrl+s"}, 2}, {10, {"ctrl+shift+Tab"}, 3}, {10, {"ctrl++"}, 4}, {10, {"+"}, 5}},
         ""},
        {"modifier in capitals", "key Ctrl+s", {}, Line("unbekannte Taste Ctrl+s")},
        {"modifier without key", "key ctrl+", {}, Line("unbekannte Taste ctrl+")},
        {"unknown key name", "key Rteurn", {}, Line("unbekannte Taste Rteurn")},
        {"buttons",
         "click\nclick right\nmouse_down middle\nmouse_up left",
         {{6, {}, 1}, {6, {"right"}, 2}, {7, {"middle"}, 3}, {8, {"left"}, 4}},
         ""},
        {"button in capitals", "click Left", {}, Line("unbekannte Maustaste Left")},
        {"mouse_up two buttons", "mouse_up left right", {}, Line("falsche Anzahl Argumente für mouse_up")},
        {"wait_command forms",
         "wait_command menu 2\nwait_command 1001 open 0\nwait_command modal_closed 1.5",
         {{14, {"menu", "2"}, 1}, {14, {"1001", "open", "0"}, 2}, {14, {"modal_closed", "1.5"}, 3}},
         ""},
        {"wait_command time-out checked first", "wait_command nope x", {}, Line("ungültige Zeit")},
        {"wait_command unknown", "wait_command nope 1", {}, Line("unbekanntes Kommando nope")},
        {"wait_command without time-out", "wait_command menu", {}, Line("falsche Anzahl Argumente für wait_command")},
        {"wait_window forms",
         "wait_window \"Neue Maske\" 2\nwait_window_closed Info 0",
         {{12, {"Neue Maske", "2"}, 1}, {13, {"Info", "0"}, 2}},
         ""},
        {"wait_window_closed bad time", "wait_window_closed Info x", {}, Line("ungültige Zeit")},
        {"wait_value", "wait_value name \"a b\" 3", {{17, {"name", "a b", "3"}, 1}}, ""},
        {"wait_value bad time", "wait_value name v -1", {}, Line("ungültige Zeit")},
        {"unchecked words",
         "scene \"Eine Szene\"\nwindow Tavri\nset x 1\nexpect x \"\"\nfinish",
         {{0, {"Eine Szene"}, 1}, {2, {"Tavri"}, 2}, {15, {"x", "1"}, 3}, {16, {"x", ""}, 4}, {18, {}, 5}},
         ""},
    });
}

// parseLine works on the steps already there and takes the line number from its caller. A comment
// line succeeds without adding a step, and a failing line leaves the earlier steps alone. Emptying
// the list after an error is therefore the business of the loading methods, not of this one.
TEST(ScreenplayLoad, ParseLineAppendsAndReportsItsLine) {
    GuiDemoRunner runner;
    EXPECT_TRUE(runner.parseLine("wait 1", 7));
    EXPECT_TRUE(runner.parseLine("# nothing", 8));
    EXPECT_FALSE(runner.parseLine("jump", 12));
    EXPECT_EQ(runner.errorText, "Zeile 12: unbekannter Befehl jump");
    EXPECT_EQ(Describe(runner.steps), "7:1 [1]\n");
}

// One runner goes through all the loads, and their order matters: the good file comes after two
// failures, to show that errorText is cleared, and the bad file comes after the good one.
TEST(ScreenplayLoad, FilesAndReloading) {
    TempDir dir;
    WriteFileBytes(dir.file("tour.demo"), "window Tavri\r\nclick\r\nfinish\r\n");
    WriteFileBytes(dir.file("bad.demo"), "window Tavri\nklick\n");
    GuiDemoRunner runner;
    EXPECT_FALSE(runner.load(dir.file("missing.demo")));
    EXPECT_EQ(runner.errorText, "Drehbuch nicht lesbar: " + dir.file("missing.demo"));
    // A folder is not an empty screenplay that plays to its end.
    EXPECT_FALSE(runner.load(dir.path()));
    EXPECT_EQ(runner.errorText, "Drehbuch nicht lesbar: " + dir.path());
    EXPECT_TRUE(runner.steps.empty());

    EXPECT_TRUE(runner.load(dir.file("tour.demo")));
    EXPECT_EQ(runner.errorText, "");
    EXPECT_EQ(Describe(runner.steps), "1:2 [Tavri]\n2:6\n3:18\n");
    // At this point the runner still holds the three steps of tour.demo, and the first line of
    // bad.demo is valid. The empty list afterwards shows that both the old steps and the freshly
    // read one are gone.
    EXPECT_FALSE(runner.load(dir.file("bad.demo")));
    EXPECT_EQ(runner.errorText, "Zeile 2: unbekannter Befehl klick");
    EXPECT_TRUE(runner.steps.empty());
    // The name holds a NUL byte after `tour.demo`. A C file function would stop reading there and
    // open the existing file, so the load has to refuse such a path.
    EXPECT_FALSE(runner.load(dir.file("tour.demo") + std::string(1, '\0') + "x"));
    EXPECT_TRUE(runner.steps.empty());
}

// What the classic-locale stream extraction makes of a word: the definition
// that ParseDecimal's quick path for plain numbers must match exactly.
bool StreamDecimal(const std::string& word, double& value) {
    if (word.empty()) return false;
    std::istringstream in(word);
    // The stream would otherwise use the global locale, in which a comma could be the decimal sign
    // or digits could be grouped.
    in.imbue(std::locale::classic());
    in >> value;
    // fail() has to be asked before peek(): a number that runs to the end of the word leaves the
    // stream at its end, and peek() then sets the fail bit itself. The peek refuses leftovers, as
    // in `1.2.3` or `2 `. The comparison refuses -1 but lets -0 through.
    return !in.fail() && in.peek() == std::char_traits<char>::eof() && value >= 0;
}

// The expected answers come from StreamDecimal rather than from constants, so words such as
// `1e-400` or `inf` follow whatever the library's stream does. 9007199254740993 is 2^53 + 1, which
// no double holds, so it shows a difference in rounding. The last word is a 1 followed by a NUL
// byte.
TEST(ScreenplayParsers, DecimalsReadAsTheClassicStreamDoes) {
    const std::string words[] = {
        "0",
        "00",
        "5.",
        ".5",
        ".",
        "..",
        "1.2.3",
        "1.25",
        "0.1",
        "0.30000000000000004",
        "9007199254740993",
        "123456789012345678901234567890",
        "1234567890123456789012345678901234567890",
        "12345678901234567890123456789012345678901",
        "0.000000000000000000000000000000000000001",
        "1e-1",
        "1E3",
        "1e",
        "+1",
        "-0",
        "-1",
        " 2",
        "2 ",
        "1,5",
        "",
        "1e309",
        "1e-400",
        "inf",
        "nan",
        "0x10",
        "١",
        std::string("1\0", 2),
    };
    for (const std::string& word : words) {
        double expected = -1;
        double got = -1;
        const bool expectedOk = StreamDecimal(word, expected);
        EXPECT_EQ(ParseDecimal(word, got), expectedOk) << "[" << word << "]";
        if (expectedOk) {
            // Compared exactly, not within a tolerance, since the quick path must yield the same
            // double. The value of a refused word is left open.
            EXPECT_EQ(got, expected) << "[" << word << "]";
        }
    }
}

// Numbers out of range clamp to the nearest int instead of failing. -3000000000 still fits 64 bits
// and the twenty-digit words do not, so both sizes of overflow are covered.
TEST(ScreenplayParsers, RunTimeValuesOfStoredWords) {
    int value = 0;
    EXPECT_TRUE(ParseInteger("99999999999999999999", value));
    EXPECT_EQ(value, INT_MAX);
    EXPECT_TRUE(ParseInteger("-99999999999999999999", value));
    EXPECT_EQ(value, INT_MIN);
    EXPECT_TRUE(ParseInteger("-3000000000", value));
    EXPECT_EQ(value, INT_MIN);
    EXPECT_TRUE(ParseInteger("+42", value));
    EXPECT_EQ(value, 42);
    // The literal is split because \0 directly followed by 2 would be read as a single octal
    // escape. The word is 4, NUL, 2 and must be refused, not read as 4.
    EXPECT_FALSE(ParseInteger(std::string("4\0"
                                          "2",
                                          3),
                              value));

    int command = 0;
    // A command word is either a name, in exactly this spelling, or the number itself.
    EXPECT_TRUE(ParseCommandWord("modal_closed", command));
    EXPECT_EQ(command, 9999);
    EXPECT_TRUE(ParseCommandWord("treelist_column_resized", command));
    EXPECT_EQ(command, 1020);
    EXPECT_TRUE(ParseCommandWord("1006", command));
    EXPECT_EQ(command, 1006);
    EXPECT_FALSE(ParseCommandWord("Menu", command));

    uint8_t button = 0;
    // No word at all means button 1, which is what a bare `click` relies on.
    EXPECT_TRUE(ParseMouseButtonWord({}, button));
    EXPECT_EQ(button, 1);
    EXPECT_TRUE(ParseMouseButtonWord({"middle"}, button));
    EXPECT_EQ(button, 2);

    struct KeyCase {
        const char* spec;
        SDL_Keycode key;
        uint16_t modifiers;
    };
    // The modifiers may come in any order, and the last part is the key, so `ctrl++` is the plus
    // key with ctrl held.
    const KeyCase keys[] = {
        {"Return", SDLK_RETURN, 0},
        {"ctrl+s", SDLK_s, KMOD_LCTRL},
        {"ctrl+shift+Tab", SDLK_TAB, KMOD_LCTRL | KMOD_LSHIFT},
        {"alt+F4", SDLK_F4, KMOD_LALT},
        {"ctrl++", SDLK_PLUS, KMOD_LCTRL},
        {"shift+ctrl+alt+Escape", SDLK_ESCAPE, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT},
    };
    for (const KeyCase& k : keys) {
        SDL_Keycode key = SDLK_UNKNOWN;
        // Starts with all bits set, so that a key without modifiers passes only if the parser
        // writes the 0.
        uint16_t modifiers = 0xffff;
        ASSERT_TRUE(ParseKeySpec(k.spec, key, modifiers)) << k.spec;
        EXPECT_EQ(key, k.key) << k.spec;
        EXPECT_EQ(modifiers, k.modifiers) << k.spec;
    }
    SDL_Keycode key = SDLK_UNKNOWN;
    uint16_t modifiers = 0;
    EXPECT_FALSE(ParseKeySpec(std::string("a\0b", 3), key, modifiers));
    EXPECT_FALSE(ParseKeySpec("", key, modifiers));
}

}  // namespace
