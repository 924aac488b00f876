// Pictures too large to decode, which the bounded decoder refuses: the
// editor shows them as a labelled box beside the pictures it draws.
#include "tests/editor/editor_support.h"

#include <SDL_image.h>

#include "gui/image_decode.h"

namespace {

// Encodes a plain red PNG in memory. The buffer is a fixed 64 KiB, ample for one flat colour, and
// the writer is left open by the 0 so that its position gives the encoded length before it is
// closed.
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
    // The highest byte goes first, as PNG stores its numbers: 10000 is 0x2710 and becomes 00 00 27
    // 10.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

class HugePictures : public EditorTest {};

TEST_F(HugePictures, AreRefusedBeforeDecodingAndShowAsBoxes) {
    std::string small = PngBytes(30, 20);
    std::string huge = small;
    // In a PNG the width starts at byte 16, behind the 8-byte signature, the chunk length and the
    // chunk type, and the height follows at byte 20.
    PutBigEndian(huge, 16, 10000);  // 10000 x 5000 = 50 million pixels
    PutBigEndian(huge, 20, 5000);
    SDL_Surface* ok = GuiDecodeImage(small.data(), small.size());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->w, 30);
    SDL_FreeSurface(ok);
    EXPECT_EQ(GuiDecodeImage(huge.data(), huge.size()), nullptr);

    make(400, 300);
    ed->imageLoader = [&](const std::string& object, int&, int&) {
        const std::string& bytes = object == "riesig" ? huge : small;
        return GuiDecodeImage(bytes.data(), bytes.size());
    };
    RtDocument d;
    d.insertObject(RtPos{0, 0}, "riesig", "riesig.png");
    d.insertObject(d.end(), "klein", "klein.png");
    ed->setDocument(d);
    draw();
    int boxes = 0, pictures = 0;
    for (size_t i = 0; i < ed->doc.blocks.size(); ++i) {
        if (ed->doc.block(i).kind != RtBlock::Object) continue;
        // Layouts run parallel to the document's blocks, so the same index finds an object's first
        // fragment.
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
