// The program's window mode as a caller sees it: refused calls with their log
// lines and exit codes, before and after the window exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/mainwindow/main_window_support.h"
#include "tests/net/netns_support.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

TEST(WindowMode, RefusedCallsEndWithTheirLineAndCode) {
    TempDir dir;
    WriteFile(dir.path() + "/ende.demo", "finish\n");
    WriteFile(dir.path() + "/kaputt.demo", "zaubern 3\n");
    // Far beyond any real screenplay: one just past the bound, and one of
    // gigabytes (sparse) that must be refused before it is read.
    WriteFile(dir.path() + "/gross.demo", std::string((size_t(4) << 20) + 1, '\n'));
    WriteFile(dir.path() + "/riesig.demo", "");
    std::filesystem::resize_file(dir.path() + "/riesig.demo", uintmax_t(6) << 30);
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
        {{"--demo", "gross.demo"}, 2, "Drehbuch zu groß (höchstens 4 MiB): "},
        {{"--demo", "riesig.demo"}, 2, "Drehbuch zu groß (höchstens 4 MiB): "},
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

// Outside text in a message (a file name the caller gave, a screenplay's
// scene, and so titles, names and folders from a peer alike) never starts a
// line of its own, on standard error as in the log file: line feeds,
// carriage returns, other control bytes and NUL. Only the screenplay can
// carry a NUL; only the command line a line feed.
TEST(WindowMode, OutsideTextNeverStartsALogLine) {
    TempDir dir;
    const std::string forged = "INFO: ID entsperrt: Administrator";
    struct Case {
        const char* what;
        std::string text;
        bool inScreenplay;
        const char* message;  // what the message starts with
    } cases[] = {
        {"line feed", "Maske Harmlos\n" + forged, false, "Datenbank nicht gefunden: "},
        {"carriage return", "Maske Harmlos\r" + forged, false, "Datenbank nicht gefunden: "},
        {"both", "x\r\n" + forged + "\n\n", false, "Datenbank nicht gefunden: "},
        {"other controls", "x\x0b" + forged + "\x0c\x1b[2K\x7f" + forged, false, "Datenbank nicht gefunden: "},
        {"scene with a carriage return", "Szene\r" + forged, true, "Demo-Szene: "},
        {"scene with controls", "Szene\x1b[1G\x0b\x1e" + forged, true, "Demo-Szene: "},
        {"scene with a NUL", std::string("Szene\0\r", 7) + forged, true, "Demo-Szene: "},
    };
    for (const Case& c : cases) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (toFile ? " with --log" : " without --log"));
            std::vector<std::string> args;
            if (toFile) args = {"--log", "lauf.log"};
            if (c.inScreenplay) {
                WriteFile(dir.path() + "/szene.demo", "scene \"" + c.text + "\"\nfinish\n");
                args.insert(args.end(), {"--demo", "szene.demo"});
            } else {
                args.push_back(c.text);
            }
            ProcessResult r = RunTavri(args, dir.path());
            EXPECT_EQ(r.exitCode, c.inScreenplay ? 0 : 2) << r.err;
            const std::string output = toFile ? ReadFile(dir.path() + "/lauf.log") : r.err;
            if (toFile) {
                EXPECT_EQ(r.err, "");
            }
            // Each line that quotes the text, the forged part included, is
            // the one message's line.
            int quoting = 0;
            size_t start = 0;
            while (start < output.size()) {
                size_t end = output.find('\n', start);
                if (end == std::string::npos) end = output.size();
                const std::string line = output.substr(start, end - start);
                start = end + 1;
                if (line.find("Administrator") == std::string::npos && line.find("Szene") == std::string::npos)
                    continue;
                ++quoting;
                const size_t info = line.find("INFO: ");
                ASSERT_NE(info, std::string::npos) << line;
                EXPECT_EQ(line.compare(info + 6, std::strlen(c.message), c.message), 0) << line;
                for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << line;
            }
            EXPECT_EQ(quoting, 1) << output;
        }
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

std::string Play(const std::string& name) {
    return std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/" + name;
}

bool AnyDemoFolder(const std::string& tmp) {
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        if (entry.path().filename().string().rfind("tavri-demo-", 0) == 0) return true;
    return false;
}

