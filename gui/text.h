// The text of the toolkit's widgets: fonts opened for them, and their texts
// measured and drawn glyph by glyph with FreeType at whole-pixel advances, as
// FreeType itself draws a line. SDL_ttf places hinted glyphs at positions
// rounded from unhinted advances, so neighbours drift a pixel together and
// "rn" reads as "m"; its vertical metrics (height, ascent) stay the lines'.
// A character the font lacks comes from the DejaVu face of the same kind
// (sans, mono; bold, oblique) and size, as in the editor. GUI thread only.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

// Opens a font for widgets at `size` pixels; null when the file cannot be
// read. Such a font is closed with GuiCloseFont only: the drawing finds its
// faces by the pointer. A font opened elsewhere is drawn by SDL_ttf.
TTF_Font* GuiOpenFont(const std::string& path, int size);
TTF_Font* GuiOpenFontFromMemory(const unsigned char* data, size_t bytes, int size);
void GuiCloseFont(TTF_Font* font);
// Frees what the drawing keeps (the faces of fonts still open, the fallback
// faces); the engine calls it before it ends FreeType.
void GuiReleaseTextFaces();

// Width and height of a line of text in the font; false for no font.
bool GuiTextSize(TTF_Font* font, const std::string& text, int& w, int& h);
int GuiTextWidth(TTF_Font* font, const std::string& text);
// The line drawn into a new ARGB surface (the font's height, transparent
// around the glyphs); null for no font or an empty text.
SDL_Surface* GuiRenderText(TTF_Font* font, const std::string& text, SDL_Color colour);
// Draws a line of text with its top left at (x, y); the texture goes to the
// renderer's retire bins. False when nothing was drawn.
bool GuiDrawText(SDL_Renderer* renderer, TTF_Font* font, const std::string& text, SDL_Color colour, int x, int y,
                 int* outW = nullptr, int* outH = nullptr);

// The face that draws a character in a font opened by GuiOpenFont: its own,
// else the fallback when that has the glyph; null for a font opened elsewhere.
FT_Face GuiTextFace(TTF_Font* font, uint32_t codePoint);
// The same for a control that draws with a FreeType face of its own (the
// text control): the face, else the DejaVu face of its kind at its pixel
// size when that has the glyph.
FT_Face GuiTextFaceFor(FT_Face face, uint32_t codePoint);
