// The built program's start-up as a user sees it: help, log file, banner,
// versions and which mode runs.
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Runs the built program through RunTavri, each time in a fresh or test-owned temporary folder,
// and checks its exit code, standard output, standard error and log file. The expected help text
// is kept here in full, so a change to the program's usage has to be made here as well. Lines
// splits captured output, kStamp matches the time stamp of a log line, and ExpectedVersions builds
// the second start-up line. Log lines are checked by position: banner, versions, then what the
// chosen mode says.
const char* const kUsage =
    "Usage: tavri [file.kb] --log <logfile> --testmode --window-size <WxH|fullscreen>\n"
    "             --demo <screenplay> --demo-speed <factor> --settings <file.ini>\n"
    "             --id <file.id>\n"
    "       tavri --replicate <file.kb> [<other.kb>]\n"
    "       tavri --import <manifest.json> <new.kb>\n"
    "       tavri --replicate tavri://<host>[:<port>]\n"
    "       tavri --serve [--port <n>] [--listen <address>]\n"
    "       tavri --discover\n"
    "  file.kb     opens this knowledge base (else the one opened last)\n"
    "  --settings  settings file (default: tavri.ini in the current directory,\n"
    "              created there if missing; screenplays use none unless given)\n"
    "  --id        identity file (created if missing; default: default.id\n"
    "              next to the settings, screenplays: a new one in memory)\n"
    "  --replicate replicates file.kb with other.kb (or all its partners)\n"
    "              without a window: 0 = done, 1 = failed, 2 = invalid call;\n"
    "              tavri://host replicates the Tavri folder with that computer\n"
    "  --serve     offers the Tavri folder on the network ([Network] Port=,\n"
    "              default auto: 7777, if taken 7778, then 7779)\n"
    "              until Ctrl+C; only identities in [NetGrants] may connect\n"
    "  --import    creates new.kb from an import manifest (see doc/import.md),\n"
    "              signed with the identity; never overwrites\n"
    "  --discover  lists Tavri instances in the LAN that offer on the network\n"
    "              (host, computer, identity, fingerprint; UDP broadcast)\n"
    "  --testmode  plays demo/rundgang.demo (or --demo) and exits:\n"
    "              0 = played to the end, 1 = failed, 2 = invalid call\n";

// A regex fragment, joined with the rest of a line before matching; MatchesRegex must match the
// whole line, so nothing may precede the stamp.
const char* const kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

// Splits at newlines without adding an empty last line: "a\n\nb\n" gives "a", "" and "b". A last
// line without a newline is kept too, so output cut short still shows up.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What the libraries this build links report about themselves.
std::string ExpectedVersions() {
    // Asked from the libraries instead of written out, so a library upgrade needs no edit here; it
    // holds as long as the test and the program are built with the same ones.
    return std::string("SQLite ") + sqlite3_libversion() + " (" + sqlite3mc_version() + "), JSON " +
           std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." + std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
           std::to_string(NLOHMANN_JSON_VERSION_PATCH) + ", " + OpenSSL_version(OPENSSL_VERSION);
}

TEST(Program, HelpPrintsOnlyTheUsage) {
    // In each call "--help" is last or stands before another double-dash word, so it parses as a
    // flag. The second call also names a log file and a mode, and neither may leave a trace in the
    // folder.
    const std::vector<std::vector<std::string>> calls = {
        {"--help"},
        {"--log", "log.txt", "--replicate", "a.kb", "--help"},
        {"file.kb", "--help", "--serve"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        ProcessResult r = RunTavri(args, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kUsage);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no log file, nothing else";
    }
}

// The usage sends users to files of the tree (the guided tour, the import
// manual): each must be there.
TEST(Program, HelpNamesOnlyFilesThatExist) {
    // Matches a lower-case folder, a slash, a file name and an extension; in the present usage
    // that finds doc/import.md and demo/rundgang.demo, while names without a folder such as
    // tavri.ini are passed over.
    const std::regex path("[a-z]+/[A-Za-z0-9_*-]+\\.[a-z]+");
    // A named string, because the regex iterator points into the text it searches and a temporary
    // would be gone after the first step.
    const std::string usage = kUsage;
    int named = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), path); it != std::sregex_iterator(); ++it) {
        ++named;
        EXPECT_TRUE(std::filesystem::exists(std::string(TAVRI_SOURCE_DIR) + "/" + it->str())) << it->str();
    }
    // Without this count the test would pass unnoticed if the pattern stopped matching.
    EXPECT_GT(named, 0) << "the usage names files";
}

