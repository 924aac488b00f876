// Clipboard images and text against small X11 owners: what is read, what is
// refused and when, what our own owner offers, and how it ends with the
// process.
#include <gtest/gtest.h>

#include "gui/clipboard.h"
#include "gui/clipboard_internal.h"
#include "gui/x11_library.h"
#include "tests/gui/picture_samples_support.h"
#include "tests/gui/x11_support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = X11TestClipboardOwner::Mode;

// Lets a unique_ptr own SDL surfaces, including those getImage() returns, so that a failed
// assertion which leaves the test early still frees them.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A picture with every channel varying, alpha included, so a swapped or
// dropped channel shows.
Surface Pattern(int width, int height, Uint32 format) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888));
    for (int y = 0; y < height; ++y) {
        // Rows are reached through the pitch, which counts bytes and may exceed width * 4.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < width; ++x) {
            // The factors differ per channel, and the casts wrap at 256. Alpha runs from 255 down
            // to 56 and never reaches 0, so no pixel is fully transparent.
            row[x] =
                SDL_MapRGBA(s->format, Uint8(x * 7), Uint8(y * 13), Uint8((x ^ y) * 3), Uint8(255 - (x + y) % 200));
        }
    }
    if (format == SDL_PIXELFORMAT_ABGR8888) return s;
    // A format without alpha, such as RGB24, loses the channel here; SamePixels then sees 255 on
    // both sides.
    return Surface(SDL_ConvertSurfaceFormat(s.get(), format, 0));
}

// Fills a picture with pseudo-random pixels that PNG can hardly compress. The fixed start value
// makes every run produce the same picture, and so the same encoded size.
Surface Noise(int width, int height) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888));
    Uint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = state;
        }
    }
    return s;
}

