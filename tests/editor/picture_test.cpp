// Decoding pictures for the image loader: header sizes and the refusal of
// pictures too large to decode, which the editor then shows as a box.
#include "tests/editor/editor_support.h"

#include <SDL_image.h>

#include "editor/picture.h"

namespace {

std::string PngBytes(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 30, 30));
    std::string buffer(1 << 16, '\0');
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    IMG_SavePNG_RW(s, rw, 0);
    buffer.resize(static_cast<size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return buffer;
}

void PutBigEndian(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

TEST(Pictures, HeaderSizes) {
    std::string png = PngBytes(3, 2);
    std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC0\x00\x11\x08\x01\x2C\x02\x58", 19);
    // Logical screen 320 x 240 without a colour table, then the first frame.
    std::string gif = std::string("GIF89a\x40\x01\xF0\x00\x00\x00\x00", 13) +
                      std::string("\x2C\x00\x00\x00\x00\x40\x01\xF0\x00\x00", 10);
    std::string bmp = "BM" + std::string(16, '\0') + std::string("\x10\x00\x00\x00\xF8\xFF\xFF\xFF", 8) + "xx";
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        uint32_t w, h;
    } cases[] = {
        {"png", png, true, 3, 2},
        {"jpeg after an APP0 segment", jpeg, true, 600, 300},
        {"gif", gif, true, 320, 240},
        {"gif without a frame", gif.substr(0, 13), false, 0, 0},
        {"bmp stored top down", bmp, true, 16, 8},
        {"png cut short", png.substr(0, 20), false, 0, 0},
        {"jpeg without a frame", std::string("\xFF\xD8\xFF\xE0\x00\x04xx", 8), false, 0, 0},
        {"text", "kein Bild", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(EditorPictureHeaderSize(c.bytes, w, h), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}

class HugePictures : public EditorTest {};

TEST_F(HugePictures, AreRefusedBeforeDecodingAndShowAsBoxes) {
    std::string small = PngBytes(30, 20);
    std::string huge = small;
    PutBigEndian(huge, 16, 10000);  // 10000 x 5000 = 50 million pixels
    PutBigEndian(huge, 20, 5000);
    SDL_Surface* ok = EditorDecodePicture(small);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->w, 30);
    SDL_FreeSurface(ok);
    EXPECT_EQ(EditorDecodePicture(huge), nullptr);

    make(400, 300);
    ed->imageLoader = [&](const std::string& object, int&, int&) {
        return EditorDecodePicture(object == "riesig" ? huge : small);
    };
    RtDocument d;
    d.insertObject(RtPos{0, 0}, "riesig", "riesig.png");
    d.insertObject(d.end(), "klein", "klein.png");
    ed->setDocument(d);
    draw();
    int boxes = 0, pictures = 0;
    for (size_t i = 0; i < ed->doc.blocks.size(); ++i) {
        if (ed->doc.block(i).kind != RtBlock::Object) continue;
        const RichTextEditor::Frag& f = ed->layouts[i].lines[0].frags[0];
        if (f.image != nullptr)
            ++pictures;
        else if (f.text == "riesig.png")
            ++boxes;
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(pictures, 1);
    SaveScreenshot(app->main->renderer, 640, 480, "editor_refused_picture");
}

}  // namespace
