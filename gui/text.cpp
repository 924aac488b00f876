// The widgets' text: fonts with their FreeType faces, the fallback faces, and
// lines laid out at whole-pixel advances, measured and drawn.
#include "gui/text.h"

#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/engine.h"
#include "gui/retire.h"

namespace {

// Measures and draws lines from glyphs cached per font. GuiOpenFont pairs a TTF_Font with a
// FreeType face of its own, and FacesOf finds that pair again; a font without one is left to
// SDL_ttf. Measuring and drawing both go through LayOut, so their widths agree, and GlyphOf loads
// each glyph on first use. GuiRenderText puts the placed glyphs into a surface, which GuiDrawText
// turns into a texture. GuiReleaseTextFaces has to run while the FreeType library is still open.
struct Glyph {
    FT_Face face = nullptr;  // the face that draws it: the font's or the fallback
    FT_UInt index = 0;
    int advance = 0;  // whole pixels, hinted
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<unsigned char> coverage;  // width x rows
};

// What the drawing keeps of a font opened by GuiOpenFont. The family name and
// height tell it from a font opened elsewhere after this one was closed
// without GuiCloseFont at the same address: that one is left to SDL_ttf.
struct FontFaces {
    FT_Face face = nullptr;      // owned
    FT_Face fallback = nullptr;  // one of FallbackFaces()
    std::string family;
    int height = 0, ascent = 0;
    std::unordered_map<uint32_t, Glyph> glyphs;
    std::unordered_map<uint32_t, Glyph> boldGlyphs;  // emboldened from the outline, as SDL_ttf's bold style
};

std::unordered_map<TTF_Font*, FontFaces>& Fonts() {
    static std::unordered_map<TTF_Font*, FontFaces> fonts;
    return fonts;
}

// By file and pixel size; null for a file that could not be opened.
std::map<std::pair<std::string, int>, FT_Face>& FallbackFaces() {
    static std::map<std::pair<std::string, int>, FT_Face> faces;
    return faces;
}

std::string FamilyOf(TTF_Font* font) {
    const char* family = TTF_FontFaceFamilyName(font);
    // The family name may be null, from which a std::string must not be built.
    return family ? family : "";
}

// Picks the DejaVu file closest in style: a bold, upright, fixed-width face gives
// data/fonts/DejaVuSansMono-Bold.ttf. The path is relative to the working directory.
std::string FallbackPath(FT_Face face) {
    const bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const char* suffix = bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    return std::string("data/fonts/") + (FT_IS_FIXED_WIDTH(face) ? "DejaVuSansMono" : "DejaVuSans") + suffix + ".ttf";
}

// Needs a face whose pixel size has been set, since the fallback is opened at that same size.
FT_Face FallbackFor(FT_Face face) {
    if (!face || !face->size || !ft) return nullptr;
    const int size = face->size->metrics.y_ppem;
    auto key = std::make_pair(FallbackPath(face), size);
    // The null entry is made before the file is opened. A missing file is therefore logged once
    // per size, and later calls get null without trying again.
    auto [it, fresh] = FallbackFaces().try_emplace(key, nullptr);
    if (!fresh) return it->second;
    FT_Face opened = nullptr;
    if (FT_New_Face(ft, key.first.c_str(), 0, &opened) != 0) {
        SDL_Log("Schrift fehlt: %s", key.first.c_str());
        return nullptr;
    }
    FT_Select_Charmap(opened, FT_ENCODING_UNICODE);
    FT_Set_Pixel_Sizes(opened, 0, static_cast<FT_UInt>(size));
    it->second = opened;
    return opened;
}

// Takes over the face; the font itself stays the caller's.
TTF_Font* Register(TTF_Font* font, FT_Face face, int size) {
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    FontFaces& entry = Fonts()[font];
    // An entry can remain from a font closed without GuiCloseFont whose address is now used again.
    // Its face is released here, and the reset below drops glyphs that point to it.
    if (entry.face) FT_Done_Face(entry.face);
    entry = FontFaces{};
    entry.face = face;
    // Comes after the size was set above, which FallbackFor reads from the face.
    entry.fallback = FallbackFor(face);
    entry.family = FamilyOf(font);
    entry.height = TTF_FontHeight(font);
    entry.ascent = TTF_FontAscent(font);
    return font;
}

FontFaces* FacesOf(TTF_Font* font) {
    auto it = Fonts().find(font);
    if (it == Fonts().end()) return nullptr;
    FontFaces& entry = it->second;
    // An entry that no longer fits the font counts as none, and callers then use SDL_ttf.
    if (entry.height != TTF_FontHeight(font) || entry.family != FamilyOf(font)) return nullptr;
    return &entry;
}

// The next code point; a byte that starts no valid sequence reads as U+FFFD.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    // A sequence cut off by the end of the text uses up one byte only, so reading resumes at the
    // very next byte.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The shifted mask keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three further
    // bytes. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    uint32_t cp = lead & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

const Glyph& GlyphOf(FontFaces& font, uint32_t codePoint, bool bold = false) {
    // The entry exists before anything is loaded, so a glyph that fails to load stays cached as an
    // empty one with advance 0 and is not tried again.
    auto [it, fresh] = (bold ? font.boldGlyphs : font.glyphs).try_emplace(codePoint);
    Glyph& glyph = it->second;
    if (!fresh) return glyph;
    glyph.face = font.face;
    glyph.index = FT_Get_Char_Index(font.face, codePoint);
    // Index 0 means the face lacks the character. If the fallback lacks it too, the font's own
    // missing-glyph shape is kept.
    if (glyph.index == 0 && font.fallback) {
        if (FT_UInt other = FT_Get_Char_Index(font.fallback, codePoint)) {
            glyph.face = font.fallback;
            glyph.index = other;
        }
    }
    // The default load hints the outline and rounds the advance to whole
    // pixels: the spacing FreeType's own line drawing has.
    if (bold) {
        // Loaded without rendering, because the outline has to be emboldened before it becomes a
        // bitmap.
        if (FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_DEFAULT) != 0) return glyph;
        FT_GlyphSlot_Embolden(glyph.face->glyph);
        if (FT_Render_Glyph(glyph.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    } else if (FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_RENDER) != 0) {
        return glyph;
    }
    const FT_GlyphSlot slot = glyph.face->glyph;
    // FreeType counts in 64ths of a pixel, and adding 32 rounds to the nearest: 620 gives 652 >> 6
    // = 10.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    // Only 8-bit coverage is copied. A glyph in another format keeps its advance but draws
    // nothing.
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
    // Copied row by row, since the distance between FreeType's rows (pitch) can differ from the
    // width.
    for (int r = 0; r < glyph.rows; ++r)
        std::memcpy(glyph.coverage.data() + static_cast<size_t>(r) * static_cast<size_t>(glyph.width),
                    slot->bitmap.buffer + static_cast<ptrdiff_t>(r) * slot->bitmap.pitch,
                    static_cast<size_t>(glyph.width));
    return glyph;
}

struct Placed {
    // Points into the font's glyph map. Unordered maps do not move their elements when they grow,
    // so it holds until the entry is reset or erased.
    const Glyph* glyph;
    int x;
};

// The glyphs of a line at their pixel columns (the leftmost ink at 0 or
// later) and the line's width.
int LayOut(FontFaces& font, bool bold, const std::string& text, std::vector<Placed>* placed) {
    int pen = 0, minX = 0, maxX = 0;
    const Glyph* previous = nullptr;
    // The list may already hold glyphs; only those added by this call are shifted at the end.
    size_t first = placed ? placed->size() : 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t codePoint = NextCodePoint(text, i);
        if (codePoint < 0x20) continue;
        const Glyph& glyph = GlyphOf(font, codePoint, bold);
        // Glyph indices have meaning only within their own face, so a pair from the font and the
        // fallback is not kerned.
        if (previous && previous->face == glyph.face && FT_HAS_KERNING(glyph.face)) {
            FT_Vector kerning{0, 0};
            if (FT_Get_Kerning(glyph.face, previous->index, glyph.index, FT_KERNING_DEFAULT, &kerning) == 0)
                pen += static_cast<int>(kerning.x >> 6);
        }
        const int x = pen + glyph.left;
        if (glyph.width > 0) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x + glyph.width);
        }
        if (placed) placed->push_back({&glyph, x});
        pen += glyph.advance;
        previous = &glyph;
    }
    if (placed)
        for (size_t k = first; k < placed->size(); ++k) (*placed)[k].x -= minX;
    // The larger of pen and ink counts trailing spaces as well as ink reaching past the last
    // advance. With a first glyph starting at -2 and the pen at 30, the width is 32 and the glyphs
    // move right by 2.
    return std::max(pen, maxX) - minX;
}

