// How the window benchmarks report what they timed: the median and the 95th
// percentile of each series, and a count of the SQL statements a step runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

// "<name>_median_ms" and "<name>_p95_ms" of the times (sorted in place).
inline void ReportMs(benchmark::State& state, const char* name, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(name) + "_p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// A statement trace callback (SQLITE_TRACE_STMT) counting into an int.
inline int CountStatement(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}
