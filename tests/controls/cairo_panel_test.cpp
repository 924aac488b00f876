// The cairo panel: upload rate, uploads only after changes, stretching with
// the window, and sizes it cannot be made at.
#include "controls/cairo_panel.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

// Checks how a panel's cairo drawing reaches the window. Cairo paints into the panel's memory; a
// pass uploads that to a texture when the rate and the change flag allow it, and PixelAt reads
// what was drawn. A panel without a renderer or with an empty size has no cairo context, so a test
// may paint only once the panel is ready. The rate itself can be checked without a window, as
// here.
TEST(CairoPanel, TargetFramesPerSecond) {
    GuiCairoPanel panel(nullptr, 1, 0, 0, 4, 4, SDL_Color{}, nullptr);
    const struct {
        int fps;
        Uint32 interval;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1000}, {3, 333}, {30, 33}, {60, 16}, {1000, 1}, {2000, 0}};
    for (const auto& c : cases) {
        panel.setTargetFPS(c.fps);
        EXPECT_EQ(panel.frameIntervalMs, c.interval) << c.fps;
    }
    EXPECT_FALSE(panel.ready()) << "without a renderer nothing is made";
}

class CairoPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(400, 300);
    }
    GuiCairoPanel* add(int x, int y, int w, int h) {
        return static_cast<GuiCairoPanel*>(
            app->main->root->addChild(new GuiCairoPanel(nullptr, 1, x, y, w, h, SDL_Color{}, app->main->renderer)));
    }
    // Fills the whole surface in memory only; it does not mark the content as changed, which is
    // left to the caller.
    void paint(GuiCairoPanel* panel, double r, double g, double b) {
        cairo_set_source_rgb(panel->cr, r, g, b);
        cairo_paint(panel->cr);
    }
    std::unique_ptr<GuiTestApp> app;
};

TEST_F(CairoPanelTest, UploadsOnlyWhenChangedAndStretches) {
    GuiCairoPanel* panel = add(20, 20, 200, 100);
    ASSERT_TRUE(panel->ready());
    panel->uploadOnlyWhenChanged = true;
    paint(panel, 1, 0, 0);
    // The first upload needs no contentChanged: a new panel counts as changed.
    app->passes(2);
    SDL_Renderer* r = app->main->renderer;
    EXPECT_EQ(PixelAt(r, 50, 50).r, 255);
    paint(panel, 0, 0, 1);  // no contentChanged: the texture keeps red
    app->passes(2);
    EXPECT_EQ(PixelAt(r, 50, 50).r, 255);
    panel->contentChanged();
    app->passes(2);
    EXPECT_EQ(PixelAt(r, 50, 50).b, 255);
    EXPECT_EQ(PixelAt(r, 50, 50).r, 0);

    // The panel grows by what the window grows: 400 to 450 makes 200 into 250, and 300 to 320
    // makes 100 into 120.
    app->renderResized(app->main->windowId, 450, 320);
    EXPECT_EQ(panel->w, 250);
    EXPECT_EQ(panel->h, 120);
    EXPECT_TRUE(panel->ready());
    // Shrinking by 350 and 220 would go below zero, so both sides stop at 1.
    app->renderResized(app->main->windowId, 100, 100);
    EXPECT_EQ(panel->w, 1);
    EXPECT_EQ(panel->h, 1);
    panel->stretchWidth = false;
    // The height grows from the clamped value, 1 + 200 = 201, and does not return to its earlier
    // size. The width stays, as its stretching is off.
    app->renderResized(app->main->windowId, 500, 300);
    EXPECT_EQ(panel->w, 1);
    EXPECT_EQ(panel->h, 201);
}

TEST_F(CairoPanelTest, RateLimitsUploads) {
    GuiCairoPanel* panel = add(0, 0, 10, 10);
    panel->setTargetFPS(10);
    panel->uploadOnlyWhenChanged = true;
    panel->lastUploadTicks = SDL_GetTicks();
    EXPECT_FALSE(panel->needsRedraw());
    // Ten frames per second make an interval of 100 ms, and an upload exactly that old is already
    // due.
    panel->lastUploadTicks = SDL_GetTicks() - 100;
    EXPECT_TRUE(panel->needsRedraw());
}

TEST_F(CairoPanelTest, EmptySizeLeavesItEmpty) {
    GuiCairoPanel* zero = add(0, 0, 0, 0);
    EXPECT_FALSE(zero->ready());
    EXPECT_EQ(zero->pixels, nullptr);
    EXPECT_EQ(zero->cr, nullptr);
    app->passes(2);  // drawing an empty panel is harmless
    zero->resize(app->main->renderer, 30, 30);
    EXPECT_TRUE(zero->ready());
    // One side of 0 is enough to make a ready panel empty again.
    zero->resize(app->main->renderer, 30, 0);
    EXPECT_FALSE(zero->ready());
}

TEST_F(CairoPanelTest, Screenshot) {
    GuiCairoPanel* panel = add(20, 20, 360, 260);
    paint(panel, 1, 1, 1);
    cairo_set_source_rgb(panel->cr, 0.1, 0.4, 0.8);
    cairo_arc(panel->cr, 180, 130, 90, 0, 6.2832);
    // Filling also clears the path, so the frame stroked below does not include the circle.
    cairo_fill(panel->cr);
    cairo_set_source_rgb(panel->cr, 0, 0, 0);
    cairo_set_line_width(panel->cr, 4);
    cairo_rectangle(panel->cr, 10, 10, 340, 240);
    cairo_stroke(panel->cr);
    panel->contentChanged();
    app->passes(2);
    ASSERT_TRUE(SaveScreenshot(app->main->renderer, 400, 300, "controls_cairo_panel"));
    // The circle's centre 180,130 plus the panel's offset of 20,20; its blue is 0.8 * 255 = 204.
    const SDL_Color centre = PixelAt(app->main->renderer, 200, 150);
    EXPECT_EQ(centre.b, 204);
}

}  // namespace
