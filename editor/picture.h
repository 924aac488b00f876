// Decoding the pictures of image objects for an editor's imageLoader, with
// the size check the clipboard applies: the size is read from the header
// and a picture of more than kEditorMaxPicturePixels is refused before it is
// decoded, so a small file cannot demand gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

inline constexpr std::uint64_t kEditorMaxPicturePixels = 40'000'000;

// Width and height from a PNG, JPEG, GIF or BMP header; false for anything else.
bool EditorPictureHeaderSize(const std::string& bytes, std::uint32_t& width, std::uint32_t& height);

// The decoded picture (owned by the caller), or null when its header is not
// one of those formats, it is too large, or it does not decode. An editor
// shows a null picture as a labelled box.
SDL_Surface* EditorDecodePicture(const std::string& bytes);
