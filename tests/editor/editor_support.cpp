// The editor tests' fixture.
#include "tests/editor/editor_support.h"

#include <cstdio>

int gPictureLoads = 0;

RtDocument Paragraphs(const std::vector<std::string>& texts) {
    RtDocument d;
    RtBlockList blocks;
    for (const std::string& t : texts) {
        RtBlock b;
        if (!t.empty()) b.runs.push_back(RtRun{t, RtStyle{}, "", ""});
        blocks.push_back(b);
    }
    if (!blocks.empty()) d.blocks = blocks;
    return d;
}

RtRun StyledRun(const std::string& text, bool bold, const std::string& url) {
    RtRun r;
    r.text = text;
    r.style.bold = bold;
    r.style.url = url;
    return r;
}

std::string PictureObject(int width, int height, int wantWidth, int wantHeight) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"bild\":[%d,%d,%d,%d]}", width, height, wantWidth, wantHeight);
    return buf;
}

SDL_Surface* FakePictureLoader(const std::string& object, int& width, int& height) {
    ++gPictureLoads;
    int w = 0, h = 0, ww = 0, wh = 0;
    if (std::sscanf(object.c_str(), "{\"bild\":[%d,%d,%d,%d]}", &w, &h, &ww, &wh) != 4) return nullptr;
    width = ww;
    height = wh;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) {
        // SDL refuses a zero side; the editor must refuse it as well, so hand
        // it a surface that says so.
        s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s != nullptr) s->w = w, s->h = h;
        return s;
    }
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 160, 60));
    return s;
}

void EditorTest::SetUp() {
    GuiTestEnvironment();
    app = std::make_unique<GuiTestApp>(640, 480);
    root = app->main->root;
    ASSERT_NE(GuiDefaultFont, nullptr);
    gPictureLoads = 0;
}

void EditorTest::TearDown() { app.reset(); }

RichTextEditor* EditorTest::make(int w, int h, int x, int y) {
    ed = new RichTextEditor(root, 7, x, y, w, h);
    ed->name = "editor";
    ed->imageLoader = FakePictureLoader;
    root->addChild(ed);
    root->setFocus(ed);
    return ed;
}

void EditorTest::key(SDL_Keycode k, Uint16 mod) { Route(root, KeyDown(app->main->windowId, k, mod)); }

void EditorTest::type(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = app->main->windowId;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    Route(root, e);
}

void EditorTest::press(int px, int py, Uint8 button, Uint8 clicks) {
    SDL_Event e = MouseButton(app->main->windowId, SDL_MOUSEBUTTONDOWN, px, py, button);
    e.button.clicks = clicks;
    Route(root, e);
}

void EditorTest::release(int px, int py, Uint8 button) {
    Route(root, MouseButton(app->main->windowId, SDL_MOUSEBUTTONUP, px, py, button));
}

void EditorTest::motion(int px, int py, bool leftHeld) {
    SDL_Event e = MouseMotion(app->main->windowId, px, py);
    e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    Route(root, e);
}

void EditorTest::draw() {
    SDL_Renderer* r = app->main->renderer;
    SDL_SetRenderDrawColor(r, 212, 208, 200, 255);
    SDL_RenderClear(r);
    root->render(r);
}
