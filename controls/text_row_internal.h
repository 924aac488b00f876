// The height of a row of text in the list and the tree list.
#pragma once

#include <SDL_ttf.h>

// The font's line skip and 2 px above and below; a font that reports no line
// skip gives its height instead, one that reports neither 24 px.
inline int GuiTextRowHeight(TTF_Font* font) {
    const int skip = TTF_FontLineSkip(font);
    if (skip > 0) return skip + 4;
    const int height = TTF_FontHeight(font);
    return height > 0 ? height + 4 : 24;
}
