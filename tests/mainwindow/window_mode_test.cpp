// The program's window mode as a caller sees it: refused calls with their log
// lines and exit codes, before and after the window exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/mainwindow/main_window_support.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

TEST(WindowMode, RefusedCallsEndWithTheirLineAndCode) {
    TempDir dir;
    WriteFile(dir.path() + "/ende.demo", "finish\n");
    WriteFile(dir.path() + "/kaputt.demo", "zaubern 3\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* line;
    } cases[] = {
        {{"a.kb", "b.kb"}, 2, "Unbekanntes Argument \"b.kb\""},
        {{"fehlt.kb"}, 2, "Datenbank nicht gefunden: \"fehlt.kb\""},
        {{"--demo", "ende.demo", "--demo-speed", "0"}, 2, "--demo-speed braucht einen positiven Faktor"},
        {{"--demo", "ende.demo", "--demo-speed", "-1"}, 2, "--demo-speed braucht einen positiven Faktor"},
        {{"--demo", "ende.demo", "--demo-speed", "abc"}, 2, "--demo-speed braucht einen positiven Faktor"},
        {{"--demo", "kaputt.demo"}, 2, "Zeile 1"},
        {{"--demo", "fehlt.demo"}, 2, "Drehbuch nicht lesbar: "},
        {{"--window-size", "0x0", "--demo", "ende.demo"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProcessResult r = RunTavri(c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_THAT(r.err, HasSubstr(c.line));
        EXPECT_THAT(r.err, testing::Not(HasSubstr("Schrift fehlt")));
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tavri.ini"));
    }
}

TEST(WindowMode, TestModeNeedsTheTourBesideTheProgram) {
    TempDir dir;
    std::string copy = dir.path() + "/tavri";
    std::filesystem::copy_file(std::getenv("TAVRI_BINARY"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    ProcessResult r = RunTavri({"--testmode"}, dir.path(), {"TAVRI_BINARY=" + copy});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("--testmode: demo/rundgang.demo nicht gefunden (neben " + dir.path() + ")"));
}

TEST(WindowMode, WithoutADisplayTheStartFailsWithALine) {
    TempDir dir;
    WriteFile(dir.path() + "/ende.demo", "finish\n");
    ProcessResult r = RunTavri({"--demo", "ende.demo"}, dir.path(), {"DISPLAY=", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("Fenster nicht möglich"));
}

}  // namespace
