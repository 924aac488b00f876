// Sound and hostile pictures, and the watch over SDL's allocations.
#include "tests/gui/picture_samples_support.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "gui/image_decode.h"

namespace {

// Each cast to char keeps the low eight bits, so anything above the field is cut off: 60000 is
// 0xEA60 and becomes EA 60 here, 60 EA in Le16. The braces build the string from single
// characters, so zero bytes are kept.
std::string Be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A small picture with its colour, saved by SDL's own encoders.
SDL_Surface* Filled(int width, int height) {
    // The caller owns the surface and has to free it.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) throw std::runtime_error(SDL_GetError());
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 50, 50));
    return s;
}

std::string Saved(int width, int height, const char* how) {
    SDL_Surface* surface = Filled(width, height);
    // The stream writes into this fixed 64 KiB and cannot grow, so only small pictures fit. At 30
    // x 20 even four bytes a pixel come to just 2400.
    std::string buffer(1 << 16, '\0');
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    // Any name other than "png" or "jpg" saves a BMP. The 0 keeps the encoders from closing the
    // stream, whose position is still needed.
    int failed = std::string(how) == "png"   ? IMG_SavePNG_RW(surface, out, 0)
                 : std::string(how) == "jpg" ? IMG_SaveJPG_RW(surface, out, 0, 90)
                                             : SDL_SaveBMP_RW(surface, out, 0);
    // The position after writing is the length of the file; it has to be read before the stream is
    // closed.
    buffer.resize(static_cast<std::size_t>(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);
    // Thrown only after the stream and the surface are released, so a failure leaks neither.
    if (failed) throw std::runtime_error(SDL_GetError());
    return buffer;
}

// A GIF with a clear code after every two pixels, so that every code has the
// three bits a two-bit code size starts with.
std::string Gif(int width, int height) {
    std::string bits;
    // Collects one bit per character, lowest bit first, which is the order GIF packs its codes in.
    auto put = [&](unsigned code) {
        for (int b = 0; b < 3; ++b) bits.push_back(static_cast<char>((code >> b) & 1));
    };
    const int pixels = width * height;
    for (int i = 0; i < pixels; ++i) {
        // The decoder's table grows with the codes it reads, and with it the code width. Clearing
        // before every second pixel keeps the table at its start. The pixels alternate between
        // colours 0 and 1.
        if (i % 2 == 0) put(4);  // clear
        put(static_cast<unsigned>(i % 2));
    }
    put(5);  // end
    std::string data;
    // Packs eight bits to a byte, with the last byte padded with zeros. For 30 x 20 there are 300
    // clears, 600 pixels and the end: 901 codes, 2703 bits, 338 bytes.
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        for (std::size_t b = 0; b < 8 && i + b < bits.size(); ++b) byte |= static_cast<unsigned char>(bits[i + b] << b);
        data.push_back(static_cast<char>(byte));
    }
    // The lengths given to std::string matter: without them the text would end at the first zero
    // byte.
    std::string gif = "GIF89a" + Le16(width) + Le16(height) + std::string("\x81\x00\x00", 3);
    gif += std::string("\xC8\x32\x32\x20\x40\xC0\x00\x00\x00\x00\x00\x00", 12);  // four colours
    gif += "," + Le16(0) + Le16(0) + Le16(width) + Le16(height) + std::string(1, '\0') + "\x02";
    // A data block has a one-byte length in front, so it holds at most 255 bytes; 338 are split
    // into 255 and 83. The empty block added at the end closes the list.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        std::string block = data.substr(i, 255);
        gif += static_cast<char>(block.size()) + block;
    }
    return gif + std::string(1, '\0') + ";";
}

// The few data bytes stay the same whatever size is claimed, so a huge frame costs nothing to
// build. The caller picks the code size.
std::string GifFrame(std::uint32_t width, std::uint32_t height, char codeSize) {
    return "," + Le16(0) + Le16(0) + Le16(width) + Le16(height) + std::string(1, '\0') + codeSize +
           std::string("\x02\x44\x01\x00", 4);
}

// Only the start of a GIF, without a colour table or an end; callers append their frames and the
// closing ";".
std::string GifScreen(std::uint32_t width, std::uint32_t height) {
    return "GIF89a" + Le16(width) + Le16(height) + std::string("\x00\x00\x00", 3);
}

