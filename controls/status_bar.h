// The status bar: the line at a window's bottom edge, divided into fields.
#pragma once

#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"
#include "gui/window.h"

class GuiStatusBar : public GuiObject, public GuiResizeFollower {
public:
    struct Field {
        std::string text;
        int width = -1;  // px, or negative: a share of what the fixed fields leave
        int layoutX = 0;
        int layoutWidth = 0;
    };

    GuiStatusBar(GuiObject* parent, int id, SDL_Color colour, TTF_Font* font);

    std::vector<Field> fields;
    TTF_Font* font;

    void setText(const std::string& text, size_t field);
    const std::string& getText(size_t field) const;
    // Field 0, where screenplays read what an operation answered.
    bool getValueText(std::string& out) const override;
    void setFieldCount(size_t n);
    // Replaces every field (their texts are lost).
    void setFieldWidths(const std::vector<int>& widths);

    bool wantsRenderCache() const override { return true; }
    const char* className() const override { return "GuiStatusBar"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent&) override {}
    void refreshLayout() override;
    void followWindowResize(SDL_Renderer* renderer, int oldW, int oldH, int newW, int newH) override;
};
