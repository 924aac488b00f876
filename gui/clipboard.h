// The X11 CLIPBOARD selection beyond what SDL's clipboard covers: images
// another program copied, an image of our own on offer, and text of any size
// (SDL takes no text that arrives in INCR pieces, as large texts do). Images
// travel as PNG ("image/png"). Without libX11 or an X display the image
// operations quietly report that there is no image, and text is SDL's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SDL_Surface;

// A document holds at most 16 MiB of text, so a larger text could never be
// saved: it is not taken from the clipboard.
inline constexpr std::size_t kGuiClipboardMaxTextBytes = std::size_t{16} << 20;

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

    enum class TextRead {
        Text,          // `text` is the clipboard's text, empty when it offers none
        TooLarge,      // more than kGuiClipboardMaxTextBytes
        NotDelivered,  // the owner did not answer, or stopped halfway
    };
    // The clipboard's text (UTF8_STRING), whole or in INCR pieces; the text
    // of this program's own windows too, which answer while it waits. GUI
    // thread only; blocks as getImage does.
    static TextRead getText(std::string& text);

    // Makes this process the CLIPBOARD owner offering `surface` as PNG,
    // served by a thread of its own until another client takes the clipboard,
    // the next setImage, or exit. True once the ownership is established.
    static bool setImage(SDL_Surface* surface);
};