// Callers ask for bold through SDL_ttf's style of the font.
bool IsBold(TTF_Font* font) { return (TTF_GetFontStyle(font) & TTF_STYLE_BOLD) != 0; }

}  // namespace

TTF_Font* GuiOpenFont(const std::string& path, int size) {
    TTF_Font* font = TTF_OpenFont(path.c_str(), size);
    FT_Face face = nullptr;
    // If only the FreeType side fails, the font is still returned and works through SDL_ttf alone.
    if (!font || !ft || FT_New_Face(ft, path.c_str(), 0, &face) != 0) return font;
    return Register(font, face, size);
}

TTF_Font* GuiOpenFontFromMemory(const unsigned char* data, size_t bytes, int size) {
    // The bytes are not copied, here or by FT_New_Memory_Face, so they must outlive the font.
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(bytes));
    if (!rw) return nullptr;
    // The 1 hands rw to SDL_ttf, which closes it on failure too.
    TTF_Font* font = TTF_OpenFontRW(rw, 1, size);
    FT_Face face = nullptr;
    if (!font || !ft || FT_New_Memory_Face(ft, data, static_cast<FT_Long>(bytes), 0, &face) != 0) return font;
    return Register(font, face, size);
}

// Fonts from either opening function should be closed here, or their face stays open. The fallback
// is shared between fonts and is left alone.
void GuiCloseFont(TTF_Font* font) {
    if (!font) return;
    auto it = Fonts().find(font);
    if (it != Fonts().end()) {
        FT_Done_Face(it->second.face);
        Fonts().erase(it);
    }
    TTF_CloseFont(font);
}

