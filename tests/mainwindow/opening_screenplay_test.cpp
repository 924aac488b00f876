// The program with a settings file and an identity file of its own, played by
// screenplays: new knowledge bases and the Open dialog, a file taken over
// from outside the folder, and a protected identity at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "replication/replication_log.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

// Builds the path of a screenplay in the source tree, so the tests read the checked-in file and
// need no copy in their temporary folder.
std::string Play(const std::string& name) {
    return std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/" + name;
}

class OpeningScreenplayTest : public ::testing::Test {
protected:
    // Only the settings file and the tmp folder exist before a run. The identity file is left out
    // on purpose: a test that needs one writes it itself, otherwise the program creates it. The
    // folder kbs is written as a relative path and is expected to resolve beside the settings
    // file, which is where the member kbs points.
    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/tmp");
        WriteFile(settings, "[KnowledgeBase]\nFolder=kbs\n");
    }
    // Runs the program to its end with the fixture's settings and identity paths. The entries of
    // more go last, behind the value of --id, so a plain path there arrives as a file to open.
    ProcessResult play(const std::string& screenplay, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--testmode", "--demo", Play(screenplay), "--settings", settings, "--id", id};
        args.insert(args.end(), more.begin(), more.end());
        return RunTavri(args, dir.path(), {"TMPDIR=" + dir.path() + "/tmp"});
    }

    // Must stay the first member: the three paths below are initialised from it in declaration
    // order.
    TempDir dir;
    std::string settings = dir.path() + "/tavri.ini";
    std::string id = dir.path() + "/ich.id";
    std::string kbs = dir.path() + "/kbs";
};

TEST_F(OpeningScreenplayTest, NewKnowledgeBasesAndTheOpenDialog) {
    ProcessResult r = play("opening_new_and_open.demo");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Testmodus: bestanden"));
    Identity made;
    std::string reason;
    // The run had no identity file to start with, so loading one here proves that the program
    // wrote it, and gives the name and fingerprint the log lines must show.
    ASSERT_TRUE(Identity::load(id, made, reason)) << reason;
    EXPECT_THAT(r.err, HasSubstr("ID angelegt: " + id));
    EXPECT_THAT(r.err, HasSubstr("ID: " + made.name + " (" + made.identity + ", " +
                                 Identity::fingerprint(made.public_key) + "), ohne Passwort"));
    EXPECT_THAT(r.err, HasSubstr("Datenbank angelegt: " + kbs + "/Wissen.kb"));
    // Wissen.kb is already taken by then, so the second one gets a number in its file name.
    EXPECT_THAT(r.err, HasSubstr("Datenbank angelegt: " + kbs + "/Wissen 2.kb"));
    EXPECT_THAT(r.err, HasSubstr("Datenbank geöffnet: " + kbs + "/Wissen.kb"));
    // The last file is stored relative to the settings file's folder, not as the absolute path the
    // log shows.
    EXPECT_THAT(ReadFile(settings), HasSubstr("Last=kbs/Wissen.kb"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Schrift fehlt")));
}

TEST_F(OpeningScreenplayTest, AFileFromOutsideIsTakenOverAsACopy) {
    std::string outside = dir.path() + "/draussen/Fremd.kb";
    std::filesystem::create_directories(dir.path() + "/draussen");
    Identity other;
    std::string reason;
    ASSERT_TRUE(Identity::create("Andere", other, reason));
    OpeningWindow::makeKb(outside, "Fremd", other);
    // Kept to compare byte for byte after the run: taking a file over must leave the source
    // unchanged.
    std::string before = ReadFile(outside);

    ProcessResult r = play("opening_adopt.demo", {outside});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Außerhalb des Tavri-Verzeichnisses: " + outside));
    EXPECT_THAT(r.err, HasSubstr("Übernommen: " + outside + " → " + kbs + "/Fremd.kb"));
    EXPECT_TRUE(std::filesystem::exists(kbs + "/Fremd.kb"));
    EXPECT_EQ(ReadFile(outside), before);
    EXPECT_THAT(ReadFile(ReplicationLog::pathFor(settings)), HasSubstr("Übernommen: Fremd (" + outside + ")"));
}

TEST_F(OpeningScreenplayTest, AProtectedIdentityIsAskedForAtStart) {
    struct Case {
        const char* screenplay;
        // Texts that must appear in the output in addition to the checks both cases share in the
        // loop.
        std::vector<const char*> lines;
    } cases[] = {
        {"identity_locked.demo",
         {"ID nicht entsperrt: ", "ID bleibt gesperrt: Datenbanken nur lesbar",
          "Datenbank nicht angelegt: Ohne entsperrte ID kann keine Datenbank angelegt werden"}},
        {"identity_unlock.demo", {"ID entsperrt: Rike"}},
    };
    Identity locked = ProtectedIdentity("Rike", "richtig");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenplay);
        std::string reason;
        // Each case starts from the same state: identity, folder and settings are written anew, so
        // nothing the first run saved reaches the second.
        ASSERT_TRUE(locked.save(id, reason)) << reason;
        std::filesystem::remove_all(kbs);
        std::filesystem::create_directories(kbs);
        OpeningWindow::makeKb(kbs + "/eins.kb", "Eins", locked);
        WriteFile(settings, "[KnowledgeBase]\nFolder=kbs\nLast=kbs/eins.kb\n");
        ProcessResult r = play(c.screenplay);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("), mit Passwort, gesperrt"));
        EXPECT_THAT(r.err, HasSubstr("ID gesperrt: frage nach dem Passwort"));
        // Expected in both cases: a locked identity does not keep the last knowledge base from
        // opening.
        EXPECT_THAT(r.err, HasSubstr("Datenbank geöffnet: " + kbs + "/eins.kb"));
        for (const char* line : c.lines) EXPECT_THAT(r.err, HasSubstr(line));
        // Counts the folder's entries. Only eins.kb may be there, so the creation refused in the
        // locked case must leave no file behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kbs), {}), 1);
    }
}

TEST_F(OpeningScreenplayTest, WithoutSettingsTheIdentityLivesInMemory) {
    // Calls RunTavri directly because play() would always pass --settings and --id.
    ProcessResult r = RunTavri({"--testmode", "--demo", Play("identity_in_memory.demo")}, dir.path(),
                               {"TMPDIR=" + dir.path() + "/tmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ID nur im Speicher (Drehbuch)"));
}

// The guided tour of --testmode; its first journey makes a knowledge base.
TEST_F(OpeningScreenplayTest, TheTourPlaysToItsEnd) {
    // No --demo here, so the program plays its built-in tour instead of a screenplay file.
    ProcessResult r = RunTavri({"--testmode"}, dir.path(), {"TMPDIR=" + dir.path() + "/tmp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Datenbank angelegt: "));
    EXPECT_THAT(r.err, HasSubstr("Testmodus: bestanden"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Schrift fehlt")));
}

}  // namespace