TEST(Program, HelpWithAWordAfterItIsNoHelp) {
    TempDir dir;
    // "--help" takes "me" as its value and becomes an option, so start-up goes on and prints its
    // banner; with no "--log" that goes to standard error.
    ProcessResult r = RunTavri({"--help", "me", "--import"}, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Build 20261211162347"));
}

TEST(Program, LogFileIsEmptiedAndStartsWithBannerAndVersions) {
    TempDir dir;
    std::string log = dir.file("lauf.log");
    WriteFileBytes(log, "alter Inhalt, der verschwinden muss\n");
    ProcessResult r = RunTavri({"--log", log, "--import"}, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(ReadFileBytes(log));
    // An assertion, not an expectation, since the indexing below would read past the end of a
    // shorter list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines[0], MatchesRegex(std::string(kStamp) + " INFO: Tavri 0\\.0\\.1, Build 20261211162347"));
    EXPECT_THAT(lines[1], MatchesRegex(std::string(kStamp) + " INFO: .*"));
    // Skips the seven characters of " INFO: " and compares as plain text, because the dots and
    // parentheses in the versions would have a meaning in a regex.
    EXPECT_EQ(lines[1].substr(lines[1].find(" INFO: ") + 7), ExpectedVersions());
    EXPECT_THAT(ReadFileBytes(log), testing::Not(HasSubstr("alter Inhalt")));
}

TEST(Program, WithoutUsableLogFileMessagesStayOnStandardError) {
    TempDir dir;
    const std::vector<std::vector<std::string>> calls = {
        {"--import", "--log"},                              // the last word is a flag
        {"--log", dir.file("fehlt/lauf.log"), "--import"},  // cannot be created
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args[1]);
        ProcessResult r = RunTavri(args, dir.path());
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_GE(lines.size(), 2u);
        // On standard error the lines carry no time stamp, so they can be compared whole.
        EXPECT_EQ(lines[0], "INFO: Tavri 0.0.1, Build 20261211162347");
        EXPECT_EQ(lines[1], "INFO: " + ExpectedVersions());
    }
    // A missing parent folder is not created for the log file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("fehlt")));
}

// Each mode of this build that is not there yet announces it, and a mode that
// is there refuses the missing file it is given; the line shows which mode
// start-up chose. Serving and discovering bind or broadcast on every
// interface, so their tests run in network namespaces of their own.
TEST(Program, RunsTheChosenMode) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
        int exitCode = 1;
    };
    // These are regex fragments: ".*" covers the folder that the program puts before the file
    // name, which differs from run to run.
    const char* replicate = "Datenbank nicht gefunden: \".*/a.kb\"";
    const char* import = "Manifest nicht gefunden: \".*/m.json\"";
    const char* window = "Unbekanntes Argument \"b.kb\"";
    // Replicating wins over serving and importing over discovering, even though the losing flag
    // comes first. Without a mode, "a.kb" is taken and the second argument is refused. Each case
    // expects exit code 2 instead of the default 1.
    const std::vector<Case> cases = {
        {{"--serve", "--replicate", "a.kb"}, replicate, 2},
        {{"--discover", "--import", "m.json", "new.kb"}, import, 2},
        {{"a.kb", "b.kb"}, window, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        std::string log = dir.file("log.txt");
        std::vector<std::string> args = {"--log", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = RunTavri(args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::vector<std::string> lines = Lines(ReadFileBytes(log));
        // Exactly three lines: after banner and versions the chosen mode gives its one reason, and
        // a second mode starting as well would add more.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_THAT(lines[2], MatchesRegex(std::string(kStamp) + " INFO: " + c.line));
    }
}

}  // namespace
