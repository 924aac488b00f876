// The condition variable's monotonic clock and its bounded wait.
#include "core/mutex.h"

#include <ctime>

CoreCondition::CoreCondition() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // waitFor() hands over an absolute deadline read from this same clock; the two must match.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&c_, &attributes);
    pthread_condattr_destroy(&attributes);
}

void CoreCondition::waitFor(CoreLock& lock, int ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The nanoseconds must stay below one second, or the wait fails at once. 1500 ms from 0.7 s
    // gives 1 s and 1200000000 ns, carried to 2.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&c_, &lock.m_.m_, &until);
}
