// The kept threads of the imports' pools: a job runs on as many threads at
// once as were asked for, the threads are kept for the next job, and a job
// that lends threads itself, or two lenders at the same time, never wait for
// each other, also in a child of fork; and a job in parts runs each part once
// whatever threads it got, its caller taking what no thread took.
#include "store/kb_workers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// Every thread of a job waits here until all have come: proves they run at
// once. Bounded, so that a lender that runs them one after another fails the
// test instead of hanging it.
class Meeting {
public:
    explicit Meeting(size_t count) : count_(count) {}
    bool arrive() {
        std::unique_lock<std::mutex> held(lock_);
        if (++arrived_ == count_) all_.notify_all();
        return all_.wait_for(held, std::chrono::seconds(20), [this] { return arrived_ >= count_; });
    }

private:
    std::mutex lock_;
    std::condition_variable all_;
    size_t count_;
    size_t arrived_ = 0;
};

std::set<std::thread::id> RunOnce(size_t count, std::atomic<int>& missed) {
    Meeting meeting(count);
    std::mutex lock;
    std::set<std::thread::id> ids;
    KbWorkers workers(count, [&] {
        if (!meeting.arrive()) ++missed;
        std::lock_guard<std::mutex> held(lock);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(workers.size(), count);
    workers.wait();
    return ids;
}

TEST(KbWorkersTest, RunsAtOnceAndKeepsItsThreads) {
    std::atomic<int> missed{0};
    const std::set<std::thread::id> first = RunOnce(6, missed);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_FALSE(first.count(std::this_thread::get_id()));
    // The next job gets the threads of the one before.
    const std::set<std::thread::id> second = RunOnce(6, missed);
    EXPECT_EQ(second, first);
    EXPECT_EQ(missed.load(), 0);
}

TEST(KbWorkersTest, LendersNeverWaitForEachOther) {
    std::atomic<int> missed{0};
    std::atomic<int> inner{0};
    // Each outer thread lends threads of its own while every thread lent so
    // far is busy, and two callers lend at the same time.
    auto lend = [&] {
        Meeting outer(3);
        KbWorkers workers(3, [&] {
            if (!outer.arrive()) ++missed;
            Meeting meeting(2);
            KbWorkers nested(2, [&] {
                if (!meeting.arrive()) ++missed;
                ++inner;
            });
        });
    };
    std::thread other(lend);
    lend();
    other.join();
    EXPECT_EQ(inner.load(), 2 * 3 * 2);
    EXPECT_EQ(missed.load(), 0);
}

TEST(KbWorkersTest, AChildOfForkLendsThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a process with threads";
#endif
    std::atomic<int> missed{0};
    RunOnce(3, missed);  // threads kept in this process
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> inChild{0};
        const std::set<std::thread::id> ids = RunOnce(3, inChild);
        _exit(ids.size() == 3 && inChild.load() == 0 ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; waited < 400 && waitpid(child, &status, WNOHANG) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!WIFEXITED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child hangs";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(missed.load(), 0);
}

TEST(KbWorkersTest, NoThreadsAskedRunsNothing) {
    std::atomic<int> runs{0};
    KbWorkers workers(0, [&] { ++runs; });
    EXPECT_EQ(workers.size(), 0u);
    workers.wait();
    EXPECT_EQ(runs.load(), 0);
}

TEST(KbPartsTest, EachPartRunsOnceAndAFailureReachesTheCaller) {
    for (const size_t threads : {0u, 1u, 3u, 20u}) {
        SCOPED_TRACE(threads);
        constexpr size_t kParts = 8;
        std::atomic<int> runs[kParts] = {};
        KbParts parts(kParts, threads, [&](size_t part) {
            ++runs[part];
            if (part == 5) throw std::runtime_error("Teil 5");
        });
        try {
            parts.finish();
            ADD_FAILURE() << "the failure of part 5 was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Teil 5");
        }
        for (size_t part = 0; part < kParts; ++part) EXPECT_EQ(runs[part].load(), 1) << part;
    }
}

}  // namespace
