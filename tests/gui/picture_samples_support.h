// Pictures for the tests of the bounded decoder and of everything that takes
// pictures in: a small sound one of each format the editors draw, and hostile
// ones of every format SDL_image 2.6.3 reads, each a few bytes whose header
// claims gigabytes; plus a watch over SDL's allocations that refuses (and
// remembers) any request above a bound, so that a decoder that would
// allocate gigabytes fails in a test instead of taking the machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PictureSample {
    std::string name;      // for the test's trace
    std::string fileName;  // as a user would have it; the extension is what type a name gives
    std::string bytes;
    bool drawn;                 // a picture the editors draw (else it must be refused before decoding)
    int width = 0, height = 0;  // of a drawn one
};

// The small sound pictures (PNG, JPEG, GIF, BMP, SVG) and the hostile ones:
// PNG, JPEG, BMP, GIF and SVG claiming too many pixels, a GIF whose first
// frame its decoder skips for a huge second one, a GIF with a huge frame
// behind bytes that are no block, an SVG hiding a huge inner root, and PPM,
// PGM, PBM (binary and text), TIFF, XPM, XCF, ICO, CUR, PCX, LBM, QOI, WEBP,
// XV and TGA of 0.4 to 4 billion pixels.
std::vector<PictureSample> PictureSamples();

// SDL's memory functions are replaced once, for the rest of the process, by
// ones that pass every call on; while a watch lives, a single request above
// `limit` bytes is refused (null) and its size kept. One watch at a time.
class SdlAllocationWatch {
public:
    explicit SdlAllocationWatch(std::size_t limit);
    ~SdlAllocationWatch();
    SdlAllocationWatch(const SdlAllocationWatch&) = delete;
    SdlAllocationWatch& operator=(const SdlAllocationWatch&) = delete;

    // The largest request refused since the watch began (or the last reset), 0 for none.
    std::size_t largestRefused() const;
    void reset();
};

// The bound a test allows one SDL allocation: a picture at the pixel bound,
// four bytes a pixel, with some room.
std::size_t PictureAllocationBound();
