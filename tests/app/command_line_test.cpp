// The command-line split into flags, options and positional arguments.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Checks how CommandLine sorts argument words: a word with two leading dashes takes the next word
// as its value unless that one starts with two dashes too or is missing, and is then a flag; other
// words are positional. Parse turns plain words into an argv, the table test compares flags,
// options and arguments with one Case per rule, and the last test asks a parsed line by name.
struct Case {
    const char* what;
    std::vector<std::string> words;  // without the program's own path
    std::vector<std::string> flags;
    std::unordered_map<std::string, std::string> options;
    std::vector<std::string> arguments;
};

CommandLine Parse(const std::vector<std::string>& words) {
    std::vector<std::string> storage = {"/path/to/tavri"};
    storage.insert(storage.end(), words.begin(), words.end());
    // Pointers are taken after storage has its final size: a later insert could reallocate it and
    // leave them dangling.
    std::vector<char*> argv;
    for (auto& word : storage) argv.push_back(word.data());
    // The closing null follows the C convention for argv and is not counted in the argc passed
    // below.
    argv.push_back(nullptr);
    return CommandLine(static_cast<int>(storage.size()), argv.data());
}

TEST(CommandLine, SplitsWordsIntoFlagsOptionsAndArguments) {
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, {}},
        {"option then argument", {"--log", "out.txt", "file.kb"}, {}, {{"log", "out.txt"}}, {"file.kb"}},
        {"a switch swallows the next plain word", {"--testmode", "file.kb"}, {}, {{"testmode", "file.kb"}}, {}},
        {"a switch after the argument stays a flag", {"file.kb", "--testmode"}, {"testmode"}, {}, {"file.kb"}},
        {"flag before option", {"--serve", "--port", "7778"}, {"serve"}, {{"port", "7778"}}, {}},
        {"later option value wins", {"--a", "1", "--a", "2"}, {}, {{"a", "2"}}, {}},
        {"repeated flag stays repeated", {"--x", "--x"}, {"x", "x"}, {}, {}},
        {"two dashes alone are a flag with empty name", {"--"}, {""}, {}, {}},
        {"last double-dash word is a flag", {"file.kb", "--log"}, {"log"}, {}, {"file.kb"}},
        {"empty word is a value", {"--log", ""}, {}, {{"log", ""}}, {}},
        {"a value never begins with two dashes", {"--demo-speed", "--x"}, {"demo-speed", "x"}, {}, {}},
        {"single dash is not special", {"-x", "--name", "-y"}, {}, {{"name", "-y"}}, {"-x"}},
        {"no equals form", {"--name=value"}, {"name=value"}, {}, {}},
        {"three dashes keep the third", {"---x", "v"}, {}, {{"-x", "v"}}, {}},
        {"bytes kept as given", {" a ", "--Log", " B\xc3\xa4 "}, {}, {{"Log", " B\xc3\xa4 "}}, {" a "}},
        {"arguments keep their order", {"b", "--f", "--o", "v", "a", "c"}, {"f"}, {{"o", "v"}}, {"b", "a", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine line = Parse(c.words);
        EXPECT_EQ(line.flags, c.flags);
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(line.getArguments(), c.arguments);
    }
}

TEST(CommandLine, AnswersByName) {
    // Both "--x" words stay flags because a double-dash word follows each, "--empty" takes the
    // empty word as its value, and "--help" is a flag because it is last.
    CommandLine line = Parse({"--x", "--x", "--empty", "", "--log", "a.txt", "--help"});
    EXPECT_TRUE(line.hasFlag("x"));
    EXPECT_TRUE(line.hasFlag("help"));
    EXPECT_FALSE(line.hasFlag("log"));  // an option is not a flag
    EXPECT_FALSE(line.hasFlag("X"));
    EXPECT_TRUE(line.hasOption("log"));
    EXPECT_FALSE(line.hasOption("x"));  // a flag is not an option
    EXPECT_EQ(line.getOption("log", "dflt"), "a.txt");
    // The default stands in for a missing option, not for one given with an empty value.
    EXPECT_EQ(line.getOption("empty", "dflt"), "");
    EXPECT_EQ(line.getOption("missing", "dflt"), "dflt");
}

}  // namespace
