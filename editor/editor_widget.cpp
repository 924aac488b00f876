// The editor widget itself: construction and destruction, the fonts shared by
// all editors, the picture cache and the caret blink.
#include "editor/rich_text_editor.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "gui/engine.h"
#include "gui/retire.h"
#include "gui/window.h"

namespace {

// Counts the living editors; the destructor of the last one closes the shared fonts.
int instanceCount = 0;
std::map<std::tuple<int, bool, bool, int>, TTF_Font*> fontCache;
// Leads from a font to its substitute for missing glyphs. It owns nothing: both fonts are held by
// fontCache.
std::map<TTF_Font*, TTF_Font*> fallbackFonts;
// The font files the open fonts read from; freed after the fonts close.
std::vector<void*> fontFiles;

}  // namespace

// Takes null for either argument, so callers can pass on whatever a fragment or picture holds,
// even if it was never drawn.
void RetireTexture(SDL_Renderer* renderer, SDL_Texture* texture) {
    if (renderer == nullptr || texture == nullptr) return;
    GuiRetireTexture(renderer, texture);
}

// Opens each combination once and afterwards answers from the cache. The font stays the property
// of the cache; callers must not close it.
TTF_Font* OpenEditorFont(int family, bool bold, bool italic, int size) {
    auto key = std::make_tuple(family, bold, italic, size);
    auto found = fontCache.find(key);
    if (found != fontCache.end()) return found->second;
    static const char* const stems[] = {"OpenSans-", "DejaVuSansMono", "DejaVuSans"};
    static const char* const suffixes[3][4] = {{"Regular", "Bold", "Italic", "BoldItalic"},
                                               {"", "-Bold", "-Oblique", "-BoldOblique"},
                                               {"", "-Bold", "-Oblique", "-BoldOblique"}};
    int f = std::clamp(family, 0, 2);
    // Index into the suffixes: 0 regular, 1 bold, 2 italic, 3 both. Family 1 with bold and italic
    // gives data/fonts/DejaVuSansMono-BoldOblique.ttf.
    int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    std::string path = std::string("data/fonts/") + stems[f] + suffixes[f][style] + ".ttf";
    // From memory: FreeType reads glyphs while text is measured, and a file
    // behind the font made every read a seek and a read of the file.
    TTF_Font* font = nullptr;
    size_t length = 0;
    if (void* data = SDL_LoadFile(path.c_str(), &length)) {
        // The font reads from this memory without copying it, so the block has to live until the
        // font is closed.
        fontFiles.push_back(data);
        // The 1 lets SDL_ttf close the stream along with the font; that does not free the memory
        // behind it.
        font = TTF_OpenFontRW(SDL_RWFromConstMem(data, static_cast<int>(length)), 1, size);
    }
    if (font == nullptr) {
        SDL_Log("Schrift fehlt: %s (%s)", path.c_str(), SDL_GetError());
        font = GuiDefaultFont;
    }
    // The default font is stored under the key too, so a missing file is looked for and logged
    // once per combination, not at every measurement.
    fontCache[key] = font;
    return font;
}

TTF_Font* EditorFont(int family, bool bold, bool italic, int size) {
    TTF_Font* font = OpenEditorFont(family, bold, italic, size);
    // Only family 0 gets a substitute, family 2 in the same style and size. The default font is
    // kept out as a key because it can stand in for several combinations.
    if (family == 0 && font != nullptr && font != GuiDefaultFont && fallbackFonts.count(font) == 0)
        fallbackFonts[font] = OpenEditorFont(2, bold, italic, size);
    return font;
}

// Changes font only if the first lacks the character and the second has it; when both lack it, the
// text stays in its own font.
TTF_Font* FallbackFontFor(TTF_Font* font, uint32_t codePoint) {
    auto found = fallbackFonts.find(font);
    if (found == fallbackFonts.end() || found->second == nullptr) return font;
    if (TTF_GlyphIsProvided32(font, codePoint)) return font;
    if (!TTF_GlyphIsProvided32(found->second, codePoint)) return font;
    return found->second;
}

// Decodes one UTF-8 character and moves offset past it; offset must be below length. The bytes C3
// A9 give (0x03 << 6) | 0x29 = 0xE9 and advance by 2.
uint32_t NextCodePoint(const char* data, size_t length, size_t& offset) {
    unsigned char b = static_cast<unsigned char>(data[offset]);
    size_t count = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
        offset += 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0) {
        count = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        count = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        count = 4;
        cp = b & 0x07;
    }
    // A byte that cannot begin a character, or a sequence cut off by the end, is returned as a
    // single byte. The offset still moves on, so a loop over the text always ends.
    if (count == 0 || offset + count > length) {
        offset += 1;
        return b;
    }
    for (size_t i = 1; i < count; ++i) cp = (cp << 6) | (static_cast<unsigned char>(data[offset + i]) & 0x3F);
    offset += count;
    return cp;
}

