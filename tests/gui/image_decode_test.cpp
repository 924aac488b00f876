// The bounded picture decoder: the sizes headers state, and every format
// SDL_image reads, sound or hostile, through the decoder with SDL's
// allocations watched.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/image_decode.h"
#include "gui/image_header.h"
#include "tests/gui/picture_samples_support.h"

namespace {

// Tests the header reader and the bounded decoder on pictures made while the test runs, on
// hand-written bytes and on a set of samples. Encoded() turns an SDL surface into the bytes of a
// PNG, JPEG or BMP; the header test compares the stated sizes, and the decode tests turn bytes
// back into a surface under an SdlAllocationWatch, which must report no refused request. Surface
// owns each SDL_Surface and frees it at the end of its scope.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Encodes into a buffer of 1 MiB and cuts it to what was written. The buffer does not grow, so the
// encoded picture has to fit. A format name other than "jpg" or "bmp" gives a PNG.
std::string Encoded(SDL_Surface* picture, const char* how) {
    std::string bytes(1 << 20, '\0');
    SDL_RWops* out = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 0 after out tells each saver not to close the stream, whose position is still needed.
    int failed = std::strcmp(how, "jpg") == 0   ? IMG_SaveJPG_RW(picture, out, 0, 90)
                 : std::strcmp(how, "bmp") == 0 ? SDL_SaveBMP_RW(picture, out, 0)
                                                : IMG_SavePNG_RW(picture, out, 0);
    // The write position is the length of the encoded picture, and it must be read before the
    // stream is closed.
    bytes.resize(static_cast<std::size_t>(SDL_RWtell(out)));
    SDL_RWclose(out);
    EXPECT_EQ(failed, 0) << SDL_GetError();
    return bytes;
}

TEST(ImageHeader, SizeOfEachFormatAsItsDecoderReadsIt) {
    // Width and height differ, so a reader that swapped them would fail.
    Surface picture(SDL_CreateRGBSurfaceWithFormat(0, 37, 23, 24, SDL_PIXELFORMAT_RGB24));
    const std::string png = Encoded(picture.get(), "png");
    const std::string jpeg = Encoded(picture.get(), "jpg");
    const std::string bmp = Encoded(picture.get(), "bmp");
    std::string bmpTopDown = bmp;
    const Sint32 negative = -23;
    // A BMP keeps its height as a signed 32-bit number at byte 22, and a negative one means the
    // rows run from the top. The header reader must still report 23, not a huge unsigned value.
    std::memcpy(bmpTopDown.data() + 22, &negative, 4);
    // Screen 10 x 10 with a global colour table of two entries, one
    // extension, then a frame of 300 x 5 with 2-bit codes.
    const std::string gif(
        "GIF89a\x0A\x00\x0A\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
        "\x21\xF9\x04\x00\x00\x00\x00\x00"
        "\x2C\x00\x00\x00\x00\x2C\x01\x05\x00\x00\x02",
        38);
    // The last byte is the code size of the frame. GIF codes have at most 12 bits, so with 13 no
    // size may be reported. The frame's width above is stored low byte first: 2C 01 is 0x012C, or
    // 300.
    std::string gifWideCodes = gif;
    gifWideCodes.back() = 13;
    // The tag is left open so that each case can add its own attributes.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    struct Case {
        const char* name;
        std::string bytes;
        GuiImageFormat format;  // None: no size known beforehand
        std::uint32_t width, height;
    };
    // SVG lengths become whole pixels at 96 to the inch, rounded up: 20.2 gives 21, 2in gives 192
    // and 72pt gives 96. Where the width is relative or absent, the viewBox decides.
    const Case cases[] = {
        {"PNG", png, GuiImageFormat::Png, 37, 23},
        {"PNG cut short", png.substr(0, 20), GuiImageFormat::None, 0, 0},
        {"JPEG", jpeg, GuiImageFormat::Jpeg, 37, 23},
        {"JPEG without a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), GuiImageFormat::None, 0, 0},
        {"JPEG with a stuffed zero before its frame", std::string("\xFF\xD8\xFF\x00", 4) + jpeg.substr(2),
         GuiImageFormat::None, 0, 0},
        {"BMP", bmp, GuiImageFormat::Bmp, 37, 23},
        {"BMP stored top-down", bmpTopDown, GuiImageFormat::Bmp, 37, 23},
        {"GIF: the first frame's size, not the screen's", gif, GuiImageFormat::Gif, 300, 5},
        {"GIF whose first frame its decoder skips", gifWideCodes, GuiImageFormat::None, 0, 0},
        {"GIF cut short before the code size", gif.substr(0, gif.size() - 1), GuiImageFormat::None, 0, 0},
        {"SVG", svg + " width=\"30\" height=\"20.2\"/>", GuiImageFormat::Svg, 30, 21},
        {"SVG in inches and points", svg + " width='2in' height=\"72pt\">", GuiImageFormat::Svg, 192, 96},
        {"SVG after its prolog, by its viewBox",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- > -->\n<!DOCTYPE svg [ <!ENTITY a \"b\"> ]>\n" + svg +
             " viewBox=\"0,0 48 24\">",
         GuiImageFormat::Svg, 48, 24},
        {"SVG with a relative width takes its viewBox", svg + " width=\"100%\" viewBox=\"0 0 48 24\">",
         GuiImageFormat::Svg, 48, 24},
        {"SVG that states no size", svg + "><rect width=\"10\" height=\"10\"/></svg>", GuiImageFormat::None, 0, 0},
        {"SVG element after other content", "<html>" + svg + " width=\"3\" height=\"3\">", GuiImageFormat::None, 0, 0},
        {"text", "kein Bild", GuiImageFormat::None, 0, 0},
        {"nothing", "", GuiImageFormat::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh header for each case: after a refusal it must still read None and 0 x 0, with
        // nothing left from a half-read picture.
        GuiImageHeader header;
        EXPECT_EQ(GuiImageHeaderSize(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), header),
                  c.format != GuiImageFormat::None);
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

// Every sample through the decoder, from memory and from a file: the drawn
// ones at their size, the hostile ones refused before SDL is asked for their
// pixels.
TEST(ImageDecode, DrawsTheDrawnFormatsAndAsksNothingForTheRest) {
    // No SDL subsystem is started; decoding into surfaces needs no video.
    ASSERT_EQ(SDL_Init(0), 0);
    const std::string folder = std::filesystem::temp_directory_path() / "tavri-image-decode";
    std::filesystem::create_directories(folder);
    for (const PictureSample& sample : PictureSamples()) {
        SCOPED_TRACE(sample.name);
        const std::string path = folder + "/" + sample.fileName;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before it is decoded.
        std::ofstream(path, std::ios::binary) << sample.bytes;
        // One watch covers both ways of decoding this sample, from memory and from the file, and
        // ends with the sample.
        SdlAllocationWatch watch(PictureAllocationBound());
        for (bool file : {false, true}) {
            Surface image(file ? GuiDecodeImageFile(path) : GuiDecodeImage(sample.bytes.data(), sample.bytes.size()));
            EXPECT_EQ(image != nullptr, sample.drawn) << (file ? "file" : "memory");
            if (image) {
                EXPECT_EQ(image->w, sample.width);
                EXPECT_EQ(image->h, sample.height);
            } else {
                EXPECT_STRNE(SDL_GetError(), "") << "the log says why";
            }
        }
        // Zero means that no request went over the bound, which holds for drawn and refused
        // samples alike. The shift by 20 turns bytes into MiB for the message.
        EXPECT_EQ(watch.largestRefused(), 0u) << "asked SDL for " << (watch.largestRefused() >> 20) << " MiB";
    }
    std::filesystem::remove_all(folder);
}

// The bound itself: 40 million pixels decode, one row more does not, and a
// PNG claiming more is refused from its header alone.
TEST(ImageDecode, OnePixelBound) {
    struct Case {
        int width, height;
        bool decoded;
    } cases[] = {{8000, 5000, true}, {8000, 5001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // A palette picture keeps the PNG small; decoded it is 8 bits a pixel.
        Surface picture(SDL_CreateRGBSurfaceWithFormat(0, c.width, c.height, 8, SDL_PIXELFORMAT_INDEX8));
        ASSERT_NE(picture, nullptr);
        // The new surface is one colour throughout, so its 40 million bytes pack into far less
        // than the 1 MiB that Encoded() offers.
        const std::string png = Encoded(picture.get(), "png");
        // The source's pixels are freed before the watch starts, so what follows concerns the
        // decoder alone.
        picture.reset();
        SdlAllocationWatch watch(PictureAllocationBound());
        Surface image(GuiDecodeImage(png.data(), png.size()));
        EXPECT_EQ(image != nullptr, c.decoded);
        // The larger picture must be refused without a request over the bound, so a null image
        // alone is not enough to pass.
        EXPECT_EQ(watch.largestRefused(), 0u);
    }
}

}  // namespace