// A header and an end chunk with no pixel data between them. The header's 13 bytes are two sizes
// of four and five more; its checksum field is zero, not calculated for the claimed size.
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + Be32(0) + Be32(0) + "IEND" + Be32(0xAE426082);
}

std::string JpegClaiming(std::uint32_t width, std::uint32_t height) {
    // JPEG stores the height before the width, each in 16 bits, so 65535 is the largest claim
    // possible.
    return std::string("\xFF\xD8\xFF\xC0\x00\x11\x08", 7) + Be16(height) + Be16(width) +
           std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
}

std::string BmpClaiming(std::uint32_t width, std::uint32_t height) {
    // The file size of 70 is 14 + 40 bytes of headers plus 16 of pixels, enough for four pixels of
    // 32 bits.
    return "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(32) + Le32(0) +
           Le32(16) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(16, '\x7F');
}

std::string Tiff(std::uint32_t width, std::uint32_t height) {
    std::string t = std::string("II*\0", 4) + Le32(8) + Le16(4);
    // Every entry is 12 bytes with a single value. A 16-bit value can be written with Le32 because
    // its low bytes come first. Tags have to follow in ascending order.
    auto entry = [&](int tag, int type, std::uint32_t value) { t += Le16(tag) + Le16(type) + Le32(1) + Le32(value); };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(273, 4, 8);
    return t + Le32(0);
}

std::string Xcf(std::uint32_t width, std::uint32_t height) {
    return std::string("gimp xcf file\0", 14) + Be32(width) + Be32(height) + Be32(0) + std::string(16, '\0');
}

std::string IconClaiming(int type, std::uint32_t width, std::uint32_t height) {
    // The directory's size fields hold one byte each and stay zero; the claim is in the bitmap
    // header, at offset 6 + 16 = 22. The height is doubled there because an icon's bitmap counts
    // its mask too.
    return Le16(0) + Le16(type) + Le16(1) + std::string(4, '\0') + Le16(1) + Le16(32) + Le32(40) + Le32(22) + Le32(40) +
           Le32(width) + Le32(height * 2) + Le16(1) + Le16(32) + std::string(24, '\0');
}

std::string Pcx(std::uint32_t width, std::uint32_t height) {
    std::string h(128, '\0');
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // PCX stores the last column and row, hence the minus 1. Each replacement is as long as what
    // it replaces, so the header stays at 128 bytes.
    h.replace(8, 4, Le16(width - 1) + Le16(height - 1));
    h[65] = 3;
    h.replace(66, 4, Le16(width) + Le16(1));
    return h + std::string(64, '\x01');
}