// Takes over the surface and returns the one to use from then on: the same one if it fits or a
// step fails, otherwise a smaller copy with the original freed. The caller frees just the result.
SDL_Surface* ScaleDownOversizeImage(SDL_Surface* surface) {
    if (surface == nullptr) return nullptr;
    if (surface->w <= 2048 && surface->h <= 2048) return surface;
    // SDL_SoftStretchLinear needs source and target in the same 32-bit format.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (converted == nullptr) return surface;
    // The longer side becomes 2048 and the ratio is kept: 4096 by 1024 turns into 2048 by 512. The
    // lower bound of 1 below keeps a very thin picture from losing a side.
    double factor = 2048.0 / std::max(surface->w, surface->h);
    int w = std::max(1, static_cast<int>(surface->w * factor));
    int h = std::max(1, static_cast<int>(surface->h * factor));
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (scaled == nullptr) {
        SDL_FreeSurface(converted);
        return surface;
    }
    if (SDL_SoftStretchLinear(converted, nullptr, scaled, nullptr) != 0) {
        SDL_FreeSurface(scaled);
        SDL_FreeSurface(converted);
        return surface;
    }
    SDL_FreeSurface(converted);
    SDL_FreeSurface(surface);
    return scaled;
}

RichTextEditor::RichTextEditor(GuiObject* parent_, int id_, int x_, int y_, int w_, int h_)
    : GuiObject(parent_, id_, x_, y_, w_, h_, SDL_Color{255, 255, 255, 255}) {
    scrollBar.visible = false;
    scrollBar.orientation = 0;
    scrollBar.minThumbLength = 16;
    ++instanceCount;
    ibeamCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    handCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
}

RichTextEditor::~RichTextEditor() {
    // Comes first, while the layouts and pictures still hold the pointers to their textures.
    clearTextures();
    for (auto& [key, image] : images)
        if (image.surface != nullptr) SDL_FreeSurface(image.surface);
    // One of these cursors may be the one showing, so the default is set before they are freed.
    if (ibeamCursor != nullptr || handCursor != nullptr) SDL_SetCursor(SDL_GetDefaultCursor());
    if (ibeamCursor != nullptr) SDL_FreeCursor(ibeamCursor);
    if (handCursor != nullptr) SDL_FreeCursor(handCursor);
    if (--instanceCount == 0) {
        // Every font opened here has one entry in this cache, substitutes included, so each is
        // closed once. The default font belongs to others and is left open.
        for (auto& [key, font] : fontCache)
            if (font != nullptr && font != GuiDefaultFont) TTF_CloseFont(font);
        fallbackFonts.clear();
        fontCache.clear();
        // Follows the closing of the fonts, which read from these blocks until then.
        for (void* data : fontFiles) SDL_free(data);
        fontFiles.clear();
    }
}

// Pointers are reset after retiring, so the next drawing makes the textures anew; text is rendered
// again from its fragments.
void RichTextEditor::clearTextures() {
    for (BlockLayout& layout : layouts) {
        for (Line& line : layout.lines)
            for (Frag& frag : line.frags) {
                RetireTexture(renderer, frag.texture);
                frag.texture = nullptr;
            }
        RetireTexture(renderer, layout.markerTexture);
        layout.markerTexture = nullptr;
    }
    // A picture's surface is given up once its texture exists, so imageTexture will ask
    // imageLoader again after this.
    for (auto& [key, image] : images) {
        RetireTexture(renderer, image.texture);
        image.texture = nullptr;
    }
}

// Gives the document as a single line: two lines "a" and "b" come out as "a | b".
bool RichTextEditor::getValueText(std::string& out) const {
    std::string text = doc.plainText(RtPos{0, 0}, doc.end());
    out.clear();
    for (char c : text) {
        if (c == '\n')
            out += " | ";
        else
            out += c;
    }
    return true;
}

void RichTextEditor::setReadOnly(bool value) {
    readOnly = value;
    invalidate();
}

void RichTextEditor::setFitSingleImage(bool value) {
    if (value == fitSingleImage) return;
    fitSingleImage = value;
    layoutDirty = true;
    invalidate();
}

