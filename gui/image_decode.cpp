// The bounded picture decoder: the header first, then the decoder of the
// format the header names, then the decoded size once more.
#include "gui/image_decode.h"

#include "gui/image_header.h"

#include <SDL.h>
#include <SDL_image.h>

#include "core/files.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

// Whole millions for the error texts: 40'000'000 / 1'000'000 gives 40. The type matches the %llu
// in both messages.
constexpr unsigned long long kMaxMillionPixels = kGuiMaxImagePixels / 1'000'000;

// Expects `source` to stand at the picture's first byte and `head` to hold the bytes from there
// on. The size is read from `head` alone, so `source` has not moved when the decoder takes over.
// Closing it is left to the caller.
SDL_Surface* DecodeWithHeader(SDL_RWops* source, const unsigned char* head, std::size_t headSize) {
    GuiImageHeader header;
    // The memory overload passes its whole size; the cap gives it the same header limit as a
    // stream.
    if (!GuiImageHeaderSize(head, std::min(headSize, kGuiImageHeaderBytes), header)) {
        SDL_SetError("kein Bild mit lesbarer Größe in einem der Formate PNG, JPEG, GIF, BMP, SVG");
        return nullptr;
    }
    // Widened before multiplying: in 32 bits 65536 × 65536 would wrap to 0 and pass.
    if (std::uint64_t{header.width} * header.height > kGuiMaxImagePixels) {
        SDL_SetError("%s von %u × %u Pixeln, mehr als %llu Millionen", GuiImageFormatName(header.format), header.width,
                     header.height, kMaxMillionPixels);
        return nullptr;
    }
    SDL_Surface* surface = nullptr;
    switch (header.format) {
    case GuiImageFormat::Png:
        surface = IMG_LoadPNG_RW(source);
        break;
    case GuiImageFormat::Jpeg:
        surface = IMG_LoadJPG_RW(source);
        break;
    case GuiImageFormat::Gif:
        surface = IMG_LoadGIF_RW(source);
        break;
    case GuiImageFormat::Bmp:
        surface = IMG_LoadBMP_RW(source);
        break;
    // Drawn into the stated size whatever the document says inside: its
    // decoder keeps the aspect and stays within the box.
    case GuiImageFormat::Svg:
        // The casts cannot overflow: neither side is 0 and their product is within the bound, so
        // each is at most 40 million.
        surface = IMG_LoadSizedSVG_RW(source, static_cast<int>(header.width), static_cast<int>(header.height));
        break;
    case GuiImageFormat::None:
        break;
    }
    if (!surface) return nullptr;  // the decoder's error stands
    // What was decoded counts, should a decoder read more into a header
    // than the reader above does.
    if (std::uint64_t(surface->w) * std::uint64_t(surface->h) > kGuiMaxImagePixels) {
        SDL_SetError("%s entpackt zu %d × %d Pixeln, mehr als %llu Millionen", GuiImageFormatName(header.format),
                     surface->w, surface->h, kMaxMillionPixels);
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace

SDL_Surface* GuiDecodeImage(SDL_RWops* source) {
    if (!source) return nullptr;
    const Sint64 start = SDL_RWtell(source);
    std::vector<unsigned char> head(kGuiImageHeaderBytes);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full or
    // nothing more comes. A picture shorter than the buffer is normal; `got` says how much counts.
    while (got < head.size()) {
        std::size_t n = SDL_RWread(source, head.data() + got, 1, head.size() - got);
        if (n == 0) break;
        got += n;
    }
    // Back to where the picture began, which need not be offset 0.
    if (SDL_RWseek(source, start, RW_SEEK_SET) < 0) return nullptr;
    return DecodeWithHeader(source, head.data(), got);
}

SDL_Surface* GuiDecodeImage(const void* data, std::size_t size) {
    // SDL takes the size as an int, so a larger one would be cut by the cast below.
    if (!data || size > static_cast<std::size_t>(INT_MAX)) {
        SDL_SetError("kein Bild");
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!source) return nullptr;
    SDL_Surface* surface = DecodeWithHeader(source, static_cast<const unsigned char*>(data), size);
    SDL_RWclose(source);
    return surface;
}

SDL_Surface* GuiDecodeImageFile(const std::string& path) {
    FILE* file = Utf8Fopen(path, "rb");
    if (!file) {
        SDL_SetError("nicht lesbar");
        return nullptr;
    }
    // SDL_TRUE hands `file` over: SDL_RWclose closes it too, and fclose is needed only when no
    // source was made.
    SDL_RWops* source = SDL_RWFromFP(file, SDL_TRUE);
    if (!source) {
        fclose(file);
        return nullptr;
    }
    SDL_Surface* surface = GuiDecodeImage(source);
    SDL_RWclose(source);
    return surface;
}