// Fonts still open remain usable afterwards: FacesOf finds no entry and SDL_ttf takes over.
void GuiReleaseTextFaces() {
    for (auto& [font, faces] : Fonts()) FT_Done_Face(faces.face);
    Fonts().clear();
    for (auto& [key, face] : FallbackFaces())
        if (face) FT_Done_Face(face);
    FallbackFaces().clear();
}

bool GuiTextSize(TTF_Font* font, const std::string& text, int& w, int& h) {
    if (!font) return false;
    FontFaces* faces = FacesOf(font);
    if (!faces) return TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0;
    w = LayOut(*faces, IsBold(font), text, nullptr);
    // The height is the font's line height, whatever the text contains.
    h = faces->height;
    return true;
}

int GuiTextWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || !GuiTextSize(font, text, w, h)) return 0;
    return w;
}

SDL_Surface* GuiRenderText(TTF_Font* font, const std::string& text, SDL_Color colour) {
    if (!font || text.empty()) return nullptr;
    FontFaces* faces = FacesOf(font);
    if (!faces) return TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    std::vector<Placed> placed;
    const int w = LayOut(*faces, IsBold(font), text, &placed), h = faces->height;
    if (w <= 0 || h <= 0) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    // Transparent pixels keep the text's colour, so a scaled copy shows no
    // dark fringe.
    const Uint32 rgb = (Uint32(colour.r) << 16) | (Uint32(colour.g) << 8) | colour.b;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
        std::fill(row, row + w, rgb);
    }
    for (const Placed& p : placed) {
        const Glyph& g = *p.glyph;
        for (int r = 0; r < g.rows; ++r) {
            // The ascent is the baseline's row and top counts upwards from it: ascent 12 and top 9
            // put the first row at 3. Rows beyond the surface are cut off.
            const int y = faces->ascent - g.top + r;
            if (y < 0 || y >= h) continue;
            auto* row = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
            for (int c = 0; c < g.width; ++c) {
                const int x = p.x + c;
                if (x < 0 || x >= w) continue;
                // Coverage is scaled by the colour's own alpha: 128 at alpha 128 gives 64.
                const Uint32 alpha = Uint32(g.coverage[static_cast<size_t>(r * g.width + c)]) * colour.a / 255;
                // Where neighbouring glyphs overlap, the stronger alpha stays, so a faint edge
                // cannot weaken a solid stroke.
                if (alpha > (row[x] >> 24)) row[x] = (alpha << 24) | rgb;
            }
        }
    }
    return surface;
}

bool GuiDrawText(SDL_Renderer* renderer, TTF_Font* font, const std::string& text, SDL_Color colour, int x, int y,
                 int* outW, int* outH) {
    if (!renderer || !font || text.empty()) return false;
    SDL_Surface* surface = GuiRenderText(font, text, colour);
    if (!surface) return false;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_Rect dst{x, y, surface->w, surface->h};
    if (outW) *outW = surface->w;
    if (outH) *outH = surface->h;
    SDL_FreeSurface(surface);
    if (!texture) return false;
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    // The renderer may only have queued the copy, so the texture must outlive this call.
    GuiRetireTexture(renderer, texture);
    return true;
}

// Gives the face that draws the character, or null for a font without an entry.
FT_Face GuiTextFace(TTF_Font* font, uint32_t codePoint) {
    FontFaces* faces = font ? FacesOf(font) : nullptr;
    return faces ? GlyphOf(*faces, codePoint).face : nullptr;
}

// Works on a bare face without the glyph cache. If the fallback lacks the character as well, the
// given face is returned, so the result is null only for a null face.
FT_Face GuiTextFaceFor(FT_Face face, uint32_t codePoint) {
    if (!face || FT_Get_Char_Index(face, codePoint) != 0) return face;
    FT_Face fallback = FallbackFor(face);
    return fallback && FT_Get_Char_Index(fallback, codePoint) != 0 ? fallback : face;
}
