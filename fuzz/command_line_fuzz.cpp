// CommandLine on any argument vector: the input is cut into words at zero
// bytes. Whatever the words, every word lands in exactly one place (a flag, an
// option name or value, or a positional argument) and the lookups agree with
// the collections.
#include "app/command_line.h"
#include "fuzz/fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"tavri"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 256; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0 && words.size() < 256) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    CommandLine cl(static_cast<int>(words.size()), argv.data());

    auto dashed = [](const std::string& w) { return w.size() >= 2 && w[0] == '-' && w[1] == '-'; };
    size_t dashedWords = 0;
    for (size_t i = 1; i < words.size(); ++i) dashedWords += dashed(words[i]);
    // Each double-dash word is a flag or an option; an option also takes one
    // plain word, so the plain words that are left are the arguments.
    size_t optionWords = dashedWords - cl.flags.size();
    FuzzRequire(cl.flags.size() <= dashedWords, "more flags than double-dash words");
    FuzzRequire(cl.arguments.size() + optionWords + dashedWords == words.size() - 1, "words lost or counted twice");
    FuzzRequire(cl.options.size() <= optionWords, "more options than option words");
    for (const std::string& a : cl.getArguments()) FuzzRequire(!dashed(a), "an argument begins with two dashes");
    for (const std::string& f : cl.flags) FuzzRequire(cl.hasFlag(f), "a flag is not found");
    for (const auto& [name, value] : cl.options) {
        FuzzRequire(!dashed(value), "an option value begins with two dashes");
        FuzzRequire(cl.hasOption(name) && cl.getOption(name, "--") == value, "an option is not found");
    }
    return 0;
}
