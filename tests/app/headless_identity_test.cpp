// The identity of the modes without a window, made on first use: over a link
// into nothing, a link loop, a folder or a pipe at its path each mode ends
// with a German reason and leaves the path as it was.
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;

TEST(HeadlessIdentity, NoModeMakesAnIdentityOverWhatStandsAtItsPath) {
    struct Kind {
        const char* name;
        std::function<void(const std::string& path, const std::string& dir)> make;
        std::string reason;  // after "ID nicht geladen: ID-Datei nicht … " + path
    } kinds[] = {
        {"a link to a stick that is not mounted",
         [](const std::string& path, const std::string& dir) { fs::create_symlink(dir + "/stick/ich.id", path); },
         " (Verknüpfung ohne Ziel: "},
        {"a link loop",
         [](const std::string& path, const std::string& dir) {
             fs::create_symlink(path, dir + "/schleife.id");
             fs::create_symlink(dir + "/schleife.id", path);
         },
         " (Verknüpfung im Kreis)"},
        {"a folder", [](const std::string& path, const std::string&) { fs::create_directory(path); }, ""},
        {"a pipe", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ""},
    };
    struct Mode {
        const char* name;
        std::vector<std::string> args;
    } modes[] = {
        {"replicate", {"--replicate", "a.kb"}},
        {"import", {"--import", "m.json", "neu.kb"}},
        // An address of no interface here: the server would not start even
        // with an identity, so the run ends either way.
        {"serve", {"--serve", "--listen", "203.0.113.1"}},
    };
    for (const Mode& mode : modes) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(mode.name) + ", " + kind.name);
            TempDir dir;
            WriteFileBytes(dir.file("a.kb"), "");
            WriteFileBytes(dir.file("m.json"), "{}");
            const std::string id = dir.file("default.id");
            kind.make(id, dir.path());
            struct stat before {};
            ASSERT_EQ(::lstat(id.c_str(), &before), 0);

            const std::string log = dir.file("log.txt");
            std::vector<std::string> args = {"--log", log, "--settings", dir.file("tavri.ini"), "--id", id};
            args.insert(args.end(), mode.args.begin(), mode.args.end());
            ProcessResult r = RunTavri(args, dir.path());
            EXPECT_EQ(r.exitCode, 1);
            const std::string text = ReadFileBytes(log);
            EXPECT_THAT(text, Not(HasSubstr("ID angelegt")));
            const bool unreadable = !kind.reason.empty();
            EXPECT_THAT(text, HasSubstr(std::string("INFO: ID nicht geladen: ID-Datei nicht ") +
                                        (unreadable ? "lesbar: " : "gefunden: ") + id + kind.reason));
            struct stat after {};
            ASSERT_EQ(::lstat(id.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
            EXPECT_FALSE(fs::exists(dir.file("stick")));
        }
    }
}

}  // namespace
