// The path bar: segments of a path, layout with the ellipsis, which clicks
// navigate, hover, and the owner's answer through setValueText.
#include "controls/path_bar.h"

#include <gtest/gtest.h>

#include "gui/engine.h"
#include "gui/text.h"
#include "tests/gui/test_app_support.h"

namespace {

// Bars are built under the main window's root, and their navigation requests land in asked. Mouse
// events go in through Route at the root, in window coordinates, while layout and value calls go
// to the bar directly. asked keeps growing until a test clears it, so a test that checks several
// clicks has to empty it before each.
class PathBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        app = std::make_unique<GuiTestApp>(700, 160);
        root = app->main->root;
    }
    // The bar is 26 px high and the test never deletes it after addChild. Its callback says yes to
    // each path but leaves the bar where it is, so a path that changes was changed by the bar
    // itself.
    GuiPathBar* bar(int x, int y, int w) {
        auto* b = new GuiPathBar(nullptr, 5, x, y, w, 26, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
        root->addChild(b);
        b->onNavigate = [this](const std::string& p) {
            asked.push_back(p);
            return true;
        };
        return b;
    }
    // Measures with the font the bars are given, so the expected positions hold whatever the
    // font's metrics are.
    int width(const std::string& s) {
        int w = 0, h = 0;
        GuiTextSize(GuiDefaultFont, s, w, h);
        return w;
    }
    // Joins label and path so that one comparison checks both, and their order: the root segment
    // reads "/=/".
    std::vector<std::string> labels(GuiPathBar* b) {
        std::vector<std::string> out;
        for (const auto& s : b->segments) out.push_back(s.label + "=" + s.path);
        return out;
    }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    std::vector<std::string> asked;
};

TEST_F(PathBarTest, SegmentsOfPaths) {
    GuiPathBar* b = bar(10, 10, 600);
    struct Case {
        const char* path;
        std::vector<std::string> segments;
    };
    // A trailing slash adds no empty segment, yet tooltip and value keep it. A relative path gets
    // no root segment.
    const Case cases[] = {
        {"/home/rizi", {"/=/", "home=/home", "rizi=/home/rizi"}},
        {"/home/rizi/", {"/=/", "home=/home", "rizi=/home/rizi"}},
        {"docs/2024", {"docs=docs", "2024=docs/2024"}},
        {"/", {"/=/"}},
        {"", {}},
    };
    // One bar serves all cases, so setPath must also replace what the case before left: "" has to
    // clear the "/" segment.
    for (const Case& c : cases) {
        b->setPath(c.path);
        EXPECT_EQ(labels(b), c.segments) << c.path;
        EXPECT_EQ(b->tooltip, c.path);
        std::string value;
        EXPECT_TRUE(b->getValueText(value));
        EXPECT_EQ(value, c.path);
    }
}

TEST_F(PathBarTest, LayoutWideAndNarrow) {
    GuiPathBar* b = bar(10, 10, 600);
    b->setPath("/home/rizi/Dokumente");
    b->layOut();
    ASSERT_EQ(b->segments.size(), 4u);
    // A segment is its label plus 12 px.
    const int w0 = width("/") + 12, w1 = width("home") + 12, w2 = width("rizi") + 12;
    EXPECT_EQ(b->segments[0].width, w0);
    EXPECT_EQ(b->firstVisible, 0u);
    // Gaps of 14 px lie between the segments, so the offsets grow by 14, 28 and 42 on top of the
    // widths before them.
    const int xs[] = {0, w0 + 14, w0 + w1 + 28, w0 + w1 + w2 + 42};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b->segments[i].x, xs[i]) << i;

    const int ell = width("\xE2\x80\xA6") + 12;
    const int w3 = width("Dokumente") + 12;
    struct Case {
        int barWidth;
        size_t firstVisible;
    };
    // The full path needs its four widths and three gaps. With "…" for "/" the gaps stay three, so
    // one pixel short fits only if ell + 42 <= w0 + 41, that is ell <= w0 - 1.
    const Case cases[] = {
        {w0 + w1 + w2 + w3 + 42, 0},
        // One pixel short: "…" takes the place of "/", and when it is the wider
        // of the two, "home" must go as well.
        {w0 + w1 + w2 + w3 + 41, ell <= w0 - 1 ? 1u : 2u},
        {ell + 14 + w2 + 14 + w3, 2},  // "…", rizi, Dokumente just fit
        {20, 3},                       // only the last, overflowing
    };
    for (const Case& c : cases) {
        // The width is written straight into the field, so refreshLayout comes before layOut
        // places the segments anew.
        b->w = c.barWidth;
        b->refreshLayout();
        b->layOut();
        EXPECT_EQ(b->firstVisible, c.firstVisible) << c.barWidth;
        // The ellipsis stands at the bar's left edge, so the first visible segment starts one gap
        // after it, even in the 20 px bar that cannot hold it.
        if (c.firstVisible > 0) {
            EXPECT_EQ(b->segments[c.firstVisible].x, ell + 14) << c.barWidth;
        }
    }
    b->setPath(std::string(200, 'x'));
    b->w = 30;
    b->layOut();
    EXPECT_EQ(b->firstVisible, 0u);  // a single segment never gets the ellipsis
}