std::string Lbm(std::uint32_t width, std::uint32_t height) {
    std::string header = "BMHD" + Be32(20) + Be16(width) + Be16(height) + Be32(0) + std::string("\x08\x00\x00\x00", 4) +
                         Be16(0) + std::string("\x01\x01", 2) + Be16(width) + Be16(height);
    // The outer length counts everything from "ILBM" on, so it is taken from the finished body: 4
    // + 28 + 12 = 44.
    std::string body = "ILBM" + header + "BODY" + Be32(4) + "abcd";
    return "FORM" + Be32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string WebpExtended(std::uint32_t width, std::uint32_t height) {
    // This header stores each size less one in 24 bits, low byte first: 60000 is written as 59999.
    const std::uint32_t w = width - 1, h = height - 1;
    std::string chunk = "VP8X" + Le32(10) + std::string(4, '\0') +
                        std::string{char(w), char(w >> 8), char(w >> 16), char(h), char(h >> 8), char(h >> 16)};
    std::string body = "WEBP" + chunk;
    return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string Tga(std::uint32_t width, std::uint32_t height) {
    // TGA has no signature at its start, so there is nothing in the content to know it by.
    std::string t(18, '\0');
    t[2] = 2;  // true colour, uncompressed
    t.replace(12, 4, Le16(width) + Le16(height));
    t[16] = 32;
    return t + std::string(64, '\x01');
}

// Built during static initialisation, so PictureSamples() must not be called from another file's
// static initialiser, which may run earlier.
const std::string kSvgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";

// ---- the watch

SDL_malloc_func gMalloc = nullptr;
SDL_calloc_func gCalloc = nullptr;
SDL_realloc_func gRealloc = nullptr;
SDL_free_func gFree = nullptr;
// The limit in bytes for a single allocation; 0 means that nothing is refused.
std::atomic<std::size_t> gLimit{0};
std::atomic<std::size_t> gLargestRefused{0};

bool Refused(std::size_t size) {
    const std::size_t limit = gLimit.load();
    if (limit == 0 || size <= limit) return false;
    std::size_t largest = gLargestRefused.load();
    // Raises the record without a lock, as allocations may come from several threads. A failed
    // exchange reloads largest, and the loop ends once another thread has stored as much or more:
    // after 150, a refused 120 changes nothing.
    while (size > largest && !gLargestRefused.compare_exchange_weak(largest, size)) {
    }
    return true;
}

// A refusal looks to the caller like running out of memory. Everything else goes to the functions
// SDL had before, so blocks from before the installation can still be freed.
void* WatchedMalloc(std::size_t size) { return Refused(size) ? nullptr : gMalloc(size); }
void* WatchedCalloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    // A product that overflows would wrap to a small number and pass the limit, so it counts as
    // the largest size there is.
    if (__builtin_mul_overflow(count, size, &total)) total = SIZE_MAX;
    return Refused(total) ? nullptr : gCalloc(count, size);
}
// Like a failed realloc, a refusal leaves the old block untouched and still owned by the caller.
void* WatchedRealloc(void* memory, std::size_t size) { return Refused(size) ? nullptr : gRealloc(memory, size); }
void WatchedFree(void* memory) { gFree(memory); }

}  // namespace