// Compares pixels as ABGR8888.
bool SamePixels(SDL_Surface* a, SDL_Surface* b) {
    // Both sides are converted first, so a picture that arrives as ABGR8888 can be compared with
    // an RGB24 original.
    Surface ca(SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_ABGR8888, 0));
    Surface cb(SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_ABGR8888, 0));
    if (ca->w != cb->w || ca->h != cb->h) return false;
    for (int y = 0; y < ca->h; ++y) {
        // Only the width * 4 bytes of visible pixels count; padding up to the pitch may hold
        // anything.
        if (std::memcmp(static_cast<Uint8*>(ca->pixels) + y * ca->pitch,
                        static_cast<Uint8*>(cb->pixels) + y * cb->pitch, static_cast<std::size_t>(ca->w) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// A PNG that is nothing but its signature and a header claiming this size.
std::vector<unsigned char> PngHeaderClaiming(Uint32 width, Uint32 height) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (Uint32 v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(Uint8(v >> shift));
    }
    // These are the rest of the 13 header bytes, 8 bits per channel and colour type 6 (RGB with
    // alpha) among them, and the four bytes of the checksum field. The whole is 16 + 8 + 9 = 33
    // bytes, with no pixel data.
    for (unsigned char c : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(c);
    return b;
}

// The CRC that PNG puts behind each chunk, computed bytewise from a table that is built at the
// first call.
Uint32 Crc32(const unsigned char* data, std::size_t size) {
    static const std::vector<Uint32> table = [] {
        std::vector<Uint32> t(256);
        for (Uint32 n = 0; n < 256; ++n) {
            Uint32 c = n;
            // The subtraction turns the lowest bit into a mask, all ones for 1 and zero for 0, so
            // the polynomial is applied only when a 1 is shifted out.
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            t[n] = c;
        }
        return t;
    }();
    Uint32 crc = ~0u;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// A valid PNG of a small picture that carries a private ancillary chunk
// making it `size` bytes long: decoders skip the chunk, so only a bound on
// the transfer refuses it.
std::vector<unsigned char> PaddedPng(std::size_t size) {
    Surface picture = Pattern(16, 16, SDL_PIXELFORMAT_ABGR8888);
    std::vector<unsigned char> png = X11TestPng(picture.get());
    // The IHDR chunk takes 25 bytes: 4 for the length, 4 for the type, 13 of data and 4 for the
    // CRC. It must stay the first chunk, so the padding goes right behind it.
    const std::size_t afterHeader = 8 + 25;  // signature, IHDR chunk
    // Every chunk costs 12 bytes besides its data. The size asked for must be at least that much
    // above the small PNG's own, since the subtraction is unsigned.
    std::size_t length = size - png.size() - 12;
    std::vector<unsigned char> chunk(12 + length, 0);
    for (int i = 0; i < 4; ++i) chunk[std::size_t(i)] = Uint8(length >> (24 - 8 * i));
    // The case of the letters carries meaning in PNG: a small first letter makes the chunk
    // ancillary, a small second one private. With a capital first letter, decoders would have to
    // reject the unknown chunk.
    std::memcpy(chunk.data() + 4, "tvRi", 4);
    // The CRC covers the type and the data but not the length field, hence the start at byte 4.
    Uint32 crc = Crc32(chunk.data() + 4, 4 + length);
    for (int i = 0; i < 4; ++i) chunk[8 + length + std::size_t(i)] = Uint8(crc >> (24 - 8 * i));
    png.insert(png.begin() + afterHeader, chunk.begin(), chunk.end());
    return png;
}

X11TestClipboardOwner::Options Owner(Mode mode, std::vector<unsigned char> data = {}, std::size_t chunk = 65536) {
    X11TestClipboardOwner::Options o;
    o.mode = mode;
    o.data = std::move(data);
    o.chunk = chunk;
    return o;
}

TEST(ClipboardTest, WithoutDisplayEverythingAnswersAtOnce) {
    // Copied into a string, since the pointer from getenv need not survive unsetenv.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    Surface image = Pattern(8, 8, SDL_PIXELFORMAT_ABGR8888);
    auto start = Clock::now();
    EXPECT_FALSE(GuiClipboard::hasImage());
    EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    EXPECT_FALSE(GuiClipboard::setImage(image.get()));
    // Well below the 1.5 seconds a silent owner costs, so no call can have waited for an answer.
    EXPECT_LT(SecondsSince(start), 0.2);
    setenv("DISPLAY", display.c_str(), 1);
}

TEST(ClipboardTest, WithoutCompleteLibX11EverythingAnswersAtOnce) {
    X11TestClipboardOwner owner(Owner(Mode::Png, X11TestPng(Pattern(8, 8, SDL_PIXELFORMAT_ABGR8888).get())));
    Surface image = Pattern(8, 8, SDL_PIXELFORMAT_ABGR8888);
    // A library that is not there, and one that lacks the X functions.
    for (const char* library : {"libX11-absent.so.6", "libc.so.6"}) {
        SCOPED_TRACE(library);
        X11UseLibraryForTesting(library);
        auto start = Clock::now();
        EXPECT_FALSE(GuiClipboard::hasImage());
        EXPECT_EQ(GuiClipboard::getImage(), nullptr);
        EXPECT_FALSE(GuiClipboard::setImage(image.get()));
        EXPECT_LT(SecondsSince(start), 0.2);
        // The owner has an image ready, so a count of 0 shows that the refusal came before any
        // request was sent.
        EXPECT_EQ(owner.requests(), 0);
    }
    X11UseLibraryForTesting(nullptr);
    // An earlier failure must not stick: with the usual library back, the same owner is found.
    EXPECT_TRUE(GuiClipboard::hasImage());
}

TEST(ClipboardTest, HasImageOnlyWhenTargetsListPng) {
    std::vector<unsigned char> png = X11TestPng(Pattern(8, 8, SDL_PIXELFORMAT_ABGR8888).get());
    { X11TestClipboardOwner gone(Owner(Mode::Png, png)); }  // leaves CLIPBOARD without owner
    EXPECT_FALSE(GuiClipboard::hasImage()) << "no owner";
    {
        X11TestClipboardOwner owner(Owner(Mode::Png, png));
        EXPECT_TRUE(GuiClipboard::hasImage());
    }
    {
        X11TestClipboardOwner owner(Owner(Mode::TextOnly));
        EXPECT_FALSE(GuiClipboard::hasImage());
        // The conversion is refused (property None), which answers at once.
        auto start = Clock::now();
        EXPECT_EQ(GuiClipboard::getImage(), nullptr);
        EXPECT_LT(SecondsSince(start), 0.5);
        // One request each: hasImage() asks for TARGETS, and getImage() asks for the picture
        // directly without looking at TARGETS first.
        EXPECT_EQ(owner.requests(), 2);
    }
}

TEST(ClipboardTest, SilentOwnerGivesNullAfterAboutOneAndAHalfSeconds) {
    X11TestClipboardOwner owner(Owner(Mode::Silent));
    auto start = Clock::now();
    EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    double elapsed = SecondsSince(start);
    // The lower bound shows that a slow owner really gets its time; it lies slightly under 1.5
    // seconds to allow for timer rounding.
    EXPECT_GE(elapsed, 1.45);
    EXPECT_LT(elapsed, 2.5);
    EXPECT_EQ(owner.requests(), 1);
}

TEST(ClipboardTest, ImageArrivesPixelForPixelWholeOrInChunks) {
    struct Case {
        const char* name;
        Uint32 format;  // of the owner's picture: with and without alpha
        Mode mode;
        std::size_t chunk;
    };
    const Case cases[] = {
        {"one property", SDL_PIXELFORMAT_ABGR8888, Mode::Png, 0},
        {"one property, no alpha", SDL_PIXELFORMAT_RGB24, Mode::Png, 0},
        {"INCR, 4096-byte chunks", SDL_PIXELFORMAT_ABGR8888, Mode::Incr, 4096},
        {"INCR, 100000-byte chunks", SDL_PIXELFORMAT_RGB24, Mode::Incr, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface picture = Pattern(640, 400, c.format);
        std::vector<unsigned char> png = X11TestPng(picture.get());
        X11TestClipboardOwner owner(Owner(c.mode, png, c.chunk));
        Surface image(GuiClipboard::getImage());
        ASSERT_NE(image, nullptr);
        // The result has this format whatever the owner's picture had, so callers need not handle
        // others.
        EXPECT_EQ(image->format->format, SDL_PIXELFORMAT_ABGR8888);
        EXPECT_TRUE(SamePixels(image.get(), picture.get()));
        if (c.mode == Mode::Incr) {
            // The division rounds up: 10000 bytes in chunks of 4096 make (10000 + 4095) / 4096 =
            // 3. The empty property that ends an INCR transfer is not counted.
            EXPECT_EQ(owner.chunksSent(), int((png.size() + c.chunk - 1) / c.chunk));
        }
    }
}

TEST(ClipboardTest, StalledIncrTransferGivesNullAfterThreeSeconds) {
    std::vector<unsigned char> png = X11TestPng(Pattern(640, 400, SDL_PIXELFORMAT_ABGR8888).get());
    X11TestClipboardOwner::Options options = Owner(Mode::IncrStall, png, 4096);
    // A few chunks get through first, so the transfer is under way when it stalls and the longer
    // limit for transfers applies, not the one for a first answer.
    options.chunksBeforeStall = 3;
    X11TestClipboardOwner owner(options);
    auto start = Clock::now();
    EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 2.95);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_EQ(owner.chunksSent(), 3);
}

TEST(ClipboardTest, TransferBeyondItsBoundIsRefused) {
    const std::size_t chunk = std::size_t{4} << 20;
    {
        // Just within the bound, the padded picture arrives: the padding
        // alone is no reason to refuse it.
        X11TestClipboardOwner owner(Owner(Mode::Incr, PaddedPng(kGuiClipboardMaxTransferBytes), chunk));
        Surface image(GuiClipboard::getImage());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w, 16);
    }
    // One byte more than the picture accepted above, and otherwise built alike, so only the size
    // can be the reason for refusing it.
    std::vector<unsigned char> big = PaddedPng(kGuiClipboardMaxTransferBytes + 1);
    for (Mode mode : {Mode::Png, Mode::Incr}) {
        SCOPED_TRACE(mode == Mode::Png ? "one property" : "INCR chunks");
        X11TestClipboardOwner owner(Owner(mode, big, chunk));
        EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    }
    SCOPED_TRACE("INCR chunks without end");
    // The endless owner needs just one chunk of data, as it goes on sending past the end.
    big.resize(chunk);
    X11TestClipboardOwner owner(Owner(Mode::IncrEndless, big, chunk));
    EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    // The reader has to take the full bound before it can know there is too much. The two extra
    // chunks allowed below cover the one that crosses the bound and one already on its way.
    EXPECT_GE(owner.chunksSent(), int(kGuiClipboardMaxTransferBytes / chunk));
    EXPECT_LE(owner.chunksSent(), int(kGuiClipboardMaxTransferBytes / chunk) + 2);
}

TEST(ClipboardTest, PixelCountIsBoundedBeforeDecoding) {
    struct Case {
        const char* name;
        int width, height;
        bool accepted;
    };
    // Palette images keep the PNGs small; decoding makes them 32-bit.
    const Case cases[] = {
        {"8K screen", 7680, 4320, true},
        {"48 million pixels", 8000, 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface picture(SDL_CreateRGBSurfaceWithFormat(0, c.width, c.height, 8, SDL_PIXELFORMAT_INDEX8));
        ASSERT_NE(picture, nullptr);
        SDL_Color colours[2] = {{10, 20, 30, 255}, {200, 100, 50, 255}};
        SDL_SetPaletteColors(picture->format->palette, colours, 0, 2);
        // Sets the first 16 rows to the second colour and leaves the others at index 0, so both
        // palette entries are used while the PNG stays tiny.
        std::memset(picture->pixels, 1, static_cast<std::size_t>(picture->pitch) * 16);
        X11TestClipboardOwner owner(Owner(Mode::Png, X11TestPng(picture.get())));
        Surface image(GuiClipboard::getImage());
        EXPECT_EQ(image != nullptr, c.accepted);
        if (image) {
            EXPECT_EQ(image->w, c.width);
            EXPECT_EQ(image->h, c.height);
        }
    }
    SCOPED_TRACE("a few bytes claiming 100000 x 100000");
    // The product is 10 billion pixels, which does not fit into 32 bits, and at 4 bytes each would
    // need 40 GB. A quick null shows that the header alone decides.
    X11TestClipboardOwner owner(Owner(Mode::Png, PngHeaderClaiming(100000, 100000)));
    auto start = Clock::now();
    EXPECT_EQ(GuiClipboard::getImage(), nullptr);
    EXPECT_LT(SecondsSince(start), 0.5);
}

// What the editors draw comes back at its size; every other format, and
// every picture too large, is refused before SDL is asked for its pixels.
TEST(ClipboardTest, OnlyPicturesTheEditorsDrawAreDecoded) {
    for (const PictureSample& sample : PictureSamples()) {
        SCOPED_TRACE(sample.name);
        X11TestClipboardOwner owner(
            Owner(Mode::Png, std::vector<unsigned char>(sample.bytes.begin(), sample.bytes.end())));
        // Created after the owner and its data, so the watch covers what getImage() allocates and
        // not the preparation.
        SdlAllocationWatch watch(PictureAllocationBound());
        Surface image(GuiClipboard::getImage());
        EXPECT_EQ(image != nullptr, sample.drawn);
        if (image) {
            EXPECT_EQ(image->w, sample.width);
            EXPECT_EQ(image->h, sample.height);
        }
        EXPECT_EQ(watch.largestRefused(), 0u) << "asked SDL for " << (watch.largestRefused() >> 20) << " MiB";
    }
}

// Text as large as a document holds arrives whole, whether another program
// sends it in one property or in INCR pieces (as xclip does beyond 1 MiB),
// and whether this program's own window owns it; more is refused at once.
TEST(ClipboardTest, TextArrivesWholeUpToItsBound) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The test owners live on X11, so SDL must use the same clipboard; with another video driver
    // the last part would test something else.
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    auto text = [](std::size_t size) {
        std::vector<unsigned char> t(size);
        // The line breaks come every 61 bytes and the letters repeat every 26, so the pattern
        // repeats only after 1586 bytes and a lost or doubled piece shows. It holds no zero byte,
        // which would cut the text short in c_str() below.
        for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<unsigned char>(i % 61 == 60 ? '\n' : 'a' + i % 26);
        return t;
    };
    using Read = GuiClipboard::TextRead;
    struct Case {
        const char* name;
        Mode mode;
        std::size_t size, chunk;
        Read read;
    };
    const Case cases[] = {
        {"one property of 1 MB", Mode::Png, 1'000'000, 0, Read::Text},
        {"INCR pieces of 1 MiB, 3 MB", Mode::Incr, 3'000'000, (std::size_t{1} << 20) - 1, Read::Text},
        {"INCR pieces up to the bound", Mode::Incr, kGuiClipboardMaxTextBytes, std::size_t{4} << 20, Read::Text},
        {"INCR announcing more than the bound", Mode::Incr, kGuiClipboardMaxTextBytes + 1, 65536, Read::TooLarge},
        {"an owner that never answers", Mode::Silent, 0, 0, Read::NotDelivered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11TestClipboardOwner::Options options = Owner(c.mode, text(c.size), c.chunk);
        options.target = "UTF8_STRING";
        X11TestClipboardOwner owner(options);
        // Starts with a text of its own, to show that getText() empties the string even when it
        // delivers nothing.
        std::string got = "vorher";
        EXPECT_EQ(GuiClipboard::getText(got), c.read);
        if (c.read == Read::Text) {
            EXPECT_EQ(got.size(), c.size);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of text on a
            // mismatch.
            EXPECT_TRUE(got == std::string(options.data.begin(), options.data.end()));
        } else {
            EXPECT_EQ(got, "");
        }
    }
    {
        SCOPED_TRACE("an owner of images only");
        X11TestClipboardOwner owner(Owner(Mode::Png, X11TestPng(Pattern(8, 8, SDL_PIXELFORMAT_ABGR8888).get())));
        std::string got = "vorher";
        // An owner that answers but has no text counts as an empty text, unlike a silent one,
        // which gives NotDelivered.
        EXPECT_EQ(GuiClipboard::getText(got), Read::Text);
        EXPECT_EQ(got, "");
    }
    // SDL's own window answers while the reader waits.
    const std::vector<unsigned char> ours = text(3'000'000);
    // SDL answers requests for its clipboard while it handles events, and here the reader blocks
    // the very thread that would do so. getText() must therefore let SDL work while it waits, or
    // it would run into its time limit.
    ASSERT_EQ(SDL_SetClipboardText(std::string(ours.begin(), ours.end()).c_str()), 0);
    std::string got;
    EXPECT_EQ(GuiClipboard::getText(got), Read::Text);
    EXPECT_TRUE(got == std::string(ours.begin(), ours.end())) << got.size() << " bytes";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Decodes what a reader in another client receives as image/png.
Surface ReadOwnersImage() {
    std::vector<unsigned char> bytes;
    std::string type;
    if (!X11TestReadClipboard("image/png", bytes, type) || type != "image/png") return nullptr;
    // The 1 makes SDL_image close the stream. The stream only points into bytes, which has to live
    // until decoding is done.
    return Surface(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
}

TEST(ClipboardTest, SetImageOffersPngBehindTargetsAndIsReplacedByTheNext) {
    Surface first = Pattern(120, 80, SDL_PIXELFORMAT_ABGR8888);
    Surface second = Pattern(64, 200, SDL_PIXELFORMAT_RGB24);
    ASSERT_TRUE(GuiClipboard::setImage(first.get()));
    std::vector<unsigned char> bytes;
    std::string type;
    std::vector<std::string> targets;
    ASSERT_TRUE(X11TestReadClipboard("TARGETS", bytes, type, &targets));
    EXPECT_EQ(type, "ATOM");
    // The order is compared as well, and no text target may appear, so programs looking for text
    // find none.
    EXPECT_EQ(targets, (std::vector<std::string>{"TARGETS", "image/png"}));
    Surface read = ReadOwnersImage();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(SamePixels(read.get(), first.get()));
    EXPECT_FALSE(X11TestReadClipboard("UTF8_STRING", bytes, type)) << "other targets are refused";

    // The new picture has another size and no alpha, so leftovers of the first owner could not
    // pass for it.
    ASSERT_TRUE(GuiClipboard::setImage(second.get()));
    read = ReadOwnersImage();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(SamePixels(read.get(), second.get()));
    // Our own reader sees our own owner like any other.
    EXPECT_TRUE(GuiClipboard::hasImage());
    Surface image(GuiClipboard::getImage());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(SamePixels(image.get(), second.get()));
}

TEST(ClipboardTest, SetImageRefusesPngLargerThanOneRequest) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Xlib reports the limit in units of 4 bytes: 4194303 units would be 16777212 bytes.
    long maxRequestBytes = XExtendedMaxRequestSize(display) * 4;
    XCloseDisplay(display);
    Surface noise = Noise(2400, 2400);
    // The limit depends on the server, so the test first makes sure that its picture exceeds it.
    // The raw pixels alone are 2400 * 2400 * 4 = 23040000 bytes.
    ASSERT_GT(long(X11TestPng(noise.get()).size()), maxRequestBytes) << "noise does not compress";
    EXPECT_FALSE(GuiClipboard::setImage(noise.get()));
}

TEST(ClipboardTest, ProcessWithLiveOwnerExitsAtOnce) {
    // In this style the child runs the test program anew instead of continuing a fork of this one,
    // so it does not inherit an owner or a display connection from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = Clock::now();
    // std::exit runs the handlers and static destructors of a normal program end, which is where a
    // live owner could hang. Code 3 tells a failure to become owner apart from a failed exit.
    EXPECT_EXIT(
        {
            alarm(5);  // a hanging exit fails instead of blocking the test
            Surface image = Pattern(16, 16, SDL_PIXELFORMAT_ABGR8888);
            bool owner = GuiClipboard::setImage(image.get()) && GuiClipboard::hasImage();
            std::exit(owner ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // Includes starting the child and setting the picture, and is far below the alarm's 5 seconds.
    EXPECT_LT(SecondsSince(start), 1.5);
}

}  // namespace
