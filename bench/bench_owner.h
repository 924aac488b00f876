// The identity a benchmark signs with. A knowledge base kept between runs
// (its path in the environment variable named) keeps its identity beside it
// as "<path>.id", so that a later run can write into it again.
#pragma once

#include <cstdlib>
#include <string>

#include "core/identity.h"

inline Identity BenchOwner(const char* keptKbVariable) {
    Identity made;
    std::string err;
    const char* kept = std::getenv(keptKbVariable);
    bool created = false;
    if (!(kept && *kept && Identity::loadOrCreate(std::string(kept) + ".id", "Bench", made, created, err)))
        Identity::create("Bench", made, err);
    return made;
}