std::vector<PictureSample> PictureSamples() {
    // Fits the 16-bit fields of the formats above, while 60000 * 60000 * 4 is 14.4 billion bytes,
    // more than 32 bits can count.
    const std::uint32_t huge = 60000;
    // The same claim for formats that write their sizes as text; keep it in step with huge.
    const std::string x = "60000 60000";
    // Samples marked true also give the size they are drawn at. Many of the others are named .png
    // whatever they contain, so the name does not give the format away.
    return {
        // Sound pictures, drawn at their size.
        {"PNG", "klein.png", Saved(30, 20, "png"), true, 30, 20},
        {"JPEG", "klein.jpg", Saved(30, 20, "jpg"), true, 30, 20},
        {"GIF", "klein.gif", Gif(30, 20), true, 30, 20},
        {"BMP", "klein.bmp", Saved(30, 20, "bmp"), true, 30, 20},
        {"SVG", "klein.svg",
         "<svg " + kSvgNamespace +
             " width=\"30\" height=\"20\"><rect width=\"30\" height=\"20\" fill=\"#c83232\"/></svg>",
         true, 30, 20},
        {"SVG sized by its viewBox", "symbol.svg",
         "<?xml version=\"1.0\"?>\n<!-- Symbol -->\n<svg " + kSvgNamespace +
             " viewBox=\"0 0 24 12\"><circle cx=\"6\" cy=\"6\" r=\"5\"/></svg>",
         true, 24, 12},
        // Within a small outer root, an inner one claims 50000 x 50000: the
        // picture is drawn in the outer one's size.
        {"SVG hiding a huge root inside", "verschachtelt.svg",
         "<svg " + kSvgNamespace +
             " width=\"10\" height=\"10\"><svg width=\"50000\" height=\"50000\">"
             "<rect width=\"10\" height=\"10\"/></svg></svg>",
         true, 10, 10},

        // The drawn formats claiming too much.
        {"PNG of 60000 x 60000", "bombe-png.png", PngClaiming(huge, huge), false},
        {"JPEG of 60000 x 60000", "bombe-jpeg.png", JpegClaiming(huge, huge), false},
        {"BMP of 60000 x 60000", "bombe-bmp.png", BmpClaiming(huge, huge), false},
        {"GIF of 60000 x 60000", "bombe-gif.png", GifScreen(10, 10) + GifFrame(huge, huge, 2) + ";", false},
        {"SVG of 20000 x 20000", "bombe-svg.png",
         "<svg " + kSvgNamespace + " width=\"20000\" height=\"20000\"><rect width=\"10\" height=\"10\"/></svg>", false},
        // Lies the GIF decoder falls for: a first frame it cannot start
        // (13-bit codes) before a huge one, and a huge frame behind bytes
        // that are no block.
        {"GIF whose decoder skips to a huge frame", "bombe-gif-zweites.gif",
         GifScreen(10, 10) + GifFrame(10, 10, 13) + GifFrame(65535, 65535, 2) + ";", false},
        {"GIF with a huge frame behind bytes that are no block", "bombe-gif-versteckt.gif",
         GifScreen(10, 10) + "Kein Block" + GifFrame(65535, 65535, 2) + ";", false},

        // Formats SDL_image reads by their content, never drawn.
        {"PPM (P6)", "bombe-ppm.png", "P6\n" + x + "\n255\n" + std::string(64, '\x7F'), false},
        {"PGM (P5)", "bombe-pgm.png", "P5\n" + x + "\n255\n" + std::string(64, '\x7F'), false},
        {"PBM (P4)", "bombe-pbm.png", "P4\n" + x + "\n" + std::string(64, '\x7F'), false},
        {"PPM as text (P3)", "bombe-ppm-text.png", "P3\n" + x + "\n255\n0 1 0\n", false},
        {"TIFF", "bombe-tiff.png", Tiff(huge, huge), false},
        {"XCF", "bombe-xcf.png", Xcf(huge, huge), false},
        {"ICO", "bombe-ico.png", IconClaiming(1, huge, huge), false},
        {"CUR", "bombe-cur.png", IconClaiming(2, huge, huge), false},
        {"PCX", "bombe-pcx.png", Pcx(30000, 30000), false},
        {"LBM", "bombe-lbm.png", Lbm(huge, huge), false},
        {"QOI", "bombe-qoi.png",
         "qoif" + Be32(19999) + Be32(19999) + std::string("\x04\x00", 2) + std::string(16, '\0'), false},
        {"WEBP", "bombe-webp.png", WebpExtended(huge, huge), false},
        {"XV thumbnail", "bombe-xv.png", "P7 332\n#END_OF_COMMENTS\n" + x + " 255\n" + std::string(64, '\x01'), false},
        // Read only when the name says so.
        {"TGA", "bombe.tga", Tga(65000, 65000), false},
        // Its decoder does not check the memory it asks for: refused, it
        // crashes, so this stays last.
        {"XPM", "bombe-xpm.png",
         "/* XPM */\nstatic char *x[] = {\n\"" + x + " 1 1\",\n\"a c #000000\",\n\"aaaa\"\n};\n", false},
    };
}

SdlAllocationWatch::SdlAllocationWatch(std::size_t limit) {
    // The functions are replaced once per process and stay in place; later watches only change the
    // limit.
    static std::once_flag installed;
    std::call_once(installed, [] {
        // SDL's own functions have to be fetched before they are replaced. The other way round,
        // the watched ones would end up calling themselves.
        SDL_GetMemoryFunctions(&gMalloc, &gCalloc, &gRealloc, &gFree);
        SDL_SetMemoryFunctions(WatchedMalloc, WatchedCalloc, WatchedRealloc, WatchedFree);
    });
    // Cleared before the limit takes effect, so that no refusal under the new limit is lost. Limit
    // and record are shared by the whole process, so only one watch can be in use at a time.
    gLargestRefused = 0;
    gLimit = limit;
}

// Lifts the limit but leaves the functions installed. For nested watches this would end the outer
// one's limit too.
SdlAllocationWatch::~SdlAllocationWatch() { gLimit = 0; }

// The size in bytes of the largest request turned down, or 0 if there was none. It covers only
// memory asked for through SDL's allocator.
std::size_t SdlAllocationWatch::largestRefused() const { return gLargestRefused.load(); }

// Forgets the record between samples while the limit stays in force.
void SdlAllocationWatch::reset() { gLargestRefused = 0; }

std::size_t PictureAllocationBound() {
    // Four bytes for each pixel of the largest picture allowed, plus 16 MiB (16 << 20) for other
    // needs. The cast comes first so that the product is worked out in size_t.
    return static_cast<std::size_t>(kGuiMaxImagePixels) * 4 + (std::size_t{16} << 20);
}
