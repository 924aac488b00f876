// Checks of what must stay true between operations, where the notes beside
// the code state a rule: TAVRI_INVARIANT(condition) names the rule in code,
// as SQLite's assert() does. A broken invariant prints where and what on
// stderr and aborts: a fault found is a fault shown, never one worked round.
//
// Where it checks:
// - builds without NDEBUG (a debug build, the sanitizer build): always;
// - optimised builds (the release build, which users, the tests and the
//   benchmarks all run): only in a process started with TAVRI_INVARIANTS in
//   its environment, or once a test set gCoreCheckInvariants. CTest gives
//   every test that variable, and the programs a test starts inherit it, so
//   every test, screenplay and the tour run with the checks on.
//
// Why not always, nor never: some checks walk a whole table (the list's
// rows after a fill), which a user's run need not pay for, and a user's run
// ended by a check loses the unsaved work in its windows. Why not compiled
// away as assert() is: the tests run the same optimised build that users
// get, and a check they do not run would state a rule nobody holds. Off,
// a check costs one load of a flag and a branch that is never taken; the
// condition itself is not evaluated.
#pragma once

// Whether checks run (read by TAVRI_INVARIANT): set from the environment at
// start; a test may set it itself.
extern bool gCoreCheckInvariants;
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
