// Any text as KBD JSON through the rich-text conversion: as single blocks
// (KbdBlockFromJson, RtFromKbd, RtToKbd, KbdWrite) and, when the reader
// accepts it, as a whole document whose body must come back readable and
// stable after a second trip; RtObjectMedia on the raw text. Nothing throws.
#include "fuzz/fuzz_support.h"
#include "tests/richtext/richtext_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string err = RtCheckKbdText(FuzzText(data, size));
    FuzzRequire(err.empty(), err);
    return 0;
}