// The 42 pixels are the left margin of 14, a gap of 14 and the scroll bar of 14: at w 400 the text
// is 358 wide, from 14 to 372, and the bar starts at 386. A narrow widget still gets 60.
int RichTextEditor::textWidth() const { return std::max(60, w - 42); }

int RichTextEditor::measure(TTF_Font* font, const std::string& text) const {
    if (font == nullptr || text.empty()) return 0;
    // The bytes of the font pointer lead the key. Their length is fixed, so font and text cannot
    // run into each other.
    std::string key(reinterpret_cast<const char*>(&font), sizeof font);
    key += text;
    auto found = measuredWidths.find(key);
    if (found != measuredWidths.end()) return found->second;
    int width = 0, height = 0;
    // A failed measurement counts as 0 but is not stored, so it is tried again next time.
    if (TTF_SizeUTF8(font, text.c_str(), &width, &height) != 0) return 0;
    // Bounded: a body of ever new lines does not grow it without end.
    if (measuredWidths.size() >= 100000) measuredWidths.clear();
    measuredWidths.emplace(std::move(key), width);
    return width;
}

TTF_Font* RichTextEditor::fontFor(const RtBlock& block, const RtStyle& style) const {
    // Code blocks ignore the style of their runs: bold or italic inside them changes nothing.
    if (block.kind == RtBlock::Code) return EditorFont(1, false, false, 14);
    if (block.kind == RtBlock::Heading) {
        // Level 1 or lower gives 26, level 2 gives 21 and deeper levels 18. Headings are bold
        // whatever their runs say.
        int size = block.level <= 1 ? 26 : block.level == 2 ? 21 : 18;
        return EditorFont(style.code ? 1 : 0, true, style.italic, size);
    }
    if (style.code) return EditorFont(1, style.bold, style.italic, 14);
    return EditorFont(0, style.bold, style.italic, 15);
}

TTF_Font* RichTextEditor::baseFont(const RtBlock& block) const { return fontFor(block, RtStyle{}); }

// Asks the loader once per object and returns null for a picture that cannot be shown. The entry
// returned is also pointed to by fragments, which is why setDocument clears those pointers before
// erasing it.
RichTextEditor::Image* RichTextEditor::imageFor(const std::string& object) {
    Image& image = images[object];
    if (image.tried) return image.valid ? &image : nullptr;
    // Set before loading, so that every early return below leaves a remembered failure.
    image.tried = true;
    if (!imageLoader) return nullptr;
    int width = 0, height = 0;
    SDL_Surface* surface = imageLoader(object, width, height);
    if (surface == nullptr) return nullptr;
    if (surface->w < 1 || surface->h < 1) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    image.valid = true;
    // The original size is noted before scaling down, since displaySize must work from it and not
    // from the reduced surface.
    image.pixelWidth = surface->w;
    image.pixelHeight = surface->h;
    // Zero stands for no wish in displaySize; negative sizes are treated the same way.
    image.wantWidth = std::max(0, width);
    image.wantHeight = std::max(0, height);
    image.surface = ScaleDownOversizeImage(surface);
    return &image;
}

SDL_Texture* RichTextEditor::imageTexture(SDL_Renderer* target, const std::string& object, Image& image) const {
    if (image.texture != nullptr) return image.texture;
    // No surface is left once a texture has been made from it, so after clearTextures the picture
    // is loaded again. The size wishes are ignored then, being known from imageFor.
    if (image.surface == nullptr) {
        if (!imageLoader) return nullptr;
        int ignoredW = 0, ignoredH = 0;
        image.surface = ScaleDownOversizeImage(imageLoader(object, ignoredW, ignoredH));
        if (image.surface == nullptr) return nullptr;
    }
    image.texture = SDL_CreateTextureFromSurface(target, image.surface);
    SDL_FreeSurface(image.surface);
    image.surface = nullptr;
    if (image.texture != nullptr) SDL_SetTextureScaleMode(image.texture, SDL_ScaleModeLinear);
    return image.texture;
}

// Two wished sizes are taken as they are; with one, the other follows the ratio. For 800 by 600
// pixels and a wished width of 400 the height is 300, and a maxWidth of 200 then gives 200 by 150.
// Smaller pictures are not enlarged to maxWidth.
void RichTextEditor::displaySize(const Image& image, int maxWidth, int& width, int& height) {
    // In 64 bits because the products below can exceed an int before they are divided.
    int64_t wd = image.pixelWidth, ht = image.pixelHeight;
    if (image.wantWidth > 0 && image.wantHeight > 0) {
        wd = image.wantWidth;
        ht = image.wantHeight;
    } else if (image.wantWidth > 0) {
        wd = image.wantWidth;
        ht = std::max<int64_t>(1, int64_t(image.pixelHeight) * image.wantWidth / std::max(1, image.pixelWidth));
    } else if (image.wantHeight > 0) {
        ht = image.wantHeight;
        wd = std::max<int64_t>(1, int64_t(image.pixelWidth) * image.wantHeight / std::max(1, image.pixelHeight));
    }
    if (maxWidth > 0 && wd > maxWidth) {
        ht = std::max<int64_t>(1, ht * maxWidth / wd);
        wd = maxWidth;
    }
    width = static_cast<int>(wd);
    height = static_cast<int>(ht);
}

namespace {

// An empty text counts as blank too.
bool OnlyBlanks(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

}  // namespace

// Returns the height to fit a picture into, or 0 unless the document holds exactly one loadable
// picture and otherwise just blanks. A second picture, a word or another kind of block ends the
// search. At h 600 the result is 568, and never less than 40.
int RichTextEditor::singleImageFitHeight() {
    if (!fitSingleImage) return 0;
    int pictures = 0;
    for (size_t i = 0; i < doc.blocks.size(); ++i) {
        const RtBlock& block = doc.block(i);
        if (block.kind == RtBlock::Object) {
            if (imageFor(block.object) == nullptr) return 0;
            if (++pictures > 1) return 0;
        } else if (block.kind == RtBlock::Paragraph || block.kind == RtBlock::Heading) {
            for (const RtRun& run : block.runs) {
                if (run.isObject()) {
                    if (imageFor(run.object) == nullptr) return 0;
                    if (++pictures > 1) return 0;
                } else if (!OnlyBlanks(run.text)) {
                    return 0;
                }
            }
        } else {
            return 0;
        }
    }
    if (pictures != 1) return 0;
    return std::max(40, h - 32);
}

bool RichTextEditor::hasFocus() const {
    if (!focused || window == nullptr || window->engine == nullptr) return false;
    return window->engine->focusedEditor == static_cast<const IEditable*>(this);
}

void RichTextEditor::update(unsigned int ms) {
    // The rest of a long body, a step a pass, once the user pauses; the
    // view shows laid-out blocks only, so nothing visible moves. The scroll
    // bar follows the exact length when the last step is done.
    if (!layoutDirty && !layoutComplete()) {
        // Each pass lays out one step and asks for the next, so input can come in between. While
        // the user is still active, a pass is requested for the end of the pause instead.
        if (SDL_TICKS_PASSED(ms, lastInputTicks + kIdleAfterInputMs)) {
            layOutPending(0, 0, kIdleStepBytes);
            if (layoutComplete())
                invalidate();
            else
                GuiEngine::requestPass();
        } else {
            GuiEngine::requestPassAt(lastInputTicks + kIdleAfterInputMs);
        }
    }
    if (!hasFocus()) {
        // Hides the caret once; later passes without focus find caretActive false and repaint
        // nothing. caretOn is left true so that the caret is visible as soon as focus returns.
        if (caretActive) {
            caretActive = false;
            caretOn = true;
            caretBlinkStart = ms;
            invalidate();
        }
        return;
    }
    // Focus within the window is not enough: the caret also goes away while the window itself is
    // in the background.
    bool active = window->engine->windowHasFocus;
    if (active != caretActive) {
        caretBlinkStart = ms;
        caretActive = active;
        caretOn = true;
        invalidate();
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 524
    // it yields 530.
    if (active && ms - caretBlinkStart >= 530) {
        caretOn = !caretOn;
        caretBlinkStart = ms;
        invalidate();
    }
    // Books the pass for the next blink, so the caret does not depend on other events to change.
    if (active) GuiEngine::requestPassAt(caretBlinkStart + 530);
}

void RichTextEditor::resize(SDL_Renderer* target, int newW, int newH) {
    GuiObject::resize(target, newW, newH);
    // Line breaks depend on the width, so the layout is redone before the next drawing.
    layoutDirty = true;
}

void RichTextEditor::onMouseLeave() { SDL_SetCursor(SDL_GetDefaultCursor()); }

void RichTextEditor::loseFocus() {
    // Ends a selection being dragged; the selection itself stays, as caret and anchor are not
    // touched.
    selecting = false;
    invalidate();
}
