// A cairo panel wider than the renderer's largest texture (the X server's GL
// renderer has such a limit) stays empty and draws nothing.
#include "controls/cairo_panel.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "tests/gui/test_app_support.h"

namespace {

TEST(CairoPanelGl, WiderThanTheLargestTextureStaysEmpty) {
    GuiTestEnvironment(true);
    GuiTestApp app(400, 300);
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(app.main->renderer, &info), 0);
    ASSERT_GT(info.max_texture_width, 0) << info.name;
    auto* wide = static_cast<GuiCairoPanel*>(app.main->root->addChild(
        new GuiCairoPanel(nullptr, 1, 0, 0, info.max_texture_width + 1, 10, SDL_Color{}, app.main->renderer)));
    EXPECT_FALSE(wide->ready());
    EXPECT_EQ(wide->texture, nullptr);
    EXPECT_EQ(wide->surface, nullptr);
    EXPECT_EQ(wide->pixels, nullptr);
    app.passes(2);
    wide->resize(app.main->renderer, info.max_texture_width, 10);
    EXPECT_TRUE(wide->ready());
}

}  // namespace
