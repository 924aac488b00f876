// Splitting the process arguments into flags, options and positional words.
#include "app/command_line.h"

#include <algorithm>

namespace {

// A lone "-" or "-5" does not count. An empty word is fine, since the test stops at its terminator
// before reading word[1].
bool StartsWithTwoDashes(const char* word) { return word[0] == '-' && word[1] == '-'; }

}  // namespace

CommandLine::CommandLine(int argc, char* argv[]) {
    int i = 1;
    while (i < argc) {
        const char* word = argv[i];
        if (!StartsWithTwoDashes(word)) {
            arguments.emplace_back(word);
            i += 1;
            continue;
        }
        std::string name(word + 2);
        // "--port 7778 a.kb" stores port=7778 and moves on by two, leaving a.kb positional. In
        // "--testmode --port 7778", testmode becomes a flag, as does a last word with nothing
        // after it.
        if (i + 1 < argc && !StartsWithTwoDashes(argv[i + 1])) {
            options[name] = argv[i + 1];
            i += 2;
        } else {
            flags.push_back(std::move(name));
            i += 1;
        }
    }
}

bool CommandLine::hasFlag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

bool CommandLine::hasOption(const std::string& name) const { return options.count(name) != 0; }

std::string CommandLine::getOption(const std::string& name, const std::string& defaultValue) const {
    auto it = options.find(name);
    return it == options.end() ? defaultValue : it->second;
}
