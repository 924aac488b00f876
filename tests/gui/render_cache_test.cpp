// Render caches under a real X server with an OpenGL renderer: a cached
// widget draws only when dirty, not in the frames after a resize and not
// when it reaches outside the window; a frame only damage asked for redraws
// the damaged widget alone and looks as the whole window drawn anew, also
// on the screen when only that widget's rectangle is shown.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gui/menu.h"
#include "tests/gui/test_app_support.h"

namespace {

class RenderCache : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment(true);
        app = std::make_unique<GuiTestApp>(320, 240);
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRendererInfo(app->main->renderer, &info), 0);
        ASSERT_STRNE(info.name, "software") << "the X server gives no accelerated renderer";
        root = app->main->root;
        cached = static_cast<TestWidget*>(root->addChild(new TestWidget(1, 20, 20, 100, 50)));
        cached->cache = true;
        app->drain();
    }
    void frame() { app->onFrame(app->main); }
    std::unique_ptr<GuiTestApp> app;
    GuiWindow* root = nullptr;
    TestWidget* cached = nullptr;
};

TEST_F(RenderCache, CachedWidgetRendersOnlyWhenDirty) {
    int before = cached->renders;
    frame();
    frame();
    frame();
    EXPECT_EQ(cached->renders, before + (before == 0 ? 1 : 0));
    ASSERT_NE(cached->cacheTexture, nullptr);
    int now = cached->renders;
    cached->invalidate();
    frame();
    frame();
    EXPECT_EQ(cached->renders, now + 1);
    // What the cache shows is the widget's colour.
    SDL_Color c = PixelAt(app->main->renderer, 50, 40);
    EXPECT_EQ(c.r, 90);
    EXPECT_EQ(c.g, 120);
    EXPECT_EQ(c.b, 160);
}

TEST_F(RenderCache, NoCachesInTheFifteenFramesAfterAResize) {
    frame();
    root->resize(app->main->renderer, 320, 240);
    int before = cached->renders;
    for (int i = 0; i < 15; ++i) frame();
    EXPECT_EQ(cached->renders, before + 15);
    frame();
    frame();
    EXPECT_EQ(cached->renders, before + 15 + (cached->dirty ? 1 : 0));
    EXPECT_LE(cached->renders, before + 16);
}

TEST_F(RenderCache, ChildReachingOutsideIsDrawnDirectly) {
    auto* wide = static_cast<TestWidget*>(root->addChild(new TestWidget(2, 250, 200, 100, 100)));
    wide->cache = true;
    int before = wide->renders;
    frame();
    frame();
    frame();
    EXPECT_EQ(wide->renders, before + 3);
    EXPECT_EQ(wide->cacheTexture, nullptr);
}

}  // namespace

namespace {

// Menus and the menu bar keep caches: what the caches show must be what the
// widgets draw, text and highlight included.
TEST_F(RenderCache, CachedMenusLookAsDrawnDirectly) {
    auto* bar = static_cast<GuiMenuBar*>(
        root->addChild(new GuiMenuBar(root, 5, SDL_Color{255, 255, 255, 255}, "bar", GuiDefaultFont)));
    auto* file = new GuiMenu(nullptr, -1, 0, 0, 150, 0, SDL_Color{245, 245, 245, 255}, "Datei", GuiDefaultFont);
    file->addItem(new GuiMenuItem(1, "&Neu\tStrg+N"));
    file->addItem(new GuiMenuItem(2, "Ö&ffnen ..."));
    bar->addTopMenu("&Datei", file);
    bar->addTopMenu("&Hilfe",
                    new GuiMenu(nullptr, -1, 0, 0, 100, 0, SDL_Color{245, 245, 245, 255}, "h", GuiDefaultFont));
    bar->openTopMenuIndex(0);
    file->highlighted = 1;
    frame();
    frame();  // the second frame copies the caches
    ASSERT_NE(file->cacheTexture, nullptr);
    ASSERT_NE(bar->cacheTexture, nullptr);
    ASSERT_TRUE(SaveScreenshot(app->main->renderer, 320, 240, "toolkit_cached"));
    int p = file->lineHeight();
    SDL_Color row = PixelAt(app->main->renderer, file->x + 3, file->y + p + p / 2);
    EXPECT_EQ(row.b, 150);
    EXPECT_EQ(row.r, 0);
    SDL_Color barPixel = PixelAt(app->main->renderer, 300, 5);
    EXPECT_EQ(barPixel.r, 255);
    SDL_Color line = PixelAt(app->main->renderer, 300, 24);
    EXPECT_EQ(line.r, 0);
}

}  // namespace

namespace {

std::vector<Uint32> WindowPixels(SDL_Renderer* renderer, int w, int h) {
    std::vector<Uint32> pixels(static_cast<size_t>(w) * h);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0);
    return pixels;
}

class DamageFrames : public RenderCache {
protected:
    void SetUp() override {
        RenderCache::SetUp();
        app->lowPower = true;
        beside = static_cast<TestWidget*>(root->addChild(new TestWidget(3, 150, 20, 100, 50)));
        field = static_cast<TestWidget*>(root->addChild(new TestWidget(4, 20, 120, 200, 30)));
        // Text, whose edges are blended, on a cached widget.
        auto* bar = static_cast<GuiMenuBar*>(
            root->addChild(new GuiMenuBar(root, 5, SDL_Color{255, 255, 255, 255}, "bar", GuiDefaultFont)));
        bar->addTopMenu("&Datei",
                        new GuiMenu(nullptr, -1, 0, 0, 100, 0, SDL_Color{245, 245, 245, 255}, "d", GuiDefaultFont));
        // Full frames drawn straight, then the first frame damage asks for:
        // the window starts keeping its frame and draws it in full, through
        // the kept texture, to the very same pixels.
        GuiEngine::requestFrame();
        pass();
        pass();
        const std::vector<Uint32> straight = WindowPixels(app->main->renderer, 320, 240);
        field->damage();
        pass();
        ASSERT_NE(root->frameTexture, nullptr);
        EXPECT_TRUE(WindowPixels(app->main->renderer, 320, 240) == straight);
    }
    // One frame of the main window as the loop draws it.
    void pass() {
        frame();
        GuiEngine::finishFrame();
    }
    TestWidget* beside = nullptr;
    TestWidget* field = nullptr;
};

