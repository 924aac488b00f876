// Threads kept for the life of the process and lent to the pools of the
// imports and the list's reads. A manifest import or a replication runs its pools batch after
// batch, a few hundred records each; starting and ending their threads every
// time cost the writer a tenth of its time, mostly in ending them: a thread's
// stack is unmapped when it ends, and that stops every core the process runs
// on.
#pragma once

#include "core/mutex.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

class KbWorkers {
public:
    // Runs `job` on `count` threads at once, each calling it once: idle kept
    // threads first, new ones (kept afterwards) for the rest. A thread that
    // cannot be started is left out: the pools' jobs are written so that
    // fewer threads only leave more to the caller. A job must not throw.
    KbWorkers(size_t count, std::function<void()> job);
    // Waits until every thread has returned from the job.
    ~KbWorkers();
    KbWorkers(const KbWorkers&) = delete;
    KbWorkers& operator=(const KbWorkers&) = delete;

    // Waits until every thread has returned from the job; once is enough.
    void wait();
    // How many threads run the job.
    size_t size() const { return lent_; }

private:
    std::function<void()> job_;
    size_t lent_ = 0;
    size_t running_ = 0;  // guarded by the keeper's lock
};

// Parts 0 to count - 1 of a job, each run once: up to `threads` of them at
// once on kept threads, and those no thread took by the caller in finish().
// A part that throws is thrown again by finish(); the others still run.
class KbParts {
public:
    KbParts(size_t count, size_t threads, std::function<void(size_t)> part);
    ~KbParts() { workers_.wait(); }
    KbParts(const KbParts&) = delete;
    KbParts& operator=(const KbParts&) = delete;

    // Runs the parts no thread has taken, waits for the others and throws
    // the first failure again; once is enough.
    void finish();

private:
    void take();

    const size_t count_;
    std::function<void(size_t)> part_;
    std::atomic<size_t> next_{0};
    CoreMutex lock_;
    std::exception_ptr failed_;  // guarded by lock_
    KbWorkers workers_;          // last: the threads use the members above
};
