// Picture headers and the bounded decoding of image objects.
#include "editor/picture.h"

#include <SDL_image.h>

#include <cstring>

namespace {

std::uint32_t BigEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

std::uint32_t LittleEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

bool JpegSize(const unsigned char* d, size_t size, std::uint32_t& width, std::uint32_t& height) {
    size_t i = 2;
    while (i + 4 <= size) {
        if (d[i] != 0xFF) return false;
        unsigned char marker = d[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        size_t length = BigEndian(d + i + 2, 2);
        if (length < 2) return false;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > size) return false;
            height = BigEndian(d + i + 5, 2);
            width = BigEndian(d + i + 7, 2);
            return true;
        }
        i += 2 + length;
    }
    return false;
}

}  // namespace

bool EditorPictureHeaderSize(const std::string& bytes, std::uint32_t& width, std::uint32_t& height) {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 24 && std::memcmp(d, kPng, 8) == 0) {
        if (std::memcmp(d + 12, "IHDR", 4) != 0) return false;
        width = BigEndian(d + 16, 4);
        height = BigEndian(d + 20, 4);
        return true;
    }
    if (size >= 4 && d[0] == 0xFF && d[1] == 0xD8) return JpegSize(d, size, width, height);
    if (size >= 10 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
        width = LittleEndian(d + 6, 2);
        height = LittleEndian(d + 8, 2);
        return true;
    }
    if (size >= 26 && d[0] == 'B' && d[1] == 'M') {
        auto w = static_cast<std::int32_t>(LittleEndian(d + 18, 4));
        auto h = static_cast<std::int32_t>(LittleEndian(d + 22, 4));
        if (w == INT32_MIN || h == INT32_MIN) return false;
        width = static_cast<std::uint32_t>(w < 0 ? -w : w);
        height = static_cast<std::uint32_t>(h < 0 ? -h : h);  // negative: stored top down
        return true;
    }
    return false;
}

SDL_Surface* EditorDecodePicture(const std::string& bytes) {
    std::uint32_t width = 0, height = 0;
    if (!EditorPictureHeaderSize(bytes, width, height)) return nullptr;
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kEditorMaxPicturePixels) return nullptr;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw == nullptr) return nullptr;
    SDL_Surface* surface = IMG_Load_RW(rw, 1);
    // The header may lie; what was decoded counts.
    if (surface != nullptr && std::uint64_t(surface->w) * std::uint64_t(surface->h) > kEditorMaxPicturePixels) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}
