// Random sequences of rich-text edits, formatting and clipboard operations at
// random, also stale and out-of-range, positions, read from the input: the
// model's invariants hold after every step, every returned position is its
// own clamp, and every undo and redo gives back the state recorded for it.
#include "fuzz/fuzz_support.h"
#include "tests/richtext/richtext_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string err = RtRunProperties(data, size);
    FuzzRequire(err.empty(), err);
    return 0;
}
