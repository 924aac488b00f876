// The text helpers every layer shares: lowering as SQLite's lower() does.
#include "core/text.h"

#include <gtest/gtest.h>

namespace {

// Folder names and "$Ref" values are compared as SQLite compares them, so
// only ASCII letters change: a byte of UTF-8 text never does, in any locale.
TEST(LowerAscii, LowersAsciiLettersOnly) {
    const struct {
        std::string text, lowered;
    } cases[] = {
        {"", ""},
        {"Projekte 2024", "projekte 2024"},
        {"C5A2B1F0-0000-4000-8000-00000000000A", "c5a2b1f0-0000-4000-8000-00000000000a"},
        {"ÄRGER über Öl", "Ärger über Öl"},
        {"[@Z`{", "[@z`{"},
        {std::string("\xC0\xDF\xFF", 3), std::string("\xC0\xDF\xFF", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(LowerAscii(c.text), c.lowered) << c.text;
}

}  // namespace
