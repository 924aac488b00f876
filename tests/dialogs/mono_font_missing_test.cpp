// Without "data/fonts/VeraMono.ttf" the dialogs fall back to the default
// face and font and say so once each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dialog_frame.h"
#include "tests/gui/test_app_support.h"

namespace {

// Moves the process to an empty folder, where the relative font path finds nothing, and collects
// SDL's log lines while the face and the font are each requested twice. The earlier log function
// and folder are restored before the lines are counted.
std::vector<std::string> logLines;

void Capture(void*, int, SDL_LogPriority, const char* message) { logLines.emplace_back(message); }

TEST(MonoFontMissing, FallsBackToTheDefaultAndLogsOnce) {
    GuiTestEnvironment();
    GuiTestApp app(640, 480);  // the default font is open before the folder changes
    const auto here = std::filesystem::current_path();
    // Needs TMPDIR to be set, since a path cannot be built from a null pointer.
    const auto empty = std::filesystem::path(getenv("TMPDIR")) / "no-fonts";
    std::filesystem::create_directories(empty);
    ASSERT_EQ(chdir(empty.c_str()), 0);
    SDL_LogOutputFunction before = nullptr;
    void* beforeData = nullptr;
    SDL_LogGetOutputFunction(&before, &beforeData);
    SDL_LogSetOutputFunction(Capture, nullptr);
    EXPECT_EQ(MonoFace(), GuiDefaultFace);
    // The repeated request must give the default again without another line.
    EXPECT_EQ(MonoFace(), GuiDefaultFace);
    EXPECT_EQ(MonoFont(), GuiDefaultFont);
    EXPECT_EQ(MonoFont(), GuiDefaultFont);
    SDL_LogSetOutputFunction(before, beforeData);
    ASSERT_EQ(chdir(here.c_str()), 0);
    int faceLines = 0, fontLines = 0;
    for (const std::string& line : logLines) {
        faceLines += line == "Schrift fehlt: data/fonts/VeraMono.ttf";
        // The font's line goes on with " (", which the face's line lacks, so no line counts for
        // both.
        fontLines += line.rfind("Schrift fehlt: data/fonts/VeraMono.ttf (", 0) == 0;
    }
    EXPECT_EQ(faceLines, 1);
    EXPECT_EQ(fontLines, 1);
}

}  // namespace
