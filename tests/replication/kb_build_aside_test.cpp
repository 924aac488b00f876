// New knowledge bases built aside: complete under their name or not there at
// all, leftovers of dead runs cleared by the next one, and a run killed at any
// moment leaving either no new file or a whole one that opens.
#include "replication/kb_build_aside.h"

#include "replication/kb_directory.h"
#include "tests/replication/replication_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/core/tmpdir_support.h"
#include "tests/support/kill_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// The entries of a folder, by name.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KbCreateAside, MakesAWholeFileAndClearsWhatDeadRunsLeft) {
    TempDir dir;
    Identity id = TestIdentity("Anna");
    // One dead run's folder with its half-made file, one of a run still going.
    fs::create_directory(dir.file(".tavri-create-tot"));
    WriteFileBytes(dir.file(".tavri-create-tot/Wissen.kb"), "halb");
    fs::create_directory(dir.file(".tavri-create-lebt"));
    const int running = open(dir.file(".tavri-create-lebt").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);

    std::string err;
    std::unique_ptr<KnowledgeBase> kb = KbCreateAside(dir.file("Wissen.kb"), "Wissen", id, false, err);
    ASSERT_TRUE(kb) << err;
    EXPECT_EQ(kb->name, "Wissen");
    EXPECT_EQ(kb->path, dir.file("Wissen.kb"));
    kb.reset();
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{".tavri-create-lebt", "Wissen.kb"}));
    EXPECT_EQ(fs::status(dir.file("Wissen.kb")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Refusals leave nothing behind: a name taken, an identity that cannot sign.
    Identity locked;
    struct Case {
        std::string path;
        const Identity& identity;
        std::string reason;
    } refused[] = {
        {dir.file("Wissen.kb"), id, "Datei gibt es schon: " + dir.file("Wissen.kb")},
        {dir.file("Neu.kb"), locked, "Ohne entsperrte ID kann keine Datenbank angelegt werden"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(KbCreateAside(c.path, "Neu", c.identity, false, err));
        EXPECT_EQ(err, c.reason);
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{".tavri-create-lebt", "Wissen.kb"}));
    }
    close(running);
}

// Killed at random moments while it makes "Wissen": afterwards the folder
// lists no new knowledge base or a whole one that opens, and the next
// creation takes the name that is free, clearing what the killed run left.
TEST(KbCreateAside, KilledAnywhereLeavesNothingOrAWholeFile) {
    TempDir dir;
    TempDirHere childTemp(dir.path());  // what a killed child leaves goes with the folder
    Identity id = TestIdentity("Anna");
    auto create = [&](const std::string& folder) {
        return ForkWork([&] {
            std::string err;
            return KbCreateAside(NetReplicaPath(folder, "Wissen"), "Wissen", id, false, err) ? 0 : 1;
        });
    };
    int code = -1;
    fs::create_directory(dir.file("probe"));
    const int wholeRun = TimedRun([&] { return create(dir.file("probe")); }, code);
    ASSERT_EQ(code, 0);

    std::mt19937 random(4711);
    std::uniform_int_distribution<int> delay(0, wholeRun);
    const int rounds = KillRounds(40);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill round " + std::to_string(round));
        const std::string folder = dir.file("runde" + std::to_string(round));
        fs::create_directory(folder);
        KillAfter(create(folder), delay(random));

        const KbDirectoryList listed = KbListDirectory(folder);
        EXPECT_TRUE(listed.messages.empty()) << testing::PrintToString(listed.messages);
        ASSERT_LE(listed.all.size(), 1u);
        if (!listed.all.empty()) {
            EXPECT_EQ(listed.all[0].path, folder + "/Wissen.kb");
            auto kb = OpenKb(listed.all[0].path, id);
            ASSERT_TRUE(kb);
            EXPECT_EQ(kb->name, "Wissen");
            EXPECT_TRUE(KbConsistencyProblems(*kb).empty());
        }
        std::string err;
        auto next = KbCreateAside(NetReplicaPath(folder, "Wissen"), "Wissen", id, false, err);
        ASSERT_TRUE(next) << err;
        EXPECT_EQ(next->path, folder + (listed.all.empty() ? "/Wissen.kb" : "/Wissen 2.kb"));
        next.reset();
        for (const std::string& name : Entries(folder))
            EXPECT_EQ(name.rfind(".tavri-create-", 0), std::string::npos) << name;
        fs::remove_all(folder);
    }
}

}  // namespace
