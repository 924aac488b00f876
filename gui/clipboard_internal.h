// What the clipboard tests and benchmark look at beneath GuiClipboard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/clipboard.h"

// An 8K screenshot (7680 x 4320, 33.2 million pixels) stored as uncompressed
// RGBA PNG is about 133 MB; the bound lets it through with room to spare.
inline constexpr std::size_t kGuiClipboardMaxTransferBytes = std::size_t{160} << 20;

// How often clipboard reads have waited (at most 2 ms each) between checks
// for the owner's answer since the process started, and for how long.
struct GuiClipboardWaits {
    std::uint64_t count = 0;
    std::uint64_t micros = 0;
};
GuiClipboardWaits GuiClipboardWaitTotals();
