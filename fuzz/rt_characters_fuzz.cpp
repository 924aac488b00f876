// Cluster and word stepping over any bytes: in bounds, moving unless at an
// end, and on valid UTF-8 the same boundaries forward and backward.
#include "fuzz/fuzz_support.h"
#include "tests/richtext/richtext_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // every offset is checked: keep inputs short
    const std::string err = RtCheckStepping(FuzzText(data, size));
    FuzzRequire(err.empty(), err);
    return 0;
}
