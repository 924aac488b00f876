// Images on the X11 CLIPBOARD selection, which SDL's clipboard (text only)
// does not cover: reading what another program copied, and offering an image
// of our own. Images travel as PNG ("image/png"). Without libX11 or an X
// display the operations quietly report that there is no image.
#pragma once

#include <vector>

struct SDL_Surface;

// The image as PNG bytes; false when it cannot be encoded (SDL_GetError says why).
bool GuiEncodePng(SDL_Surface* surface, std::vector<unsigned char>& png);

class GuiClipboard {
public:
    // True when the current CLIPBOARD owner lists "image/png" among its
    // targets. Blocks for at most 1.5 s.
    static bool hasImage();

    // The clipboard image as SDL_PIXELFORMAT_ABGR8888, owned by the caller
    // (SDL_FreeSurface), or null. Blocks for at most 1.5 s plus 3 s per
    // chunk of a transfer in pieces. Transfers beyond 160 MiB are refused,
    // and the bytes are decoded only as GuiDecodeImage does (image_decode.h).
    static SDL_Surface* getImage();

    // Makes this process the CLIPBOARD owner offering `surface` as PNG,
    // served by a thread of its own until another client takes the clipboard,
    // the next setImage, or exit. True once the ownership is established.
    static bool setImage(SDL_Surface* surface);
};
