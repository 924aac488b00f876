// Replication that is killed at any moment and run again still ends with both
// files holding the same records, every signature intact.
#include "tests/replication/replication_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        std::string bin = getenv("TAVRI_BINARY");
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

TEST(KilledReplication, EndsConsistentWhenRunAgain) {
    REQUIRE_RECORD_IMPORT();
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
    for (int round = 0; round < 12; ++round) {
        pid_t pid = Spawn(args("a.kb", "b.kb"), dir.path());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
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
