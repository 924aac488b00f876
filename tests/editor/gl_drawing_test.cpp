// The editor under the X server with OpenGL, as the program runs: textures,
// colour modulation and clipping give the same colours as in software.
#include "tests/editor/editor_support.h"

namespace {

TEST(GlDrawing, ShowcaseLooksAsInSoftware) {
    GuiTestEnvironment(true);
    auto app = std::make_unique<GuiTestApp>(640, 480);
    GuiWindow* root = app->main->root;
    auto* ed = new RichTextEditor(root, 7, 20, 20, 460, 440);
    ed->imageLoader = FakePictureLoader;
    root->addChild(ed);
    ed->setDocument(ShowcaseDocument());
    ed->anchor = RtPos{1, 2};
    ed->caret = RtPos{2, 0};
    SDL_Renderer* r = app->main->renderer;
    for (int i = 0; i < 2; ++i) {  // the second frame draws from kept textures
        SDL_SetRenderDrawColor(r, 212, 208, 200, 255);
        SDL_RenderClear(r);
        root->render(r);
    }
    SaveScreenshot(r, 640, 480, "editor_showcase_gl");
    SDL_Color bg = PixelAt(r, ed->x + ed->w - 30, ed->y + 3);
    EXPECT_EQ(bg.r, 255);
    EXPECT_EQ(bg.g, 255);
    EXPECT_EQ(bg.b, 255);
    const auto& styled = ed->layouts[1];
    const auto& last = styled.lines.back();
    int endX = ed->x + 14 + styled.textX + ed->xInLine(ed->doc.block(1), last, last.end);
    SDL_Color mark = PixelAt(r, endX + 3, ed->y + styled.y + last.y + last.height / 2);
    EXPECT_EQ(mark.r, 0);
    EXPECT_EQ(mark.g, 120);
    EXPECT_EQ(mark.b, 215);
    app.reset();
}

}  // namespace
