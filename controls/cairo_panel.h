// A widget its owner paints freely with cairo: an image surface of the
// widget's size, uploaded into a texture when the content changed (at most
// at a given rate) and copied to the window at every frame.
#pragma once

#include <cairo.h>

#include "gui/widget.h"
#include "gui/window.h"

class GuiCairoPanel : public GuiObject, public GuiResizeFollower {
public:
    GuiCairoPanel(GuiObject* parent, int id, int x, int y, int w, int h, SDL_Color colour, SDL_Renderer* renderer);
    ~GuiCairoPanel() override;

    // All four are null when the panel could not be made at its size (0 x 0,
    // wider than the renderer allows, out of memory): it then draws nothing.
    void* pixels = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    SDL_Texture* texture = nullptr;
    int stride = 0;
    Uint32 frameIntervalMs = 0;
    Uint32 lastUploadTicks = 0;
    bool uploadOnlyWhenChanged = false;
    bool changed = true;
    bool stretchWidth = true;
    bool stretchHeight = true;

    void contentChanged();
    void setTargetFPS(int fps);
    bool needsRedraw() const;
    bool ready() const { return cr != nullptr && texture != nullptr; }
    void setFocus(GuiObject*) {}

    bool wantsRenderCache() const override { return false; }
    const char* className() const override { return "GuiCairoPanel"; }
    void render(SDL_Renderer* renderer) override;
    void resize(SDL_Renderer* renderer, int newW, int newH) override;
    void handleEvent(GuiEvent&) override {}
    void followWindowResize(SDL_Renderer* renderer, int oldW, int oldH, int newW, int newH) override;

private:
    void release();
};
