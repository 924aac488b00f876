// Drawing: colours read back from the software renderer, and screenshots of
// the editor with styles, lists, links, pictures, selection and caret.
#include "tests/editor/editor_support.h"

namespace {

using Drawing = EditorTest;

bool Is(SDL_Color c, int r, int g, int b) { return c.r == r && c.g == g && c.b == b; }

::testing::AssertionResult PixelIs(SDL_Renderer* renderer, int x, int y, int r, int g, int b) {
    SDL_Color c = PixelAt(renderer, x, y);
    if (Is(c, r, g, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is (" << int(c.r) << "," << int(c.g) << ","
                                         << int(c.b) << "), not (" << r << "," << g << "," << b << ")";
}

TEST_F(Drawing, ColoursOfTextSelectionLinksAndCaret) {
    make(460, 440, 20, 20);
    ed->setDocument(ShowcaseDocument());
    SDL_Renderer* r = app->main->renderer;
    app->windowHasFocus = true;
    ed->update(SDL_GetTicks());
    ASSERT_TRUE(ed->caretActive);

    // Selection from the middle of the styled paragraph to offset 0 of the
    // first list item: the rest of the paragraph and the 6 px mark of its end.
    ed->anchor = RtPos{1, 2};
    ed->caret = RtPos{2, 0};
    draw();
    SaveScreenshot(r, 640, 480, "editor_showcase_selection");
    EXPECT_TRUE(PixelIs(r, ed->x + ed->w - 30, ed->y + 3, 255, 255, 255));  // background
    const auto& styled = ed->layouts[1];
    const auto& last = styled.lines.back();
    int endX = ed->x + 14 + styled.textX + ed->xInLine(ed->doc.block(1), last, last.end);
    int midY = ed->y + styled.y + last.y + last.height / 2;
    EXPECT_TRUE(PixelIs(r, endX + 3, midY, 0, 120, 215));  // the mark of the selected break
    EXPECT_TRUE(PixelIs(r, endX + 8, midY, 255, 255, 255));
    // Selected text is white on blue.
    const auto& firstLine = styled.lines[0];
    int whites = 0, blues = 0;
    for (int x = ed->x + 14 + ed->xInLine(ed->doc.block(1), firstLine, 2); x < endX; ++x)
        for (int y = ed->y + styled.y; y < ed->y + styled.y + firstLine.height; ++y) {
            SDL_Color c = PixelAt(r, x, y);
            whites += Is(c, 255, 255, 255);
            blues += Is(c, 0, 120, 215);
        }
    EXPECT_GT(whites, 20);
    EXPECT_GT(blues, whites);
    // Nothing of the list item is marked.
    const auto& item = ed->layouts[2];
    EXPECT_TRUE(PixelIs(r, ed->x + 14 + item.textX + 100, ed->y + item.y + item.lines[0].baseline - 3, 255, 255, 255));

    // The link is blue and underlined; its underline lies 2 px below the baseline.
    ed->anchor = ed->caret = RtPos{0, 0};
    draw();
    bool found = false;
    for (const auto& line : styled.lines)
        for (const auto& f : line.frags)
            if (!f.style.url.empty()) {
                found = true;
                int uy = ed->y + styled.y + line.y + line.baseline + 2;
                int ux = ed->x + 14 + styled.textX + f.x;
                EXPECT_TRUE(PixelIs(r, ux, uy, 20, 80, 190));
                EXPECT_TRUE(PixelIs(r, ux + f.width - 1, uy, 20, 80, 190));
            }
    EXPECT_TRUE(found);

    // The caret: 2 px in the text colour, where caretRect says.
    ed->caret = ed->anchor = RtPos{1, 0};
    ed->caretOn = true;
    draw();
    SDL_Rect c;
    ASSERT_TRUE(ed->caretRect(ed->caret, c));
    EXPECT_TRUE(PixelIs(r, ed->x + 14 + c.x, ed->y + c.y + c.h / 2, 25, 25, 25));
    EXPECT_TRUE(PixelIs(r, ed->x + 14 + c.x + 1, ed->y + c.y + c.h / 2, 25, 25, 25));
    SaveScreenshot(r, 640, 480, "editor_showcase_caret");
}

TEST_F(Drawing, ReadOnlyHasItsOwnBackgroundAndNoCaret) {
    make(300, 200);
    ed->setDocument(Paragraphs({"Nur lesen"}));
    ed->setReadOnly(true);
    app->windowHasFocus = true;
    ed->update(SDL_GetTicks());
    draw();
    SDL_Renderer* r = app->main->renderer;
    SaveScreenshot(r, 640, 480, "editor_read_only");
    EXPECT_TRUE(PixelIs(r, ed->x + ed->w - 30, ed->y + ed->h - 5, 250, 250, 247));
    SDL_Rect c;
    ASSERT_TRUE(ed->caretRect(ed->caret, c));
    EXPECT_TRUE(PixelIs(r, ed->x + 14 + c.x, ed->y + c.y + c.h / 2, 250, 250, 247));
}

TEST_F(Drawing, SelectedObjectsAndPictures) {
    make(460, 440, 20, 20);
    ed->setDocument(ShowcaseDocument());
    SDL_Renderer* r = app->main->renderer;
    size_t pictureBlock = 8;
    ASSERT_EQ(ed->doc.block(pictureBlock).kind, RtBlock::Object);
    ed->layOut();
    const auto& bl = ed->layouts[pictureBlock];
    int px = ed->x + 14 + bl.textX + 20, py = ed->y + bl.y + 4 + 20;
    ed->scrollY = 0;
    // A selection that ends at offset 0 of the object leaves it unmarked.
    ed->anchor = RtPos{7, 0};
    ed->caret = RtPos{pictureBlock, 0};
    draw();
    EXPECT_TRUE(PixelIs(r, px, py, 40, 160, 60));
    EXPECT_TRUE(PixelIs(r, px - 20 - 2, py, 255, 255, 255));
    // Offset 1 marks it: a blue frame around the picture.
    ed->caret = RtPos{pictureBlock, 1};
    draw();
    EXPECT_TRUE(PixelIs(r, px, py, 40, 160, 60));
    EXPECT_TRUE(PixelIs(r, px - 20 - 2, py, 0, 120, 215));
    // A selected inline picture stays visible under a translucent blue tint.
    const auto& inl = ed->layouts[7];
    const RichTextEditor::Frag* pic = nullptr;
    for (const auto& f : inl.lines[0].frags)
        if (f.image != nullptr) pic = &f;
    ASSERT_NE(pic, nullptr);
    int ix = ed->x + 14 + inl.textX + pic->x + pic->width / 2;
    int iy = ed->y + inl.y + inl.lines[0].baseline - pic->imageHeight / 2;
    SDL_Color tinted = PixelAt(r, ix, iy);
    EXPECT_FALSE(Is(tinted, 40, 160, 60));
    EXPECT_GT(tinted.g, 100);  // the green picture shows through
    EXPECT_GT(tinted.b, 60);
    SaveScreenshot(r, 640, 480, "editor_selected_objects");
}

TEST_F(Drawing, ScrollBarShowsWhileTheContentIsTaller) {
    make(300, 120);
    ed->setDocument(Paragraphs({"eins"}));
    draw();
    EXPECT_FALSE(ed->scrollBar.visible);
    ed->setDocument(Paragraphs({"eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben"}));
    draw();
    ASSERT_TRUE(ed->scrollBar.visible);
    SDL_Renderer* r = app->main->renderer;
    EXPECT_TRUE(PixelIs(r, ed->x + ed->w - 7, ed->y + 3, 180, 180, 180));          // thumb at the top
    EXPECT_TRUE(PixelIs(r, ed->x + ed->w - 7, ed->y + ed->h - 3, 235, 235, 235));  // track below it
    SaveScreenshot(r, 640, 480, "editor_scroll_bar");
}

}  // namespace
