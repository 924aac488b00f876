// The path bar: a folder path as a row of clickable segments separated by
// chevrons; leading segments give way to an ellipsis when the row is too
// wide. A click on a segment other than the last asks the owner to go there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <SDL_ttf.h>

#include "gui/widget.h"

class GuiPathBar : public GuiObject {
public:
    struct Segment {
        std::string label;  // the component, "/" for the root
        std::string path;   // the folder up to and including it
        int x = 0;          // relative to the bar, set by layOut
        int width = 0;      // text width + 12, set by layOut
    };

    GuiPathBar(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color bg, TTF_Font* font);

    // Asked to go to a segment's folder; answers whether the owner moved
    // there, so that setting the value of a folder that cannot be shown fails.
    std::function<bool(const std::string& path)> onNavigate;
    TTF_Font* font;
    std::string path;
    mutable std::vector<Segment> segments;
    mutable size_t firstVisible = 0;
    mutable int ellipsisWidth = 0;
    int hovered = -1;
    mutable bool layoutDirty = true;

    void setPath(const std::string& path);
    int textWidth(const std::string& text) const;
    void layOut() const;
    // The visible segment under a point in window coordinates, -1 for none
    // (the ellipsis, gaps and the space after the last segment).
    int segmentAt(int px, int py) const;

    bool getValueText(std::string& out) const override;
    // With an owner: whether it moved to text; without one the bar shows text.
    bool setValueText(const std::string& text) override;
    const char* className() const override { return "GuiPathBar"; }
    void render(SDL_Renderer* renderer) override;
    void handleEvent(GuiEvent& event) override;
    void onMouseLeave() override;
    void refreshLayout() override { layoutDirty = true; }
};
