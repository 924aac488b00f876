// Choosing the mode, and a failed library check ending the start-up.
#include "app/startup.h"

#include "app/modes.h"

#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL_log.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns word lists into the argc and argv of a real start and checks which mode they choose, then
// how a start ends when the libraries fail or memory runs out. Argv points into the strings of its
// argument, so the words must outlive the result and must not be changed after the call. The exit
// code and the logged lines are the evidence: the failed library check is read from a log file,
// the memory test from gLogged, which Collect fills.
std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(StartMode, FirstMatchingRowWins) {
    struct Case {
        std::vector<std::string> words;
        StartMode mode;
    };
    // The rows fix a rank that does not depend on the order of the words: Replicate, Import,
    // Discover, Serve, and Window when none is given. "--discover --import m.json" is thus Import
    // either way round. A switch counts even when its value is missing, and its case matters.
    const std::vector<Case> cases = {
        {{}, StartMode::Window},
        {{"file.kb"}, StartMode::Window},
        {{"--testmode", "--demo", "x.demo"}, StartMode::Window},
        {{"--replicate", "a.kb"}, StartMode::Replicate},
        {{"--replicate"}, StartMode::Replicate},
        {{"--serve", "--replicate", "a.kb"}, StartMode::Replicate},
        {{"--replicate", "a.kb", "--import", "m.json", "--discover"}, StartMode::Replicate},
        {{"--discover"}, StartMode::Discover},
        {{"--discover", "yes"}, StartMode::Discover},
        {{"--discover", "--serve"}, StartMode::Discover},
        {{"--import", "m.json", "new.kb"}, StartMode::Import},
        {{"--import"}, StartMode::Import},
        {{"--discover", "--import", "m.json"}, StartMode::Import},
        {{"--import", "m.json", "--discover"}, StartMode::Import},
        {{"--serve"}, StartMode::Serve},
        {{"--serve", "now"}, StartMode::Serve},
        {{"--port", "7778", "--serve"}, StartMode::Serve},
        {{"--log", "serve"}, StartMode::Window},  // a value is not a switch
        {{"serve"}, StartMode::Window},
        {{"--Serve"}, StartMode::Window},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"tavri"};
        std::string shown;
        for (const auto& w : c.words) {
            words.push_back(w);
            shown += w + " ";
        }
        SCOPED_TRACE(shown);
        auto argv = Argv(words);
        EXPECT_EQ(ChooseStartMode(CommandLine(static_cast<int>(words.size()), argv.data())), c.mode);
    }
}

bool BrokenLibraries(std::string& error) {
    error = "Testbibliothek kaputt";
    return false;
}

TEST(StartUpDeathTest, FailedLibraryCheckEndsWithOneBeforeAnyMode) {
    TempDir dir;
    std::string log = dir.file("log.txt");
    std::vector<std::string> words = {"tavri", "--log", log, "--serve"};
    auto argv = Argv(words);
    // The statement runs in a child process, where exit turns the returned value into the exit
    // code. Only the log file carries the child's lines back to this process.
    EXPECT_EXIT(exit(TavriMain(static_cast<int>(words.size()), argv.data(), BrokenLibraries)),
                testing::ExitedWithCode(1), "");
    std::string text = ReadFileBytes(log);
    // The pattern must match the whole text, so a line from the serve mode after the library line
    // would fail it.
    EXPECT_THAT(text, testing::MatchesRegex(".* INFO: Tavri 0\\.0\\.1, Build 20261211162347\n"
                                            "[^\n]* INFO: Bibliotheken: Testbibliothek kaputt\n"));
}

std::vector<std::string> gLogged;

void Collect(void*, int, SDL_LogPriority, const char* message) { gLogged.emplace_back(message); }

// Memory that runs out in the window ends the run with a line and 1; a run
// that ends otherwise keeps its code and logs nothing of it.
TEST(StartUp, RunningOutOfMemoryEndsWithALineAndOne) {
    SDL_LogOutputFunction previous = nullptr;
    void* previousData = nullptr;
    SDL_LogGetOutputFunction(&previous, &previousData);
    // The output function belongs to the whole process, so the previous one is put back below
    // before anything is checked.
    SDL_LogSetOutputFunction(Collect, nullptr);
    gLogged.clear();
    // More than any address space holds: the allocation itself fails.
    const int outOfMemory = EndOnOutOfMemory([] {
        // With a 64-bit size_t this is still below the vector's own maximum size, so the request
        // reaches the allocator and throws bad_alloc, not length_error.
        std::vector<char> huge(size_t(1) << 62);
        return huge.empty() ? 2 : 0;
    });
    // Copied because the second run below collects into the same list.
    const std::vector<std::string> logged = gLogged;
    gLogged.clear();
    const int done = EndOnOutOfMemory([] { return 2; });
    SDL_LogSetOutputFunction(previous, previousData);
    EXPECT_EQ(outOfMemory, 1);
    EXPECT_EQ(logged, std::vector<std::string>{"Nicht genug Arbeitsspeicher: Tavri wird beendet"});
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(gLogged.empty());
}

}  // namespace
