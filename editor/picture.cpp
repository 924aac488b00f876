// Picture headers and the bounded decoding of image objects.
#include "editor/picture.h"

#include "gui/clipboard.h"

#include <SDL_image.h>

// Vets an encoded picture's dimensions from its header before SDL_image decodes it into a surface,
// then checks the pixel count again on the result.
bool EditorPictureHeaderSize(const std::string& bytes, std::uint32_t& width, std::uint32_t& height) {
    return GuiImageHeaderSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), width, height);
}

SDL_Surface* EditorDecodePicture(const std::string& bytes) {
    std::uint32_t width = 0, height = 0;
    if (!EditorPictureHeaderSize(bytes, width, height)) return nullptr;
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass the limit.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kEditorMaxPicturePixels) return nullptr;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw == nullptr) return nullptr;
    // The 1 makes SDL_image close rw, on failure too, so no path here frees it.
    SDL_Surface* surface = IMG_Load_RW(rw, 1);
    // The header may lie; what was decoded counts.
    if (surface != nullptr && std::uint64_t(surface->w) * std::uint64_t(surface->h) > kEditorMaxPicturePixels) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}
