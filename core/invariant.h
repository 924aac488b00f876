// Checks of what must stay true between operations (a list's rows and its
// items, a cache's parallel vectors), too costly for every user's run: always
// on in builds without NDEBUG (the sanitizer build among them), and in other
// builds once a test turns them on, so the tests of an optimised build check
// them too while benchmarks and users pay nothing. A broken invariant prints
// where and aborts.
#pragma once

// Set by test fixtures; read by TAVRI_INVARIANT.
inline bool gCoreCheckInvariants = false;
[[noreturn]] void CoreInvariantBroken(const char* condition, const char* file, int line);

#ifdef NDEBUG
#define TAVRI_CHECKING_INVARIANTS() (gCoreCheckInvariants)
#else
#define TAVRI_CHECKING_INVARIANTS() true
#endif

#define TAVRI_INVARIANT(condition)                                                                            \
    do {                                                                                                      \
        if (TAVRI_CHECKING_INVARIANTS() && !(condition)) CoreInvariantBroken(#condition, __FILE__, __LINE__); \
    } while (false)
