// The format and pixel size of a picture read from its first bytes, before
// anything is decoded: the formats the program draws (PNG, JPEG, GIF, BMP,
// SVG), each read the way its decoder will read it, so that the size found
// here is the size the decoder allocates. Plain C++ without SDL: the fuzz
// target feeds it whatever bytes it likes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GuiImageFormat { None, Png, Jpeg, Gif, Bmp, Svg };

struct GuiImageHeader {
    GuiImageFormat format = GuiImageFormat::None;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the header of the picture in `data`. False (and format None) for
// bytes of any other format, for a header cut short, and for a header whose
// size the decoder would not keep to: a GIF whose first frame its decoder
// would skip for a later one, an SVG that states no size. Both sides are at
// least 1 when it succeeds.
bool GuiImageHeaderSize(const unsigned char* data, std::size_t size, GuiImageHeader& header);

// The format's name for messages ("PNG", ...; "" for None).
const char* GuiImageFormatName(GuiImageFormat format);
