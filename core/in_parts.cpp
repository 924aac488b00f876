// Work over a long range in a few threads.
#include "core/in_parts.h"

#include <algorithm>
#include <future>
#include <vector>

namespace {
constexpr size_t kMostThreads = 4;
}

void InParts(size_t count, const std::function<void(size_t, size_t)>& work) {
    // 2500 items give two parts, [0, 1250) and [1250, 2500). One part's end is computed like the
    // next one's start, so rounding neither drops nor doubles an item.
    const size_t parts =
        count < kInPartsItemsPerThread ? 1 : std::min(kMostThreads, count / kInPartsItemsPerThread);
    std::vector<std::future<void>> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.push_back(std::async(std::launch::async | std::launch::deferred, work, count * part / parts,
                                     count * (part + 1) / parts));
    work(0, count / parts);
    // A part that was deferred runs here, inside get().
    for (std::future<void>& helper : helpers) helper.get();
}
