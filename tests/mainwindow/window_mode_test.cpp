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

namespace {

std::string Play(const std::string& name) { return std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/" + name; }

bool AnyDemoFolder(const std::string& tmp) {
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        if (entry.path().filename().string().rfind("tavri-demo-", 0) == 0) return true;
    return false;
}

TEST(WindowMode, ScreenplaysEndTheRunWithThePlayersState) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/tmp");
    WriteFile(dir.path() + "/falsch.demo", "expect navigation \"Ansichten/Papierkorb\"\nfinish\n");
    // The run ends while the About box is still open: the program must tear
    // the box down before the window whose members it points into.
    WriteFile(dir.path() + "/offen.demo", "move_to help 0.05\nclick\nwait 0.05\nmove_to help_about 0\nclick\n"
                                          "wait_window \"Über Tavri\" 5\nfinish\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* line;
    } cases[] = {
        {{"--demo", Play("menus_about_quit.demo")}, 0, "Demo-Szene: Beenden"},
        {{"--testmode", "--demo", Play("menus_about_quit.demo")}, 1, "Testmodus: nicht zu Ende gespielt"},
        {{"--testmode", "--demo", Play("every_item.demo")}, 0, "Testmodus: bestanden"},
        {{"--testmode", "--demo", "offen.demo"}, 0, "Testmodus: bestanden"},
        {{"--demo", "falsch.demo"}, 1, "Demo-Fehler in Zeile 1"},
        {{"--testmode", "--demo", "falsch.demo", "--demo-speed", "2.5"}, 1, "Demo-Fehler in Zeile 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 1]);
        ProcessResult r = RunTavri(c.args, dir.path(), {"TMPDIR=" + dir.path() + "/tmp"});
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_THAT(r.err, HasSubstr(c.line));
        EXPECT_THAT(r.err, testing::Not(HasSubstr("Schrift fehlt")));
        // A screenplay without --settings uses no settings file and cleans up after itself.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tavri.ini"));
        EXPECT_THAT(r.err, testing::Not(HasSubstr("Einstellungen")));
        EXPECT_FALSE(AnyDemoFolder(dir.path() + "/tmp"));
    }
}

// Relative --settings and --id are taken from the program's folder, the
// screenplay from where the program was started.
TEST(WindowMode, RelativePathsFollowTheirFolders) {
    TempDir dir;
    std::string program = dir.path() + "/programm", start = dir.path() + "/start";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(start);
    std::string copy = program + "/tavri";
    std::filesystem::copy_file(std::getenv("TAVRI_BINARY"), copy);
    std::filesystem::create_directory_symlink(std::filesystem::path(std::getenv("TAVRI_BINARY")).parent_path() / "data",
                                              program + "/data");
    WriteFile(start + "/bilder.demo", "move_to view 0.05\nclick\nwait 0.05\nmove_to view_fit_images 0.05\nclick\n"
                                      "wait_command menu view_fit_images 2\nfinish\n");
    ProcessResult r = RunTavri({"--testmode", "--demo", "bilder.demo", "--settings", "eigen.ini"}, start,
                               {"TAVRI_BINARY=" + copy});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Bilder einpassen: aus"));
    EXPECT_THAT(ReadFile(program + "/eigen.ini"), HasSubstr("PreviewFitImage=0"));
    EXPECT_FALSE(std::filesystem::exists(start + "/eigen.ini"));
}

}  // namespace

