// Images on the X11 CLIPBOARD selection, which SDL's clipboard (text only)
// does not cover: reading what another program copied, and offering an image
// of our own. Images travel as PNG ("image/png"). Without libX11 or an X
// display the operations quietly report that there is no image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Surface;

// Width and height from the header of a PNG, JPEG, GIF or BMP image; false
// for anything else or a header cut short. Only images whose size can be read
// this way are decoded, so a pixel bound holds before any memory is asked for.
bool GuiImageHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// The image as PNG bytes; false when it cannot be encoded (SDL_GetError says why).
bool GuiEncodePng(SDL_Surface* surface, std::vector<unsigned char>& png);

class GuiClipboard {
public:
    // True when the current CLIPBOARD owner lists "image/png" among its
    // targets. Blocks for at most 1.5 s.
    static bool hasImage();

    // The clipboard image as SDL_PIXELFORMAT_ABGR8888, owned by the caller
    // (SDL_FreeSurface), or null. Blocks for at most 1.5 s plus 3 s per
    // chunk of a transfer in pieces. Transfers beyond 160 MiB and images
    // beyond 40 million pixels are refused before they are decoded.
    static SDL_Surface* getImage();

    // Makes this process the CLIPBOARD owner offering `surface` as PNG,
    // served by a thread of its own until another client takes the clipboard,
    // the next setImage, or exit. True once the ownership is established.
    static bool setImage(SDL_Surface* surface);
};
