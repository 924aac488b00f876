// Static text: a label that may shorten a long path from the left, and the
// status bar with its fields of fixed or shared width.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"
#include "gui/window.h"

class GuiLabel : public GuiObject {
public:
    static constexpr int LeftAligned = 1;
    static constexpr int ShortenLeft = 2;

    GuiLabel(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color colour, std::string text, TTF_Font* font,
             int flags);

    std::string text;
    TTF_Font* font;
    int flags;
    std::string shortenedSource;
    std::string shortenedText;
    int shortenedWidth = -1;

    // The text to draw: the text itself, or its shortened form that keeps the end.
    const std::string& displayText();

    bool getValueText(std::string& out) const override;
    bool setValueText(const std::string& text) override;
    const char* className() const override { return "GuiLabel"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent&) override {}
};
