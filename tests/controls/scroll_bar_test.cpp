// Scroll-bar geometry: thumb layout, drags clamped at both ends, page clicks.
#include "controls/scroll_bar.h"

#include <gtest/gtest.h>

namespace {

// Checks the scroll bar's arithmetic by laying out bars with known numbers and comparing thumb
// rectangles, drag positions, page steps, hit tests and drawn pixels. The helper sets the
// orientation (0 vertical, 1 horizontal) and the minimum thumb length; layout must run before a
// drag, click or drawing, which work from the track and thumb it stores. A drag also needs
// beginDrag first, and dragTo is then given the mouse position along the bar's axis.
GuiScrollBar Bar(int orientation, int minThumb) {
    GuiScrollBar bar;
    bar.orientation = orientation;
    bar.minThumbLength = minThumb;
    return bar;
}

// thumbOffset counts from the track's start, not from the window's, so one row serves both axes:
// the test adds 7 for the vertical bar and 3 for the horizontal one.
struct LayoutCase {
    const char* what;
    int trackLength, minThumb, content, view, scroll, maxScroll;
    int thumbOffset, thumbLength;
};

TEST(ScrollBar, LayoutPlacesThumbAlongEitherAxis) {
    // First row: 100 * 50 / 1000 gives a thumb of 5, raised to 20; the thumb can then travel 80,
    // and 475 of 950 puts it at 40. Last row: the thumb is 25, the travel 75, and 1 of 2 gives
    // 37.5, rounded to 38.
    const LayoutCase cases[] = {
        {"minimum raises a small thumb", 100, 20, 1000, 50, 475, 950, 40, 20},
        {"negative maximum means content less view", 100, 20, 1000, 50, 475, -1, 40, 20},
        {"at the end", 100, 20, 1000, 50, 950, -1, 80, 20},
        {"proportional thumb", 200, 16, 400, 100, 150, -1, 75, 50},
        {"empty content gives the full track", 100, 20, 0, 50, 30, -1, 0, 100},
        {"view larger than content reaches beyond", 100, 20, 40, 80, 10, -1, 0, 200},
        {"track shorter than the minimum", 10, 20, 1000, 50, 500, -1, 0, 20},
        {"maximum of zero divides by one", 100, 20, 1000, 50, 0, 0, 0, 20},
        {"half rounds away from zero", 100, 16, 1000, 250, 1, 2, 38, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GuiScrollBar v = Bar(0, c.minThumb);
        v.layout(5, 7, 12, c.trackLength, c.content, c.view, c.scroll, c.maxScroll);
        EXPECT_EQ(v.track.y, 7);
        EXPECT_EQ(v.thumb.y, 7 + c.thumbOffset);
        EXPECT_EQ(v.thumb.h, c.thumbLength);
        EXPECT_EQ(v.thumb.x, 5);
        EXPECT_EQ(v.thumb.w, 12);

        GuiScrollBar hz = Bar(1, c.minThumb);
        hz.layout(3, 9, c.trackLength, 14, c.content, c.view, c.scroll, c.maxScroll);
        EXPECT_EQ(hz.thumb.x, 3 + c.thumbOffset);
        EXPECT_EQ(hz.thumb.w, c.thumbLength);
        EXPECT_EQ(hz.thumb.y, 9);
        EXPECT_EQ(hz.thumb.h, 14);
    }
}

TEST(ScrollBar, DragIsRelativeAndClampedAtBothEnds) {
    GuiScrollBar bar = Bar(0, 20);
    bar.layout(0, 10, 12, 100, 1000, 50, 475, -1);  // thumb at 50..70
    bar.beginDrag(55);
    EXPECT_TRUE(bar.dragging);
    EXPECT_EQ(bar.dragStartThumb, 50);
    // Grabbed 5 px below its start, the thumb stays put while the mouse does, so the scroll
    // position comes back unchanged.
    EXPECT_EQ(bar.dragTo(55, 1000, 50, -1), 475);
    EXPECT_EQ(bar.dragTo(-500, 1000, 50, -1), 0);
    EXPECT_EQ(bar.dragTo(5000, 1000, 50, -1), 950);
    EXPECT_EQ(bar.dragTo(5000, 1000, 50, 700), 700);
    // Eight px take the thumb from offset 40 to 48; 48 / 80 * 950 is 570.
    EXPECT_EQ(bar.dragTo(55 + 8, 1000, 50, -1), 570);  // offset 48 of 80
    // A negative maximum yields 0; a full-length thumb gives range 1 and 0.
    EXPECT_EQ(bar.dragTo(5000, 10, 50, -1), 0);
    GuiScrollBar full = Bar(0, 20);
    full.layout(0, 0, 12, 100, 50, 100, 0, -1);
    full.beginDrag(10);
    EXPECT_EQ(full.dragTo(90, 50, 100, -1), 0);
}

TEST(ScrollBar, DragWorksAfterRelayout) {
    GuiScrollBar bar = Bar(1, 16);
    bar.layout(0, 0, 200, 14, 400, 100, 0, -1);  // thumb 0..50, range 150
    bar.beginDrag(10);
    const int pos = bar.dragTo(85, 400, 100, -1);
    EXPECT_EQ(pos, 150);
    bar.layout(0, 0, 200, 14, 400, 100, pos, -1);
    // The relayout has moved the thumb to 75, yet the same mouse position still gives 150: a drag
    // measures from the thumb start stored by beginDrag, not from the current thumb.
    EXPECT_EQ(bar.dragTo(85, 400, 100, -1), 150);
    EXPECT_EQ(bar.dragTo(10, 400, 100, -1), 0);
}

TEST(ScrollBar, PageClickAroundTheThumb) {
    GuiScrollBar bar = Bar(0, 20);
    bar.layout(0, 0, 12, 100, 1000, 50, 475, -1);  // thumb 40..60
    struct {
        int mouse, scroll, expected;
    } cases[] = {
        {39, 475, 425}, {39, 30, 0},      // before: never negative
        {40, 475, 475}, {60, 475, 475},   // on the thumb, its last pixel included
        {61, 475, 525}, {61, 990, 1040},  // after: not limited here
    };
    // Pixel 60 still counts as the thumb here, although the hit tests treat the end of a rectangle
    // as outside.
    for (const auto& c : cases) EXPECT_EQ(bar.pageClick(c.mouse, c.scroll, 50), c.expected) << c.mouse;
}

TEST(ScrollBar, HitTestsAreHalfOpen) {
    GuiScrollBar bar = Bar(0, 20);
    bar.layout(10, 20, 12, 100, 1000, 50, 0, -1);
    EXPECT_TRUE(bar.hitTestThumb(10, 20));
    EXPECT_TRUE(bar.hitTestThumb(21, 39));
    EXPECT_FALSE(bar.hitTestThumb(22, 30));
    EXPECT_FALSE(bar.hitTestThumb(15, 40));
    EXPECT_TRUE(bar.hitTestTrack(15, 119));
    EXPECT_FALSE(bar.hitTestTrack(15, 120));
    EXPECT_FALSE(bar.hitTestTrack(9, 50));
}

TEST(ScrollBar, RenderFillsTrackThenThumb) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 40, 120, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    GuiScrollBar bar = Bar(0, 20);
    bar.layout(10, 0, 12, 100, 1000, 50, 475, -1);
    bar.render(renderer, SDL_Color{230, 230, 230, 255}, SDL_Color{160, 160, 160, 255});
    auto pixel = [&](int x, int y) {
        // The pitch is in bytes and a pixel takes four, hence the division; the mask drops alpha.
        Uint32 value = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
        return value & 0xffffff;
    };
    EXPECT_EQ(pixel(12, 5), 0xe6e6e6u);
    EXPECT_EQ(pixel(12, 45), 0xa0a0a0u);
    EXPECT_EQ(pixel(12, 60), 0xe6e6e6u);
    EXPECT_EQ(pixel(5, 45), 0u);
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace
