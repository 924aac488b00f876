// The editor tests' fixture.
#include "tests/editor/editor_support.h"

#include <cstdio>

// Builds the documents, pictures and input events that the editor tests use, and the fixture that
// holds one editor in a test application. SetUp creates the application, then make adds a focused
// editor with the fake picture loader; the input helpers need that application's window and send
// SDL events through its root. PictureObject and FakePictureLoader share one text format and have
// to change together. The load counter is global, so SetUp sets it back to zero.
int gPictureLoads = 0;

RtDocument Paragraphs(const std::vector<std::string>& texts) {
    RtDocument d;
    RtBlockList blocks;
    for (const std::string& t : texts) {
        RtBlock b;
        // An empty text gives a block without runs, not a run with empty text.
        if (!t.empty()) b.runs.push_back(RtRun{t, RtStyle{}, "", ""});
        blocks.push_back(b);
    }
    // With no texts at all the document keeps the blocks it was constructed with.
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
    // A call with (60, 30) gives {"bild":[60,30,0,0]}, the zeros meaning that no display size is
    // declared. Four ints of at most 11 characters and 14 fixed ones fit well into the buffer.
    std::snprintf(buf, sizeof buf, "{\"bild\":[%d,%d,%d,%d]}", width, height, wantWidth, wantHeight);
    return buf;
}

SDL_Surface* FakePictureLoader(const std::string& object, int& width, int& height) {
    // Counted before the text is parsed, so failed loads count too.
    ++gPictureLoads;
    int w = 0, h = 0, ww = 0, wh = 0;
    // sscanf returns the number of fields it stored. "kaputt" differs at the first character and
    // gives 0, so the load fails.
    if (std::sscanf(object.c_str(), "{\"bild\":[%d,%d,%d,%d]}", &w, &h, &ww, &wh) != 4) return nullptr;
    // Hands back the declared display size, not the bitmap's; both values are 0 when none was
    // declared.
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
    // The drawing tests look for exactly this green to find a picture on the screen.
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 160, 60));
    return s;
}

// A document with a bit of everything the editor draws.
RtDocument ShowcaseDocument() {
    // Tests address these blocks by index: 0 heading, 1 styled paragraph, 2 and 3 numbered items,
    // 4 nested bullet, 5 code, 6 separator, 7 inline objects, 8 picture, 9 broken picture. A block
    // added before the end shifts those indexes.
    RtDocument d;
    RtBlockList blocks;
    RtBlock heading;
    heading.kind = RtBlock::Heading;
    heading.level = 1;
    heading.runs = {StyledRun("Überschrift „Äpfel“ – groß")};
    blocks.push_back(heading);
    RtBlock styled;
    RtRun italic = StyledRun(" kursiv,");
    italic.style.italic = true;
    RtRun under = StyledRun(" unterstrichen,");
    under.style.underline = true;
    RtRun code = StyledRun(" code() ");
    code.style.code = true;
    styled.runs = {StyledRun("Fett", true),
                   italic,
                   under,
                   code,
                   StyledRun("und ein "),
                   StyledRun("Verweis", false, "https://example.org"),
                   StyledRun(".")};
    blocks.push_back(styled);
    for (int i = 0; i < 2; ++i) {
        RtBlock item;
        item.runs = {StyledRun("Nummer " + std::to_string(i + 1))};
        item.listLevels = {true};
        blocks.push_back(item);
    }
    RtBlock bullet;
    bullet.runs = {StyledRun("Punkt tiefer")};
    // One entry per nesting level, outermost first: a bullet inside a numbered list.
    bullet.listLevels = {true, false};
    blocks.push_back(bullet);
    RtBlock codeBlock;
    codeBlock.kind = RtBlock::Code;
    codeBlock.codeText = "int main() {\n\treturn 0;\n}";
    blocks.push_back(codeBlock);
    RtBlock separator;
    separator.kind = RtBlock::Separator;
    blocks.push_back(separator);
    RtBlock inlineObject;
    RtRun object;
    object.text = "\xEF\xBF\xBC";
    object.object = "{\"anhang\":1}";
    object.label = "Bericht.pdf";
    inlineObject.runs = {StyledRun("Anhang: "), object, StyledRun(" und Bild: ")};
    RtRun picture = object;
    picture.object = PictureObject(60, 30);
    picture.label = "bild.png";
    inlineObject.runs.push_back(picture);
    blocks.push_back(inlineObject);
    RtBlock pictureBlock;
    pictureBlock.kind = RtBlock::Object;
    pictureBlock.object = PictureObject(200, 80);
    pictureBlock.label = "gross.png";
    blocks.push_back(pictureBlock);
    RtBlock broken = pictureBlock;
    // FakePictureLoader cannot parse this text and returns null, which gives the editor a picture
    // that fails to load.
    broken.object = "kaputt";
    broken.label = "fehlt.png";
    blocks.push_back(broken);
    d.blocks = blocks;
    return d;
}

void EditorTest::SetUp() {
    GuiTestEnvironment(onX11);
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
    // Key and text events routed through the root go to the focused child, so key() and type()
    // depend on this.
    root->setFocus(ed);
    return ed;
}

void EditorTest::key(SDL_Keycode k, Uint16 mod) { Route(root, KeyDown(app->main->windowId, k, mod)); }

void EditorTest::type(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = app->main->windowId;
    // The event has a small fixed buffer, and snprintf cuts longer text to fit without reporting
    // it.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    Route(root, e);
}

void EditorTest::press(int px, int py, Uint8 button, Uint8 clicks) {
    SDL_Event e = MouseButton(app->main->windowId, SDL_MOUSEBUTTONDOWN, px, py, button);
    // The click count is set by hand, because the editor tells double and triple clicks apart by
    // this field.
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
