// The one lock vocabulary of the program: CoreMutex, the owner of one plain
// (not recursive) POSIX mutex; CoreLock, its scoped holder; and
// CoreCondition, to wait under such a lock until another thread signals.
#pragma once

#include <pthread.h>

class CoreMutex {
public:
    CoreMutex() { pthread_mutex_init(&m_, nullptr); }
    ~CoreMutex() { pthread_mutex_destroy(&m_); }
    CoreMutex(const CoreMutex&) = delete;
    CoreMutex& operator=(const CoreMutex&) = delete;
    void lock() { pthread_mutex_lock(&m_); }
    void unlock() { pthread_mutex_unlock(&m_); }

private:
    friend class CoreCondition;
    pthread_mutex_t m_;
};

// Scoped lock; usable with std::lock_guard too, this spells the intent.
class CoreLock {
public:
    explicit CoreLock(CoreMutex& m) : m_(m) { m_.lock(); }
    ~CoreLock() { m_.unlock(); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;

private:
    friend class CoreCondition;
    CoreMutex& m_;
};

// A condition variable on the monotonic clock, so that a change of the
// wall clock neither stretches nor cuts a wait.
class CoreCondition {
public:
    CoreCondition();
    ~CoreCondition() { pthread_cond_destroy(&c_); }
    CoreCondition(const CoreCondition&) = delete;
    CoreCondition& operator=(const CoreCondition&) = delete;

    // Releases the lock's mutex until signalled or ms have passed, then holds
    // it again. It may also return early: callers test their condition.
    void waitFor(CoreLock& lock, int ms);
    // The same without a bound, for a thread that has nothing else to do.
    void wait(CoreLock& lock) { pthread_cond_wait(&c_, &lock.m_.m_); }
    void notifyOne() { pthread_cond_signal(&c_); }
    void notifyAll() { pthread_cond_broadcast(&c_); }

private:
    pthread_cond_t c_;
};
