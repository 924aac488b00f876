// Replication that is killed at any moment leaves both files sound after each
// kill, and run again still ends with both files holding the same records,
// every signature intact.
#include "tests/replication/replication_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/support/kill_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// Each file after a kill: sound, and every record it had logged before is
// still logged (replication only adds).
void ExpectSoundAfterKill(const std::string& path, const Identity& id, std::set<std::string>& logged) {
    auto kb = OpenKb(path, id);
    ASSERT_TRUE(kb);
    const std::vector<std::string> problems = KbConsistencyProblems(*kb);
    EXPECT_TRUE(problems.empty()) << path << ": " << testing::PrintToString(problems);
    const std::set<std::string> now = LoggedRecords(*kb);
    EXPECT_TRUE(std::includes(now.begin(), now.end(), logged.begin(), logged.end())) << path;
    logged = now;
}

TEST(KilledReplication, EndsConsistentWhenRunAgain) {
    TempDir dir;
    Identity alice = TestIdentity("Alice"), bob = TestIdentity("Bob");
    std::string err;
    ASSERT_TRUE(alice.save(dir.file("alice.id"), err)) << err;
    {
        auto a = NewKb(dir.file("a.kb"), alice, "Projekte");
        auto b = NewKb(dir.file("b.kb"), bob, "", a->databaseUuid);
        // large bodies make many passes (the byte budget) out of few documents
        std::string text(20000, 'x');
        for (int i = 0; i < 60; ++i) AddDocument(*a, "A" + std::to_string(i), text);
        for (int i = 0; i < 20; ++i) AddDocument(*b, "B" + std::to_string(i), text);
    }
    auto args = [](const std::string& a, const std::string& b) {
        return std::vector<std::string>{"--replicate", a, b, "--settings", "tavri.ini", "--id", "alice.id"};
    };

    // How long a whole run takes here, on copies of the two files.
    fs::copy_file(dir.file("a.kb"), dir.file("a2.kb"));
    fs::copy_file(dir.file("b.kb"), dir.file("b2.kb"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTavri(args("a2.kb", "b2.kb"), dir.path()).exitCode, 0);
    int wholeRun = static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start).count());

    // Kill points spread over that time; later runs start where earlier ones died.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, wholeRun);
    std::set<std::string> loggedA, loggedB;
    const int rounds = KillRounds(12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill round " + std::to_string(round));
        KillAfter(SpawnTavri(args("a.kb", "b.kb"), dir.path()), delay(random));
        ExpectSoundAfterKill(dir.file("a.kb"), alice, loggedA);
        ExpectSoundAfterKill(dir.file("b.kb"), bob, loggedB);
        if (::testing::Test::HasFailure()) return;
    }
    ProcessResult last = RunTavri(args("a.kb", "b.kb"), dir.path());
    ASSERT_EQ(last.exitCode, 0) << last.err;
    ProcessResult settled = RunTavri(args("a.kb", "b.kb"), dir.path());
    ASSERT_EQ(settled.exitCode, 0) << settled.err;
    EXPECT_NE(settled.err.find("0 empfangen, 0 gesendet"), std::string::npos) << settled.err;

    auto a = OpenKb(dir.file("a.kb"), alice);
    auto b = OpenKb(dir.file("b.kb"), bob);
    EXPECT_EQ(LoggedRecords(*a), LoggedRecords(*b));
    EXPECT_EQ(a->documents(KnowledgeBase::View::All).size(), 80u);
    EXPECT_EQ(b->documents(KnowledgeBase::View::All).size(), 80u);
    EXPECT_TRUE(BadSignatures(*a).empty());
    EXPECT_TRUE(BadSignatures(*b).empty());
}

}  // namespace
