// CoreMutex: the owner of one plain (not recursive) POSIX mutex, for the few
// process-wide lists of the core and the store.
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
    CoreMutex& m_;
};
