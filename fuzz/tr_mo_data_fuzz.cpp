// Message catalogs from any bytes: the reader never reads outside the buffer
// and never stores an empty translation or a NUL byte; registering gives the
// same verdict as reading, and lookups then answer with what was read.
//
// Every input is read; only the first few accepted ones are also registered:
// the registry keeps every catalog for the life of the process, and each
// allocation that outlives an input makes libFuzzer scan the heap for leaks.
#include "fuzz/fuzz_support.h"
#include "gui/translation.h"
#include "gui/translation_internal.h"

#include <string>

namespace {

int gRegistered = 0;
constexpr int kMaxRegistered = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<GuiMoCatalog> catalog = GuiParseMoCatalog(size ? data : nullptr, size);
    if (catalog) {
        FuzzRequire(size >= 20, "a catalog shorter than its header was accepted");
        for (const auto& [id, translation] : *catalog) {
            FuzzRequire(!translation.empty(), "an empty translation was stored");
            FuzzRequire(id.find('\0') == std::string::npos && translation.find('\0') == std::string::npos,
                        "a stored text holds a NUL byte");
            FuzzRequire(id.size() <= size && translation.size() <= size, "a stored text is longer than the input");
        }
    }
    if (gRegistered >= kMaxRegistered) return 0;
    qnTrReset();
    qnTrSetLanguage("de_AT");
    const bool accepted = qnTrAddMoData("fuzz", "de", size ? data : nullptr, size);
    FuzzRequire(accepted == (catalog != nullptr), "registering and reading disagree");
    if (!accepted) return 0;
    ++gRegistered;
    int checked = 0;
    for (const auto& [id, translation] : *catalog) {
        if (id.empty()) continue;
        const char* found = qnTrD("fuzz", id.c_str());
        FuzzRequire(found != id.c_str() && translation == found, "a registered translation is not found");
        if (++checked == 16) break;
    }
    const char* missing = "\x01 not an id of any catalog";
    FuzzRequire(catalog->count(missing) || qnTrD("fuzz", missing) == missing,
                "an unknown id does not come back as itself");
    return 0;
}