TEST_F(PathBarTest, WhichClicksNavigate) {
    GuiPathBar* b = bar(10, 10, 600);
    b->setPath("/home/rizi");
    b->layOut();
    const auto& s = b->segments;
    // The bar's top plus half its 26 px.
    const int cy = 10 + 13;
    struct Case {
        const char* what;
        int x;
        Uint8 button;
        std::vector<std::string> asked;
    };
    // Segment positions count from the bar's left edge, hence the added 10. "middle" hits the last
    // pixel that still belongs to its segment, and "gap" lies 5 px into the 14 px between two.
    const Case cases[] = {
        {"root", 10 + s[0].x + 2, SDL_BUTTON_LEFT, {"/"}},
        {"middle", 10 + s[1].x + s[1].width - 1, SDL_BUTTON_LEFT, {"/home"}},
        {"last", 10 + s[2].x + 3, SDL_BUTTON_LEFT, {}},
        {"gap", 10 + s[0].x + s[0].width + 5, SDL_BUTTON_LEFT, {}},
        {"after the last", 10 + s[2].x + s[2].width + 20, SDL_BUTTON_LEFT, {}},
        {"right button", 10 + s[0].x + 2, SDL_BUTTON_RIGHT, {}},
    };
    for (const Case& c : cases) {
        asked.clear();
        Route(root, MouseButton(app->main->windowId, SDL_MOUSEBUTTONDOWN, c.x, cy, c.button));
        Route(root, MouseButton(app->main->windowId, SDL_MOUSEBUTTONUP, c.x, cy, c.button));
        EXPECT_EQ(asked, c.asked) << c.what;
    }
    EXPECT_EQ(b->path, "/home/rizi");  // the owner moves the bar, not the click

    // The ellipsis is not a segment.
    b->setPath("/home/rizi/Dokumente/Projekte");
    b->w = 160;
    b->refreshLayout();
    // Window x 13 is 3 px into the bar, on the ellipsis that the 160 px width forces.
    EXPECT_EQ(b->segmentAt(10 + 3, cy), -1);
    asked.clear();
    Route(root, MouseButton(app->main->windowId, SDL_MOUSEBUTTONDOWN, 13, cy));
    EXPECT_TRUE(asked.empty());
    // The bar covers y 10 to 35, so 36 is the first row outside it although x is over a segment.
    EXPECT_EQ(b->segmentAt(10 + b->segments[b->firstVisible].x + 1, 10 + 26), -1);  // below the bar
}

TEST_F(PathBarTest, SetValueTextReportsTheOwnersAnswer) {
    GuiPathBar* b = bar(10, 10, 600);
    b->setPath("/home");
    bool moves = false;
    // Captures moves by reference, so the change further down alters the answer of the same
    // callback.
    b->onNavigate = [&](const std::string& p) {
        asked.push_back(p);
        return moves;
    };
    EXPECT_FALSE(b->setValueText("/nirgends"));
    moves = true;
    EXPECT_TRUE(b->setValueText("/tmp"));
    EXPECT_EQ(asked, (std::vector<std::string>{"/nirgends", "/tmp"}));
    // Even a yes leaves the path alone: this owner never calls setPath, and setValueText only
    // passes its answer on.
    EXPECT_EQ(b->path, "/home");
    // Without a callback there is nobody to ask, so the bar takes the path itself and reports
    // success.
    b->onNavigate = nullptr;
    EXPECT_TRUE(b->setValueText("/usr/lib"));
    EXPECT_EQ(b->path, "/usr/lib");
    EXPECT_EQ(b->segments.size(), 3u);
}

TEST_F(PathBarTest, HoverBoxAndScreenshot) {
    GuiPathBar* wide = bar(10, 10, 600);
    wide->setPath("/home/rizi/Dokumente");
    GuiPathBar* narrow = bar(10, 50, 190);
    narrow->setPath("/home/rizi/Dokumente/Projekte/2024");
    GuiPathBar* tiny = bar(10, 90, 60);
    tiny->setPath("/home/rizi/Dokumente");
    // The mouse positions below are computed from the segments' x, so the layout has to be done
    // first.
    wide->layOut();
    const int cy = 23;
    const auto& s = wide->segments;
    Route(root, MouseMotion(app->main->windowId, 10 + s[1].x + 3, cy));
    EXPECT_EQ(wide->hovered, 1);
    SDL_Renderer* r = app->main->renderer;
    root->render(r);
    SDL_Color fill = PixelAt(r, 10 + s[1].x + 2, 10 + 4);
    EXPECT_EQ(fill.r, 204);
    EXPECT_EQ(fill.g, 228);
    EXPECT_EQ(fill.b, 247);
    // x 10 is the bar's leftmost column, where the frame shows instead of the white background.
    const SDL_Color frame = PixelAt(r, 10, 20);
    EXPECT_EQ(frame.r, 160);
    SaveScreenshot(r, 700, 160, "controls_path_bar");

    // The last segment counts as hovered although it is drawn without a box and does not navigate.
    Route(root, MouseMotion(app->main->windowId, 10 + s[3].x + 3, cy));
    EXPECT_EQ(wide->hovered, 3);
    root->render(r);
    fill = PixelAt(r, 10 + s[3].x + 2, 10 + 4);
    EXPECT_EQ(fill.b, 255);
    EXPECT_EQ(fill.r, 255);  // the last segment gets no box
    Route(root, MouseMotion(app->main->windowId, 10 + s[0].x + s[0].width + 7, cy));
    EXPECT_EQ(wide->hovered, -1);
    wide->setPath("/");
    EXPECT_EQ(wide->hovered, -1);
}

}  // namespace
