// Uuid::parse on any text. An accepted text prints back as itself in lower
// case and the printed form reads to the same bytes; a refused text leaves
// the output as it was.
#include "core/uuid.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    Uuid out;
    std::memset(out.bytes, 0xA5, sizeof out.bytes);
    const Uuid before = out;
    if (!Uuid::parse(text, out)) {
        FuzzRequire(out == before, "a refused text changed the output");
        return 0;
    }
    const std::string printed = out.toString();
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    FuzzRequire(printed == lowered, "printed form differs from the accepted text: " + printed);
    Uuid again{};
    FuzzRequire(Uuid::parse(printed, again) && again == out, "printed form does not read back");
    FuzzRequire(out.isNil() == (printed == "00000000-0000-0000-0000-000000000000"), "isNil disagrees with the text");
    return 0;
}