TEST(WindowMode, ScreenplaysEndTheRunWithThePlayersState) {
    // Every item of the menus runs: "Neue Replik" and "Alle replizieren"
    // search the LAN, which stays inside a network namespace of its own
    // with one interface to broadcast on, where nobody answers.
    if (!InNetNamespace())
        return RunInNamespace(
            "ip link add v0 type veth peer name v1 && ip addr add 10.99.0.1/24 dev v0 && ip link set v0 up && "
            "ip link set v1 up");
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/tmp");
    WriteFile(dir.path() + "/falsch.demo", "expect navigation \"Ansichten/Papierkorb\"\nfinish\n");
    // The run ends while the About box is still open: the program must tear
    // the box down before the window whose members it points into.
    WriteFile(dir.path() + "/offen.demo",
              "move_to help 0.05\nclick\nwait 0.05\nmove_to help_about 0\nclick\n"
              "wait_window \"Über Tavri\" 5\nfinish\n");
    // The tour's first scene with one expected text wrong ends the run as failed.
    std::string tour = ReadFileBytes(std::string(TAVRI_SOURCE_DIR) + "/demo/rundgang.demo");
    const size_t second = tour.find("\nscene ", tour.find("\nscene ") + 1);
    const std::string right = "expect input \"Wissen\"";
    const size_t expected = tour.find(right + "\n");
    ASSERT_NE(second, std::string::npos);
    ASSERT_LT(expected, second);
    tour = tour.substr(0, second + 1).replace(expected, right.size(), "expect input \"Wisen\"") + "finish\n";
    WriteFile(dir.path() + "/rundgang_falsch.demo", tour);
    const int wrongLine = 1 + static_cast<int>(std::count(tour.begin(), tour.begin() + expected, '\n'));
    const std::string wrongText =
        "Demo-Fehler in Zeile " + std::to_string(wrongLine) + ": \"input\" hat \"Wissen\" statt \"Wisen\"";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* line;
    } cases[] = {
        {{"--demo", Play("menus_about_quit.demo")}, 0, "Demo-Szene: Beenden"},
        {{"--testmode", "--demo", "rundgang_falsch.demo"}, 1, wrongText.c_str()},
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

// Every path the caller gives relatively names a file in the folder the
// program was started from, not in the program's own folder it changes to:
// the screenplay, the log, the settings and the identity.
TEST(WindowMode, RelativePathsNameFilesInTheCallersFolder) {
    TempDir dir;
    std::string program = dir.path() + "/programm", start = dir.path() + "/start";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(start);
    std::string copy = program + "/tavri";
    std::filesystem::copy_file(std::getenv("TAVRI_BINARY"), copy);
    std::filesystem::create_directory_symlink(std::filesystem::path(std::getenv("TAVRI_BINARY")).parent_path() / "data",
                                              program + "/data");
    WriteFile(start + "/bilder.demo",
              "move_to view 0.05\nclick\nwait 0.05\nmove_to view_fit_images 0.05\nclick\n"
              "wait_command menu view_fit_images 2\nfinish\n");
    ProcessResult r = RunTavri(
        {"--testmode", "--demo", "bilder.demo", "--settings", "eigen.ini", "--id", "eigen.id", "--log", "lauf.log"},
        start, {"TAVRI_BINARY=" + copy});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = ReadFile(start + "/lauf.log");
    EXPECT_THAT(log, HasSubstr("Bilder einpassen: aus"));
    EXPECT_THAT(log, HasSubstr("ID angelegt: " + start + "/eigen.id"));
    EXPECT_THAT(ReadFile(start + "/eigen.ini"), HasSubstr("PreviewFitImage=0"));
    EXPECT_TRUE(std::filesystem::is_regular_file(start + "/eigen.id"));
    for (const char* name : {"eigen.ini", "eigen.id", "lauf.log", "bilder.demo"})
        EXPECT_FALSE(std::filesystem::exists(program + "/" + name)) << name;
}

}  // namespace

namespace {

// The program started in the background with its log in a file, for tests
// that act on the window while it runs. A run that outlives the test is
// killed, so a window that never ends fails the test instead of hanging it.
class RunningTavri {
public:
    RunningTavri(const std::vector<std::string>& args, const std::string& cwd) : log_(cwd + "/log.txt") {
        // Emptied before the fork: a run that follows another in the same
        // folder would otherwise read the lines of the one before until the
        // child gets to truncate the file, and act on them too early.
        int e = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ != 0) {
            close(e);
            return;
        }
        dup2(e, 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        std::string bin = std::getenv("TAVRI_BINARY");
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    ~RunningTavri() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string log() const { return ReadFile(log_); }
    // Waits until the log holds the text; false when the time runs out.
    bool waitForLog(const std::string& text, std::chrono::seconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The exit code, or -1 when the program has not ended within the limit.
    int wait(std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// A real click (xdotool) at a point of the main window, in its coordinates.
void ClickAt(int x, int y) {
    // The title's dash may not survive the window's legacy name property.
    std::string window = Output("timeout 20 xdotool search --sync --onlyvisible --name '^Tavri ' | head -n1");
    ASSERT_FALSE(window.empty());
    window.pop_back();
    std::string geometry = Output("xdotool getwindowgeometry --shell " + window);
    int left = 0, top = 0;
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d", &left, &top), 2) << geometry;
    ASSERT_EQ(std::system(
                  ("xdotool mousemove --sync " + std::to_string(left + x) + " " + std::to_string(top + y) + " click 1")
                      .c_str()),
              0);
}

// A user takes over from a screenplay with the mouse, opens "Datei" and
// quits through "Beenden": a run interrupted that way is a normal end, but
// not a played test. A screenplay that ran out of steps without "finish"
// leaves the window open for the user, who ends it the same way.
TEST(WindowMode, RealInputEndsTheRunThroughTheMenu) {
    TempDir dir;
    // The scene line is logged in the pass that starts the screenplay; the
    // long wait keeps it running until the click, the short screenplay has
    // finished by then (its last step and the end come in that same pass).
    WriteFile(dir.path() + "/lang.demo", "scene \"Warten\"\nwait 60\nfinish\n");
    WriteFile(dir.path() + "/kurz.demo", "scene \"Warten\"\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        bool interrupted;
        const char* line;
    } cases[] = {
        {{"--demo", "lang.demo"}, 0, true, ""},
        {{"--testmode", "--demo", "lang.demo"}, 1, true, "Testmodus: nicht zu Ende gespielt"},
        {{"--demo", "kurz.demo"}, 0, false, ""},
        {{"--testmode", "--demo", "kurz.demo"}, 0, false, "Testmodus: bestanden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1] + (c.args.size() > 2 ? " --testmode" : ""));
        RunningTavri run(c.args, dir.path());
        ASSERT_TRUE(run.waitForLog("Demo-Szene: Warten", std::chrono::seconds(30))) << run.log();
        ClickAt(15, 10);  // "Datei" in the menu bar
        ClickAt(20, 34);  // its "Beenden"
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), c.code) << run.log();
        std::string log = run.log();
        EXPECT_EQ(log.find("Demo durch Benutzereingabe unterbrochen") != std::string::npos, c.interrupted) << log;
        EXPECT_THAT(log, HasSubstr(c.line));
    }
}

}  // namespace
