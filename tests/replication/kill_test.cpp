// Replication that is killed at any moment leaves both files sound after each
// kill, and run again still ends with both files holding the same records,
// every signature intact.
#include "tests/replication/replication_support.h"
#include "tests/support/kb_consistency.h"
#include "tests/core/tmpdir_support.h"
#include "tests/support/kill_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Whether a journal beside the file holds what SQLite would roll back (its
// first byte is not zero). SQLite writes a journal's header last, once its
// pages are synced, and only then touches the file: one that a kill left
// before that is empty or begins with zeros, and ignored.
bool HotJournalBeside(const std::string& path) {
    std::ifstream in(path + "-journal", std::ios::binary);
    char first = 0;
    return in.get(first) && first != 0;
}

// a holds 60 large documents and `aSmall` small ones, b `bDocuments` of its
// own. With none, b is a new replica at the start of every round: a first
// pull from a file of more than one pass takes it for itself and writes
// through a rollback journal, which a kill leaves hot for the next open to
// roll back.
void KillAndRunAgain(int aSmall, int bDocuments) {
    TempDir dir;
    TempDirHere childTemp(dir.path());  // what a killed child leaves goes with the folder
    Identity alice = TestIdentity("Alice"), bob = TestIdentity("Bob");
    std::string err;
    ASSERT_TRUE(alice.save(dir.file("alice.id"), err)) << err;
    {
        auto a = NewKb(dir.file("a.kb"), alice, "Projekte");
        auto b = NewKb(dir.file("b.kb"), bob, "", a->databaseUuid);
        // large bodies make many passes (the byte budget) out of few documents
        std::string text(20000, 'x');
        for (int i = 0; i < 60; ++i) AddDocument(*a, "A" + std::to_string(i), text);
        for (int i = 0; i < aSmall; ++i) AddDocument(*a, "K" + std::to_string(i));
        for (int i = 0; i < bDocuments; ++i) AddDocument(*b, "B" + std::to_string(i), text);
    }
    auto args = [](const std::string& a, const std::string& b) {
        return std::vector<std::string>{"--replicate", a, b, "--settings", "tavri.ini", "--id", "alice.id"};
    };

    // How long a whole run takes here, on copies of the two files.
    fs::copy_file(dir.file("a.kb"), dir.file("a2.kb"));
    if (bDocuments == 0) fs::copy_file(dir.file("b.kb"), dir.file("b-neu.kb"));
    fs::copy_file(dir.file("b.kb"), dir.file("b2.kb"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTavri(args("a2.kb", "b2.kb"), dir.path()).exitCode, 0);
    int wholeRun = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());

    // Kill points spread over that time; later runs start where earlier ones died.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, wholeRun);
    std::set<std::string> loggedA, loggedB;
    const int rounds = KillRounds(12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill round " + std::to_string(round));
        if (bDocuments == 0) {
            for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(dir.file(std::string("b.kb") + side));
            fs::copy_file(dir.file("b-neu.kb"), dir.file("b.kb"), fs::copy_options::overwrite_existing);
            loggedB.clear();
        }
        KillAfter(SpawnTavri(args("a.kb", "b.kb"), dir.path()), delay(random));
        ExpectSoundAfterKill(dir.file("a.kb"), alice, loggedA);
        ExpectSoundAfterKill(dir.file("b.kb"), bob, loggedB);
        EXPECT_FALSE(HotJournalBeside(dir.file("b.kb")));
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
    EXPECT_EQ(a->documents(KnowledgeBase::View::All).size(), 60u + aSmall + bDocuments);
    EXPECT_EQ(b->documents(KnowledgeBase::View::All).size(), 60u + aSmall + bDocuments);
    EXPECT_TRUE(BadSignatures(*a).empty());
    EXPECT_TRUE(BadSignatures(*b).empty());
}

TEST(KilledReplication, EndsConsistentWhenRunAgain) { KillAndRunAgain(0, 20); }

TEST(KilledReplication, ANewReplicaEndsSoundWhenRunAgain) { KillAndRunAgain(400, 0); }

// An import stopped at any moment, by any signal that ends it, leaves
// nothing under the target's name or the complete knowledge base; the next
// import clears what a stopped one left behind.
TEST(KilledImport, LeavesNoPartialKnowledgeBase) {
    TempDir dir;
    TempDirHere childTemp(dir.path());  // what a killed child leaves goes with the folder
    Identity alice = TestIdentity("Alice");
    std::string err;
    ASSERT_TRUE(alice.save(dir.file("alice.id"), err)) << err;
    constexpr int kDocuments = 300;
    {
        std::ofstream m(dir.file("m.json"));
        m << "{\"format\": \"Tavri-Import\", \"version\": 1, \"folders\": [[\"Ablage\"]], \"documents\": [";
        const std::string text(2000, 'x');
        for (int i = 0; i < kDocuments; ++i) {
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i + 1);
            m << (i ? "," : "") << "{\"uuid\": \"" << uuid << "\", \"created_at\": \"2024-03-01T10:00:00.000Z\", "
              << "\"folders\": [[\"Ablage\"]], \"kbd\": {\"format\": \"KBD\", \"version\": 1, \"title\": \"D" << i
              << "\", \"body\": [{\"type\": \"paragraph\", \"runs\": [{\"type\": \"text\", \"text\": \"" << text
              << "\"}]}]}}";
        }
        m << "]}";
    }
    auto args = [](const std::string& target) {
        return std::vector<std::string>{"--import", "m.json", target, "--settings", "tavri.ini", "--id", "alice.id"};
    };
    auto leftovers = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".tavri-import-", 0) == 0) ++n;
        return n;
    };

    int exitCode = 0;
    const int wholeRun = TimedRun([&] { return SpawnTavri(args("ganz.kb"), dir.path()); }, exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(OpenKb(dir.file("ganz.kb"), alice)->documents(KnowledgeBase::View::All).size(),
              static_cast<size_t>(kDocuments));

    std::mt19937 random(4711);
    std::uniform_int_distribution<int> delay(0, wholeRun);
    const int signals[] = {SIGKILL, SIGTERM, SIGHUP, SIGINT};
    const int rounds = KillRounds(12);
    int complete = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill round " + std::to_string(round));
        const std::string target = "r" + std::to_string(round) + ".kb";
        pid_t pid = SpawnTavri(args(target), dir.path());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, signals[round % 4]);
        WaitFor(pid);
        if (!fs::exists(dir.file(target))) continue;
        // Whatever carries the name is whole.
        ++complete;
        auto kb = OpenKb(dir.file(target), alice);
        ASSERT_TRUE(kb);
        EXPECT_EQ(kb->documents(KnowledgeBase::View::All).size(), static_cast<size_t>(kDocuments));
        EXPECT_TRUE(KbConsistencyProblems(*kb).empty());
    }
    ProcessResult last = RunTavri(args("zuletzt.kb"), dir.path());
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(OpenKb(dir.file("zuletzt.kb"), alice)->documents(KnowledgeBase::View::All).size(),
              static_cast<size_t>(kDocuments));
    RecordProperty("complete", complete);
}

}  // namespace
