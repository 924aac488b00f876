// What a broken invariant does: it names itself on stderr and ends the run;
// and whether the checks run, from the environment.
#include "core/invariant.h"

#include <cstdio>
#include <cstdlib>

bool gCoreCheckInvariants = std::getenv("TAVRI_INVARIANTS") != nullptr;

void CoreInvariantBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
