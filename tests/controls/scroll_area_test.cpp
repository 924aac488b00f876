// The scrolled view shared by the list, the tree list and the text control:
// which bars show, clamping, revealing, the wheel, presses and drags.
#include "controls/scroll_area.h"

#include <gtest/gtest.h>

namespace {

// Counts the times the area hands a moved offset back to its control.
struct Area : GuiScrollArea {
    // The default sizes are the base of the figures in most tests here: a bar takes 14 px from the
    // view, and a thumb is at least 16 px long.
    explicit Area(int thickness = 14, int minThumb = 16) : GuiScrollArea(thickness, minThumb) {}
    int moves = 0;
    void scrolled() override { ++moves; }
};

// SDL_Rect is a plain C struct without operator==, so EXPECT_EQ cannot compare two of them.
bool SameRect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST(ScrollArea, LayoutShowsTheBarsTheContentNeeds) {
    // An area of 200 x 100 at (10, 20); bars 14 px.
    const struct {
        const char* what;
        int contentW, contentH;
        bool sideways, vertical, horizontal;
    } cases[] = {
        {"fits exactly", 200, 100, true, false, false},
        {"tall", 150, 300, true, true, false},
        {"tall, and the vertical bar leaves too little width", 190, 300, true, true, true},
        {"wide", 300, 50, true, false, true},
        {"wide, and the horizontal bar leaves too little height", 300, 90, true, true, true},
        {"wrapped text shows no horizontal bar", 300, 300, false, true, false},
    };
    // One bar can call for the other. Content 190 wide fits in 200, but the vertical bar leaves
    // 186, so the horizontal one shows too. Likewise content 90 high fits in 100 but not in the 86
    // above a horizontal bar.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area area;
        area.layoutScrollBars(SDL_Rect{10, 20, 200, 100}, c.contentW, c.contentH, 0, c.sideways);
        EXPECT_EQ(area.vScroll.visible, c.vertical);
        EXPECT_EQ(area.hScroll.visible, c.horizontal);
        const int viewW = c.vertical ? 186 : 200, viewH = c.horizontal ? 86 : 100;
        EXPECT_EQ(area.viewWidth(200), viewW);
        EXPECT_EQ(area.viewHeight(100), viewH);
        // The track begins where the view ends and is only as long as the view, which leaves the
        // corner free when both bars show.
        if (c.vertical) {
            EXPECT_TRUE(SameRect(area.vScroll.track, SDL_Rect{10 + viewW, 20, 14, viewH}));
        }
        if (c.horizontal) {
            EXPECT_TRUE(SameRect(area.hScroll.track, SDL_Rect{10, 20 + viewH, viewW, 14}));
        }
        EXPECT_EQ(area.moves, 0) << "a layout is the control's own doing";
    }
}