TEST_F(DamageFrames, OnlyTheDamagedWidgetIsDrawnAndTheFrameLooksDrawnInFull) {
    const int besideBefore = beside->renders, fieldBefore = field->renders;
    field->bg = SDL_Color{200, 40, 40, 255};
    field->damage();
    ASSERT_TRUE(app->damageOnlyFrame());
    pass();
    EXPECT_EQ(beside->renders, besideBefore);
    EXPECT_EQ(field->renders, fieldBefore + 1);
    const std::vector<Uint32> partial = WindowPixels(app->main->renderer, 320, 240);
    EXPECT_EQ(partial[static_cast<size_t>(130) * 320 + 100], 0xFFC82828u);
    EXPECT_EQ(partial[static_cast<size_t>(40) * 320 + 200], 0xFF5A78A0u);

    GuiEngine::requestFrame();
    EXPECT_FALSE(app->damageOnlyFrame());
    pass();
    EXPECT_EQ(beside->renders, besideBefore + 1);
    EXPECT_TRUE(WindowPixels(app->main->renderer, 320, 240) == partial);

    // Without damage nothing is drawn (once the frame after the requested
    // one is drawn too).
    pass();
    const int frames = app->framesDrawn[app->main->windowId];
    pass();
    EXPECT_EQ(app->framesDrawn[app->main->windowId], frames);
}

TEST_F(DamageFrames, WidgetsThatCannotBeDrawnAloneTakeTheWholeWindow) {
    struct Case {
        const char* what;
        bool afterDamage;
        std::function<void()> change;
    } cases[] = {
        {"moved since", true, [&] { field->x += 5; }},
        {"covered by a popup", true, [&] { root->openPopup(new TestWidget(9, 10, 110, 60, 60)); }},
        {"clipped by the window", false, [&] { field->y = 230; }},
    };
    for (const Case& c : cases) {
        const int besideBefore = beside->renders;
        if (!c.afterDamage) c.change();
        field->damage();
        if (c.afterDamage) c.change();
        pass();
        EXPECT_EQ(beside->renders, besideBefore + 1) << c.what;
        root->closeAllPopups(false);
        field->x = 20;
        field->y = 120;
        GuiEngine::requestFrame();
        pass();
        pass();
    }
    // A widget deleted after it asked is never touched (the sanitizer
    // would see it), and the frame is drawn in full.
    const int besideBefore = beside->renders;
    field->damage();
    root->children.erase(std::find(root->children.begin(), root->children.end(), field));
    delete field;
    field = nullptr;
    pass();
    EXPECT_EQ(beside->renders, besideBefore + 1);
}

}  // namespace

namespace {

// What the X server shows of the window, which is not the back buffer the
// renderer reads.
std::vector<Uint32> ScreenPixels(SDL_Window* window, int w, int h) {
    std::vector<Uint32> pixels;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "no X11 window";
        return pixels;
    }
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) {
        ADD_FAILURE() << "the window could not be read";
        return pixels;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(static_cast<Uint32>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return pixels;
}

// Where the screen can show parts of a frame (Mesa's GLX can), a frame only
// damage asked for draws the damaged widget alone straight into the back
// buffer and shows just its rectangle: no copy of the window is kept or
// drawn, and the screen shows what the whole window drawn anew shows.
TEST_F(DamageFrames, PresentedThroughTheWindowOnlyTheDamagedRectangleIsShown) {
    app->presentThroughWindow = true;
    GuiEngine::requestFrame();
    pass();
    pass();
    ASSERT_TRUE(root->presentsParts) << "the X server's GL shows no parts of frames";
    const std::vector<Uint32> before = ScreenPixels(app->main->window, 320, 240);
    ASSERT_EQ(before.size(), 320u * 240u);

    const int besideBefore = beside->renders, fieldBefore = field->renders;
    field->bg = SDL_Color{200, 40, 40, 255};
    field->damage();
    pass();
    EXPECT_EQ(beside->renders, besideBefore);
    EXPECT_EQ(field->renders, fieldBefore + 1);
    EXPECT_EQ(root->frameTexture, nullptr);
    const std::vector<Uint32> partial = ScreenPixels(app->main->window, 320, 240);
    ASSERT_EQ(partial.size(), before.size());
    int changedOutside = 0, fieldPixels = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const size_t i = static_cast<size_t>(y) * 320 + x;
            if (x >= 20 && x < 220 && y >= 120 && y < 150)
                fieldPixels += partial[i] == 0xFFC82828u;
            else
                changedOutside += partial[i] != before[i];
        }
    EXPECT_EQ(fieldPixels, 200 * 30);
    EXPECT_EQ(changedOutside, 0);

    GuiEngine::requestFrame();
    pass();
    EXPECT_EQ(beside->renders, besideBefore + 1);
    EXPECT_TRUE(ScreenPixels(app->main->window, 320, 240) == partial);
}

}  // namespace
