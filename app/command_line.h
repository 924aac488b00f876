// The parsed command line: double-dash words as flags or as options with the
// following word as value, everything else as positional arguments.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Purely syntactic and never refuses anything: which names mean what is up to
// the code that asks. Because a double-dash word takes the next word as its
// value whenever that word does not itself begin with two dashes, a name meant
// as a switch may arrive as a flag or as an option; callers that take a
// switch test both. Bytes are kept as given, nothing is trimmed or decoded.
class CommandLine {
public:
    // Reads argv[1] .. argv[argc - 1]; argv[0] is never looked at.
    CommandLine(int argc, char* argv[]);

    bool hasFlag(const std::string& name) const;
    bool hasOption(const std::string& name) const;
    // An option given with an empty value yields the empty value, not the default.
    std::string getOption(const std::string& name, const std::string& defaultValue) const;
    const std::vector<std::string>& getArguments() const { return arguments; }

    // Names without their two dashes, in command-line order; repeats stay.
    std::vector<std::string> flags;
    // A later occurrence of a name replaces the earlier value.
    std::unordered_map<std::string, std::string> options;
    std::vector<std::string> arguments;
};