TEST(ScrollArea, LayoutClampsTheOffsets) {
    // 400 x 1000 in 200 x 100 shows both bars: the view is 186 x 86, the
    // offsets reach 214 and 914.
    const struct {
        const char* what;
        // snapY is the line height, 0 for none. It rounds only the last offset: 914 holds 22 whole
        // lines of 40, so the limit becomes 880, while 333 inside the range is not pulled to a
        // line.
        int startX, startY, snapY;
        bool sideways;
        int wantX, wantY;
    } cases[] = {
        {"past the end", 9999, 9999, 0, true, 214, 914},
        {"before the start", -30, -1, 0, true, 0, 0},
        {"inside keeps its pixel", 77, 333, 40, true, 77, 333},
        {"the last offset is a whole line", 0, 9999, 40, true, 0, 880},
        {"no sideways scrolling", 77, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area area;
        // The offsets are set before the layout because the layout is what clamps them.
        area.scrollX = c.startX;
        area.scrollY = c.startY;
        area.layoutScrollBars(SDL_Rect{0, 0, 200, 100}, 400, 1000, c.snapY, c.sideways);
        EXPECT_EQ(area.scrollX, c.wantX);
        EXPECT_EQ(area.scrollY, c.wantY);
    }
}

TEST(ScrollArea, ThumbReachesTheTrackEndAtTheSnappedLastOffset) {
    Area area;
    area.scrollY = 9999;
    area.layoutScrollBars(SDL_Rect{0, 0, 100, 100}, 50, 1000, 40);  // last offset 880, not 900
    ASSERT_EQ(area.scrollY, 880);
    // The thumb is 16 px in a 100 px track, so it travels 84 px. Mapped over 900, offset 880 would
    // put it near 82 and its foot 2 px short; the travel must be mapped over the snapped 880.
    EXPECT_EQ(area.vScroll.thumb.y + area.vScroll.thumb.h, 100);
}

TEST(ScrollArea, HiddenBarStopsBeingDragged) {
    Area area;
    area.layoutScrollBars(SDL_Rect{0, 0, 200, 100}, 400, 1000);
    area.vScroll.dragging = area.hScroll.dragging = true;
    // Height 50 fits even above the horizontal bar, so only the vertical bar goes, and only its
    // drag ends.
    area.layoutScrollBars(SDL_Rect{0, 0, 200, 100}, 400, 50);  // no longer tall
    EXPECT_FALSE(area.vScroll.dragging);
    EXPECT_TRUE(area.hScroll.dragging);
}

TEST(ScrollArea, RevealMovesAsLittleAsItCan) {
    // Below the view, the offset becomes the item's end plus margin minus the view: 170 + 20 + 20
    // - 100 = 110. Above it, the start minus margin: 110 - 20 = 90. A result under zero, such as
    // 10 - 20, is held at 0.
    const struct {
        const char* what;
        int offset, start, length, view, margin, want;
    } cases[] = {
        {"already shown", 100, 150, 20, 100, 0, 100},
        {"flush with the foot", 100, 180, 20, 100, 0, 100},
        {"above: its top at the view's top", 100, 40, 20, 100, 0, 40},
        {"below: its foot at the view's foot", 100, 190, 20, 100, 0, 110},
        {"margin above", 100, 110, 20, 100, 20, 90},
        {"margin below", 100, 170, 20, 100, 20, 110},
        {"a caret has no length", 0, 195, 0, 200, 20, 15},
        {"never before the start", 50, 10, 0, 100, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GuiScrollArea::revealOffset(c.offset, c.start, c.length, c.view, c.margin), c.want);
    }
}

TEST(ScrollArea, RevealRowNeedsAView) {
    Area area;
    // A view height of 0 leaves the offset alone and does not call scrolled().
    area.revealRow(10, 20, 0);
    EXPECT_EQ(area.scrollY, 0);
    EXPECT_EQ(area.moves, 0);
    // Row 10 of 20 px spans 200 to 220, and 220 - 100 gives 120.
    area.revealRow(10, 20, 100);
    EXPECT_EQ(area.scrollY, 120);
    EXPECT_EQ(area.moves, 1);
    // Row 9 spans 180 to 200, already inside 120 to 220, so the offset stays.
    area.revealRow(9, 20, 100);
    EXPECT_EQ(area.scrollY, 120);
    EXPECT_EQ(area.moves, 2) << "the control lays out even when the row was shown";
}

TEST(ScrollArea, WheelStepsByLinesAndSideways) {
    // A positive notch lowers the offset: two up give 500 - 2 * 18 = 464. With shift, one notch
    // down moves both axes, 18 px down and 40 px sideways.
    const struct {
        const char* what;
        int notchY, notchX;
        bool shift;
        int line, wantX, wantY;
    } cases[] = {
        {"a notch down scrolls a line", -1, 0, false, 18, 500, 518},
        {"two notches up", 2, 0, false, 18, 500, 464},
        {"lines without height step 16 px", -1, 0, false, 0, 500, 516},
        {"a sideways notch scrolls 40 px", 0, 1, false, 18, 460, 500},
        {"shift turns a vertical notch sideways as well", -1, 0, true, 18, 540, 518},
        {"a sideways notch ignores shift", 0, -1, true, 18, 540, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area area;
        // No layout has run, so nothing limits these offsets; wheelScroll itself does not clamp
        // them to the content.
        area.scrollX = area.scrollY = 500;
        SDL_MouseWheelEvent wheel{};
        wheel.y = c.notchY;
        wheel.x = c.notchX;
        // The wheel event carries no modifier keys, so shift is set in SDL's global state, which
        // is reset after the call to keep it out of later cases.
        SDL_SetModState(c.shift ? KMOD_LSHIFT : KMOD_NONE);
        area.wheelScroll(wheel, c.line);
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(area.scrollX, c.wantX);
        EXPECT_EQ(area.scrollY, c.wantY);
        // A single call even where shift moves both axes.
        EXPECT_EQ(area.moves, 1);
    }
}

TEST(ScrollArea, PressesOnTheBars) {
    // 400 x 1000 in 200 x 100: vertical track x 186..199, y 0..85, thumb at
    // y 35..50 for offset 457; horizontal track y 86..99, x 0..185, thumb at
    // x 0..85. Pages: 86 - 18 down, 186 - 40 sideways.
    const struct {
        const char* what;
        int px, py;
        bool taken;
        int wantX, wantY;
        bool verticalDrag, horizontalDrag;
        // Pressing a thumb moves nothing yet; only a page step counts as a move. A page keeps one
        // line in view: 457 - 68 = 389 and 457 + 68 = 525.
        int moves;
    } cases[] = {
        {"vertical thumb starts a drag", 190, 40, true, 0, 457, true, false, 0},
        {"above the thumb pages up", 190, 10, true, 0, 389, false, false, 1},
        {"below the thumb pages down, unclamped", 190, 80, true, 0, 525, false, false, 1},
        {"horizontal thumb starts a drag", 40, 90, true, 0, 457, false, true, 0},
        {"right of the thumb pages sideways", 150, 90, true, 146, 457, false, false, 1},
        {"the corner is neither bar's", 190, 90, false, 0, 457, false, false, 0},
        {"the view is not the bars'", 50, 50, false, 0, 457, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area area;
        area.scrollY = 457;
        area.layoutScrollBars(SDL_Rect{0, 0, 200, 100}, 400, 1000);
        // The thumb is 16 px in an 86 px track, leaving 70 px of travel. Offset 457 is half of
        // 914, hence 35.
        ASSERT_EQ(area.vScroll.thumb.y, 35);
        EXPECT_EQ(area.pressScrollBars(c.px, c.py, 186, 86, 18), c.taken);
        EXPECT_EQ(area.scrollX, c.wantX);
        EXPECT_EQ(area.scrollY, c.wantY);
        EXPECT_EQ(area.vScroll.dragging, c.verticalDrag);
        EXPECT_EQ(area.hScroll.dragging, c.horizontalDrag);
        EXPECT_EQ(area.moves, c.moves);
    }
}

TEST(ScrollArea, ThumbLongerThanItsTrackTakesPressesOnlyWhereAsked) {
    // A view 18 px high under a 20 px minimum: the thumb reaches 2 px past
    // its track, beside the horizontal bar.
    for (const bool insideOnly : {false, true}) {
        SCOPED_TRACE(insideOnly ? "inside the track only" : "anywhere on the thumb");
        Area area(12, 20);
        area.pressesInsideTrackOnly = insideOnly;
        // The 12 px horizontal bar leaves 18 of the 30 px for the vertical track.
        area.layoutScrollBars(SDL_Rect{0, 0, 200, 30}, 400, 1000);
        ASSERT_EQ(area.vScroll.track.h, 18);
        ASSERT_EQ(area.vScroll.thumb.h, 20);
        // y 19 is the thumb's last row but lies past the track, which ends at 17. The flag alone
        // decides whether this press starts a drag.
        EXPECT_EQ(area.pressScrollBars(190, 19, 188, 18, 18), !insideOnly);
        EXPECT_EQ(area.vScroll.dragging, !insideOnly);
        EXPECT_TRUE(area.pressScrollBars(190, 5, 188, 18, 18)) << "inside the track it is the bar's either way";
    }
}

TEST(ScrollArea, DraggingMapsTheThumbToOffsets) {
    // 50 x 1000 in 100 x 100: a vertical bar only, track 100 px, thumb 16 px,
    // so 84 px of travel for offsets up to 900 (880 in lines of 40).
    const struct {
        // The thumb's top maps to the offset by 900 / 84 per pixel: 42 gives 450 and 41 gives 439.
        // In lines of 40, the latter goes down to 400.
        const char* what;
        int mouse, snapY, want;
    } cases[] = {
        {"half way", 42, 0, 450},
        {"rounded to the pixel", 41, 0, 439},
        {"down to a whole line", 41, 40, 400},
        {"held at the end", 500, 0, 900},
        {"held at the last whole line", 500, 40, 880},
        {"held at the start", -50, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Area area;
        area.layoutScrollBars(SDL_Rect{0, 0, 100, 100}, 50, 1000, c.snapY);
        EXPECT_FALSE(area.dragVScroll(c.mouse, 1000, c.snapY)) << "not before a press on the thumb";
        EXPECT_EQ(area.moves, 0);
        // The press lands on the thumb's top row, so the later mouse positions equal the thumb's
        // top. Grabbing it lower would shift the expected offsets.
        ASSERT_TRUE(area.pressScrollBars(90, 0, 86, 100, 0));
        EXPECT_TRUE(area.dragVScroll(c.mouse, 1000, c.snapY));
        EXPECT_EQ(area.scrollY, c.want);
        EXPECT_EQ(area.moves, 1);
        // Only the vertical thumb was pressed, so a sideways drag must be refused.
        EXPECT_FALSE(area.dragHScroll(c.mouse, 50));
        area.endScrollDrag();
        EXPECT_FALSE(area.scrollDragging());
    }
}

TEST(ScrollArea, CornerIsDrawnOnlyBetweenTwoBars) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 60, 60, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    // The renderer draws into the surface's memory, which lets the test read the pixels directly.
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    auto pixel = [&](int px, int py) {
        // pitch counts bytes, so a quarter of it is one row in 32-bit pixels. The mask drops
        // alpha.
        return static_cast<Uint32*>(surface->pixels)[py * surface->pitch / 4 + px] & 0xffffff;
    };
    // The corner is asked for at (0, 0), away from both bars, so that only
    // the corner can paint there.
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both bars" : "one bar");
        // Both passes share the surface, so it is blacked out first and any colour found comes
        // from this pass.
        SDL_FillRect(surface, nullptr, 0);
        Area area(12, 20);
        // Width 40 fits in the 48 px beside the vertical bar, and 200 does not; height 200 needs
        // the vertical bar in both passes.
        area.layoutScrollBars(SDL_Rect{0, 0, 60, 60}, both ? 200 : 40, 200);
        area.drawScrollBars(renderer, 0, 0);
        // (11, 11) is the last pixel of a 12 px square at the origin, and (12, 12) the first
        // beyond it.
        EXPECT_EQ(pixel(11, 11), both ? 0xe6e6e6u : 0u);
        EXPECT_EQ(pixel(12, 12), 0u) << "the corner is one bar thick";
    }
    // The renderer goes first because it draws into the surface.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace
