// Work over a long range split into consecutive parts done by a few threads
// side by side: building many rows is mostly allocating and first touching
// their texts, which threads do in parallel.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(from, to) over consecutive parts of [0, count): a short range in
// the calling thread alone, a long one in at most four threads, the calling
// thread taking the first part. Returns when every part is done.
void InParts(size_t count, const std::function<void(size_t, size_t)>& work);

// Below this many items a range is done in one part: a thread costs about
// as much as building a few rows.
constexpr size_t kInPartsItemsPerThread = 1000;
