// GuiImageHeaderSize on any bytes: the clipboard's and every image blob a
// replica sends go through it before a decoder sees them. A header it reads
// names one of the five formats with both sides at least 1, and it is read
// from the bytes it needs alone: more bytes after them change nothing, so
// the size checked is the one the decoder will find.
#include "fuzz/fuzz_support.h"
#include "gui/image_header.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GuiImageHeader header;
    if (!GuiImageHeaderSize(data, size, header)) {
        FuzzRequire(header.format == GuiImageFormat::None && header.width == 0 && header.height == 0,
                    "a refused header left a size behind");
        return 0;
    }
    FuzzRequire(header.format != GuiImageFormat::None, "a size without a format");
    FuzzRequire(header.width >= 1 && header.height >= 1, "a side of 0 pixels");
    std::vector<unsigned char> longer(data, data + size);
    longer.insert(longer.end(), {0xFF, 0xD8, 0x2C, 0x21, '<', '>', '"', 0, 0xFF, 0xC0, 0, 17, 8, 0xFF, 0xFF, 0xFF});
    GuiImageHeader again;
    FuzzRequire(GuiImageHeaderSize(longer.data(), longer.size(), again), "more bytes unmade the header");
    FuzzRequire(again.format == header.format && again.width == header.width && again.height == header.height,
                "more bytes changed the header");
    return 0;
}
