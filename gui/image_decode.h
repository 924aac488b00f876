// The one way pictures are decoded: files inserted into a text, clipboard
// images and the image blobs an editor draws, replicated ones included.
// Only the formats the editors draw are decoded (PNG, JPEG, GIF, BMP, SVG),
// each by its own decoder, never by a guess from the content; the size in the
// header is checked against one pixel bound before any pixel memory is asked
// for, and what was decoded is checked again. So a few bytes that claim a
// gigantic picture, or a format no header of which is read here, cost
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_RWops;
struct SDL_Surface;

// 40 million pixels: an 8K screenshot (33.2 million) fits with room to
// spare; at four bytes a pixel that is 160 MB, the most a picture may cost.
inline constexpr std::uint64_t kGuiMaxImagePixels = 40'000'000;

// How far into a picture its header is looked for (JPEG segments before the
// frame, an SVG's prolog). A header further in makes no picture.
inline constexpr std::size_t kGuiImageHeaderBytes = std::size_t{1} << 20;

// The picture that `source` holds from its current position, owned by the
// caller (SDL_FreeSurface), or null with SDL_GetError saying why (German).
// The source stays open.
SDL_Surface* GuiDecodeImage(SDL_RWops* source);
// The same for bytes in memory and for a file.
SDL_Surface* GuiDecodeImage(const void* data, std::size_t size);
SDL_Surface* GuiDecodeImageFile(const std::string& path);
